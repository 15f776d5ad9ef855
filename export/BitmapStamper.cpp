/*
 * Stamps text items and logos onto pictures with QPainter. Items keep their order and carry ids
 * the stamper assigns. For each picture, StampImage makes or reuses each item's font and works out
 * its text; date-time items also advance a frame count set up by SetSecondsPerFrame. It then lays
 * each text out in its rectangle and draws it through a cached overlay image. Overlays are keyed
 * by item address and by every setting that shapes the drawing, so they are re-rendered only when
 * something changes, and every change to the item list drops them all.
 */
#include "export/BitmapStamper.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPen>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace BitmapStamper {

namespace {

// Logo recolouring that turns a colour picture into a soft, tinted one.
constexpr std::array<float, 25> kDefaultLogoMatrix = {
    0.5f,     0.3086f, -0.1681f, 0.0f, 0.0f, //
    -0.4407f, 0.6094f, -0.3391f, 0.0f, 0.0f, //
    -0.0593f, 0.082f,  0.5f,     0.0f, 0.0f, //
    0.0f,     0.0f,    0.0f,     1.0f, 0.0f, //
    0.5f,     0.0f,    0.5f,     0.0f, 1.0f,
};

const char* const kDialogFace = "MS Shell Dlg 2";
const QChar kEllipsis(0x2026);

// Looked up once and then kept: the system's general font family, or DejaVu Sans when the system
// names none.
const QString& DefaultSansFamily()
{
    static const QString family = [] {
        const QString system = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
        return system.isEmpty() ? QStringLiteral("DejaVu Sans") : system;
    }();
    return family;
}

// The text cut after whole words, with an ellipsis, to fit the width; cut at a character
// when not even the first word fits.
QString ElideAtWord(const QString& text, const QFontMetricsF& metrics, qreal width)
{
    // Tries cuts at spaces from the last one backwards, so the longest run of whole words that
    // fits with the ellipsis wins; "Camera one north" tries "Camera one…" before "Camera…".
    for (qsizetype cut = text.lastIndexOf(QLatin1Char(' ')); cut > 0; cut = text.lastIndexOf(QLatin1Char(' '), cut - 1)) {
        const QString words = text.left(cut).trimmed();
        if (!words.isEmpty() && metrics.horizontalAdvance(words + kEllipsis) <= width)
            return words + kEllipsis;
    }
    return metrics.elidedText(text, Qt::ElideRight, width);
}

// One line of text fitted to the width as the format trims it.
QString FitLine(const QString& text, const QFontMetricsF& metrics, qreal width, StringFormat::Trim trim)
{
    // Text that already fits, or a format that does not trim, is returned whole even if it
    // overflows.
    if (trim == StringFormat::kNoTrim || metrics.horizontalAdvance(text) <= width)
        return text;
    if (trim == StringFormat::kTrimAtWord)
        return ElideAtWord(text, metrics, width);
    return metrics.elidedText(text, Qt::ElideRight, width);
}

// The lines the text wraps into at the width (at words; at line breaks in the text).
QStringList WrapLines(const QString& text, const QFont& font, qreal width)
{
    QString separated = text;
    // Line separators make QTextLayout break at the text's own newlines; each line's separator and
    // trailing spaces are stripped again below.
    separated.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(separated, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        QString part = separated.mid(line.textStart(), line.textLength());
        part.remove(QChar::LineSeparator);
        while (!part.isEmpty() && part.back().isSpace())
            part.chop(1);
        lines.append(part);
    }
    layout.endLayout();
    return lines;
}

// Wrapped text as the whole lines that fit the height (at least one), the last one
// trimmed with an ellipsis when lines were left off and the format trims.
QString FitLines(const QString& text, const QFont& font, const QFontMetricsF& metrics, const QRectF& rect,
                 StringFormat::Trim trim)
{
    // A single line that already fits skips the wrapping layout.
    if (!text.contains(QLatin1Char('\n')) && metrics.horizontalAdvance(text) <= rect.width())
        return text;
    QStringList lines = WrapLines(text, font, rect.width());
    // Whole lines that fit: a height of 30 with leading 1 and line spacing 14 gives (30 + 1) / 14
    // = 2. At least one line is kept, even in a shorter rectangle.
    const qsizetype fitting = std::max<qsizetype>(
        1, static_cast<qsizetype>((rect.height() + metrics.leading()) / metrics.lineSpacing()));
    if (lines.size() > fitting) {
        const bool trimmed = trim != StringFormat::kNoTrim;
        // Everything from the last kept line onwards is joined into one line and trimmed, so the
        // last line shows as much of the remaining text as fits; without trimming, the extra lines
        // are simply dropped.
        QString rest = trimmed ? lines.mid(fitting - 1).join(QLatin1Char(' ')) : QString();
        lines.resize(fitting);
        if (trimmed)
            lines.back() = FitLine(rest, metrics, rect.width(), trim);
    }
    return lines.join(QLatin1Char('\n'));
}

bool IsKnownKind(int kind)
{
    return kind >= kPlainText && kind <= kFurtherText;
}

} // namespace

// The record keeps the dialog face and has weight 0, so the default font is the default sans
// family at kDefaultFontHeight pixels with Qt's normal weight.
CBitmapStamper::CBitmapStamper() : m_logoMatrix(kDefaultLogoMatrix)
{
    LogFont record;
    record.height = -kDefaultFontHeight;
    record.weight = 0;
    m_defaultFont = MakeFont(record);
}

CBitmapStamper::~CBitmapStamper() = default;

// Accepted items are moved out and leave null slots, which are then erased. Refused items get id
// -1 and stay in `items` for the caller. The result is true only when nothing is left behind.
bool CBitmapStamper::AddItems(std::vector<std::unique_ptr<CBitmapStampItem>>& items, bool replace)
{
    bool all = true;
    for (std::unique_ptr<CBitmapStampItem>& item : items) {
        if (item && IsKnownKind(item->m_kind))
            AddItem(std::move(item), replace);
        else if (item)
            item->m_id = -1;
        all = all && !item;
    }
    std::erase(items, nullptr);
    return all;
}

bool CBitmapStamper::AddItem(std::unique_ptr<CBitmapStampItem> item, bool replace)
{
    // Overlays are keyed by item address, so any change to the list drops them rather than leaving
    // entries for replaced or removed items.
    m_overlays.clear();
    if (!item || !IsKnownKind(item->m_kind))
        return false;
    // With replace, an item with the same id at the same place takes over that slot, keeping its
    // id and position in the order; otherwise the item is appended with the next id.
    if (replace) {
        for (std::unique_ptr<CBitmapStampItem>& slot : m_items) {
            if (slot->m_id == item->m_id && slot->m_x == item->m_x && slot->m_y == item->m_y) {
                slot = std::move(item);
                return true;
            }
        }
    }
    item->m_id = ++m_lastId;
    m_items.push_back(std::move(item));
    return true;
}

bool CBitmapStamper::RemoveItem(int id)
{
    m_overlays.clear();
    // Removes every item with this id, wherever it is placed.
    return std::erase_if(m_items, [id](const auto& item) { return item->m_id == id; }) > 0;
}

bool CBitmapStamper::RemoveItemAt(int id, int x, int y)
{
    m_overlays.clear();
    return std::erase_if(m_items, [&](const auto& item) {
               return item->m_id == id && item->m_x == x && item->m_y == y;
           }) > 0;
}

void CBitmapStamper::Clear()
{
    RemoveAllItems();
    RemoveAllLogos();
}

void CBitmapStamper::RemoveAllItems()
{
    m_overlays.clear();
    m_items.clear();
    m_centerText.clear();
    m_cameraText.clear();
    m_furtherText.clear();
    m_elapsedBefore = 0.0;
    m_framesAtPeriod = 0;
    m_framesPerSecond = 0.0;
    m_secondsPerFrame = 0.0;
    m_periodSet = false;
    m_period = 0.0f;
}

const CBitmapStampItem* CBitmapStamper::ItemAt(size_t index) const
{
    return index < m_items.size() ? m_items[index].get() : nullptr;
}

CBitmapStampItem* CBitmapStamper::ItemAt(size_t index)
{
    return index < m_items.size() ? m_items[index].get() : nullptr;
}

bool CBitmapStamper::AddLogo(const QImage& bitmap, float x, float y, uint32_t transparencyPercent, bool recolour)
{
    if (bitmap.isNull())
        return false;
    // Recolouring and conversion to premultiplied ARGB happen once here, so they are not repeated
    // for each picture.
    QImage image = recolour ? Recolour(bitmap, m_logoMatrix) : bitmap;
    image.convertTo(QImage::Format_ARGB32_Premultiplied);
    // Transparency above 100 counts as 100; 30 percent gives an opacity of 0.7, and 100 makes the
    // logo invisible.
    const qreal opacity = (100.0 - std::min<uint32_t>(transparencyPercent, 100)) / 100.0;
    m_logos.push_back({std::move(image), x, y, opacity});
    return true;
}

bool CBitmapStamper::RemoveLogo(float x, float y)
{
    // A place of (0, 0) removes the first logo wherever it sits; any other place removes only the
    // first logo at exactly that place.
    const bool any = x == 0.0f && y == 0.0f;
    const auto found =
        std::find_if(m_logos.begin(), m_logos.end(), [&](const Logo& logo) { return any || (logo.x == x && logo.y == y); });
    if (found == m_logos.end())
        return false;
    m_logos.erase(found);
    return true;
}

void CBitmapStamper::RemoveAllLogos()
{
    m_logos.clear();
}

void CBitmapStamper::SetLogoColorMatrix(const float matrix[25])
{
    std::copy(matrix, matrix + 25, m_logoMatrix.begin());
}

void CBitmapStamper::SetSecondsPerFrame(float seconds)
{
    // Set again for every picture: an unchanged period keeps counting whole frames.
    if (m_periodSet && seconds == m_period)
        return;
    m_periodSet = true;
    m_period = seconds;
    // Time counted under the old period is folded into m_elapsedBefore and the frame count
    // restarts, so a new period affects only later frames.
    m_elapsedBefore = ElapsedSeconds();
    m_framesAtPeriod = 0;
    m_framesPerSecond = 0.0;
    m_secondsPerFrame = 0.0;
    if (!std::isfinite(seconds) || seconds <= 0.0f)
        return;
    // A rate within one part in a million of a whole number counts as frames / rate. As a float,
    // 0.04 s is not exactly 1/25, yet it gives 25 frames per second, so 50 frames make exactly 2
    // s. A period of 0.3 s gives about 3.33 and stays a per-frame period. A non-positive or
    // non-finite period leaves both at zero, and elapsed time stops growing.
    const double rate = 1.0 / static_cast<double>(seconds);
    const double whole = std::round(rate);
    if (whole >= 1.0 && std::abs(rate - whole) <= whole * 1e-6)
        m_framesPerSecond = whole;
    else
        m_secondsPerFrame = seconds;
}

std::string CBitmapStamper::FormatWithZone(const COleDateTime& shown, const std::string& format)
{
    // Without a place for the zone, or for an invalid time, the format is used unchanged.
    const size_t at = ZoneAbbreviationAt(format);
    if (at == std::string::npos || !shown.IsValid())
        return shown.Format(format.c_str());
    // The format up to the time, then the abbreviation, then the rest ("%X  %x" gives
    // "10:00:00 CEST  15/07/26"); the head is copied on the stack.
    char head[256];
    // A head too long for the buffer falls back to the format without a zone.
    if (at >= sizeof head)
        return shown.Format(format.c_str());
    std::memcpy(head, format.data(), at);
    head[at] = '\0';
    std::string text = shown.Format(head);
    text += ' ';
    text += m_zone->Abbreviation(shown.SecondsSince1970());
    text += shown.Format(format.c_str() + at);
    return text;
}

size_t CBitmapStamper::ZoneAbbreviationAt(const std::string& format)
{
    // %X places the zone right after the time; any other hour conversion places it at the end, so
    // "%d/%m %H:%M" returns the format's full length.
    const size_t time = format.find("%X");
    if (time != std::string::npos)
        return time + 2;
    for (const char* hour : {"%H", "%I", "%T", "%R", "%r"}) {
        if (format.find(hour) != std::string::npos)
            return format.size();
    }
    return std::string::npos; // a date alone shows no zone
}

void CBitmapStamper::SetTimeZone(const std::string& ianaName)
{
    if (!m_zone || m_zone->RequestedName() != ianaName)
        m_zone.emplace(ianaName);
}

double CBitmapStamper::ElapsedSeconds() const
{
    const double frames = static_cast<double>(m_framesAtPeriod);
    // The earlier periods plus this period's frames: 10 s before and 50 frames at 25 per second
    // give 12 s. Dividing by a whole rate avoids adding up a rounded period frame by frame.
    return m_elapsedBefore + (m_framesPerSecond > 0.0 ? frames / m_framesPerSecond : frames * m_secondsPerFrame);
}

std::string CBitmapStamper::ItemText(const CBitmapStampItem& item)
{
    std::string text = item.GetText();
    switch (item.m_kind) {
    case kCenterName:
        return text.empty() ? m_centerText : text;
    case kCameraName:
        return text.empty() ? m_cameraText : text;
    case kFurtherText:
        return text.empty() ? m_furtherText : text;
    case kDateTime: {
        // A hair of tolerance for sums of periods that are not whole frames per second.
        const double wholeSeconds = std::floor(ElapsedSeconds() + 1e-9);
        // A time carried by the picture itself wins over the base time plus the elapsed whole
        // seconds.
        const bool ownTime = m_pictureTime != XPegVideoFile::CXpegVideoFrame::kNoPictureTime;
        const COleDateTime shown = ownTime ? COleDateTime::FromSecondsSince1970(m_pictureTime)
                                           : item.m_baseTime.AddDays(wholeSeconds / 86400.0);
        text = m_zone ? FormatWithZone(shown, item.m_timeFormat) : shown.Format(item.m_timeFormat.c_str());
        // Counts one frame for each date-time text made, after the text is formed, so at the start
        // the first picture shows the base time itself.
        ++m_framesAtPeriod;
        return text;
    }
    default:
        return text;
    }
}

bool CBitmapStamper::StampImage(QImage& image)
{
    if (image.isNull())
        return false;
    if (m_items.empty())
        return true;
    QPainter painter;
    if (!painter.begin(&image))
        return false;
    const QSize picture = image.size();
    for (std::unique_ptr<CBitmapStampItem>& item : m_items) {
        const QFont& font = PrepareFont(*item);
        DrawItem(painter, *item, font, picture);
        DrawLogos(painter);
    }
    return true;
}

int CBitmapStamper::FontPixelHeight(const CBitmapStampItem& item) const
{
    if ((item.m_attributeMask & kFontValid) && item.m_font.height != 0)
        return std::abs(item.m_font.height);
    return kDefaultFontHeight;
}

QRect CBitmapStamper::ComputeLayout(int width, int height, const CBitmapStampItem& item) const
{
    QPoint corner(0, 0);
    if (item.m_attributeMask & kPlaceValid)
        corner = QPoint(item.m_x, item.m_y == -1 ? height - FontPixelHeight(item) - 4 : item.m_y);
    int rectWidth = width - item.m_x;
    int rectHeight = height - item.m_y;
    if (item.m_attributeMask & kSizeValid) {
        rectWidth = item.m_width != 0 ? item.m_width : width - corner.x();
        rectHeight = item.m_height != 0 ? item.m_height : height - corner.y();
    }
    // Negative sizes, from a corner outside the picture, become an empty rectangle.
    return QRect(corner, QSize(std::max(rectWidth, 0), std::max(rectHeight, 0)));
}

StringFormat CBitmapStamper::ApplyStringFormat(uint32_t formatFlags)
{
    StringFormat format;
    int horizontal = Qt::AlignLeft;
    // When both bits are set, centring wins over right alignment and the word ellipsis wins over
    // the character ellipsis.
    if (formatFlags & kFormatCenter)
        horizontal = Qt::AlignHCenter;
    else if (formatFlags & kFormatRight)
        horizontal = Qt::AlignRight;
    format.alignment = horizontal | ((formatFlags & kFormatVCenter) ? Qt::AlignVCenter : Qt::AlignTop);
    format.oneLine = (formatFlags & kFormatOneLine) != 0;
    format.clip = (formatFlags & kFormatNoClip) == 0;
    if (formatFlags & kFormatEllipsisWord)
        format.trim = StringFormat::kTrimAtWord;
    else if (formatFlags & kFormatEllipsisChar)
        format.trim = StringFormat::kTrimAtCharacter;
    return format;
}

QString CBitmapStamper::FitText(const QString& text, const QFont& font, const QRectF& rect, const StringFormat& format)
{
    const QFontMetricsF metrics(font);
    if (format.oneLine)
        return FitLine(text, metrics, rect.width(), format.trim);
    return FitLines(text, font, metrics, rect, format.trim);
}

QFont CBitmapStamper::MakeFont(const LogFont& record)
{
    const QString face = QString::fromStdString(record.faceName);
    QFont font;
    // The dialog face, an empty name and any family the font database lacks all fall back to the
    // default sans family.
    if (face.isEmpty() || face == QLatin1String(kDialogFace) || !QFontDatabase::hasFamily(face)) {
        font.setFamily(DefaultSansFamily());
        font.setStyleHint(QFont::SansSerif);
    } else {
        font.setFamily(face);
    }
    // A height of 0 uses kDefaultFontHeight; the sign is ignored, so -11 and 11 both give 11
    // pixels.
    font.setPixelSize(record.height != 0 ? std::abs(record.height) : kDefaultFontHeight);
    // Weight 0 keeps Qt's default; other weights are clamped to 1..1000 and passed on as Qt
    // weights, so 700 gives bold.
    if (record.weight > 0)
        font.setWeight(static_cast<QFont::Weight>(std::clamp(record.weight, 1, 1000)));
    font.setItalic(record.italic != 0);
    font.setUnderline(record.underline != 0);
    font.setStrikeOut(record.strikeOut != 0);
    ApplyTextQuality(font, record.quality);
    return font;
}

void CBitmapStamper::ApplyTextQuality(QFont& font, int quality)
{
    // Qualities 1 and 2 draw without antialiasing, 4 to 6 prefer it, and any other value leaves
    // the choice to Qt.
    switch (quality) {
    case 1:
    case 2:
        font.setStyleStrategy(QFont::NoAntialias);
        break;
    case 4:
    case 5:
    case 6:
        font.setStyleStrategy(QFont::PreferAntialias);
        break;
    default:
        font.setStyleStrategy(QFont::PreferDefault);
        break;
    }
}

int CBitmapStamper::ScaledFontHeight(int height, int exportHeight)
{
    // Heights are given for 288 rows and scaled to the export height with truncation: -11 at 576
    // rows gives -22, and at 100 rows the result -3 becomes -5, keeping the sign.
    const int scaled = static_cast<int>(static_cast<int64_t>(height) * exportHeight / 288);
    if (std::abs(scaled) < 5)
        return height < 0 ? -5 : 5;
    return scaled;
}

const QFont& CBitmapStamper::PrepareFont(CBitmapStampItem& item)
{
    // Items without a valid font share the stamper's default; others have their font made once and
    // remade only when their record changes.
    if (!(item.m_attributeMask & kFontValid))
        return m_defaultFont;
    if (!item.FontIsCurrent())
        item.SetMadeFont(MakeFont(item.m_font), item.m_font);
    return *item.GetFont();
}

void CBitmapStamper::DrawItem(QPainter& painter, CBitmapStampItem& item, const QFont& font, const QSize& picture)
{
    const QString text = QString::fromStdString(ItemText(item));
    // An empty text still gets its box: a full-width band is drawn whatever its text, and
    // the items beside it are styled to rely on it.
    if (text.isEmpty() && !HasBox(item))
        return;
    const QRectF rect = ComputeLayout(picture.width(), picture.height(), item);
    const StringFormat format = ApplyStringFormat(item.m_formatFlags);
    const QFontMetricsF metrics(font);
    const QString fitted = FitText(text, font, rect, format);
    const QRectF box = MeasureText(metrics, rect, format, fitted);
    // The key holds every input that shapes the drawing, including the picture size and the font
    // record, so a change to any of them re-renders the overlay.
    const OverlayKey key{fitted,           box,
                         rect,             item.m_formatFlags,
                         item.m_backgroundFlags, item.m_attributeMask,
                         item.m_textColour, item.m_boxColour,
                         item.m_shadowColour, item.m_width,
                         item.m_height,    picture,
                         item.m_font};
    // The texts change seldom (the clock once a second): most pictures only lay the cached
    // drawing over themselves.
    Overlay& overlay = m_overlays[&item];
    // A null overlay, whether never rendered or left empty by an area outside the picture, is
    // rendered again; an item whose area stays empty draws nothing.
    if (overlay.image.isNull() || !(overlay.key == key)) {
        overlay.key = key;
        RenderOverlay(overlay, painter, item, font, fitted, format);
    }
    if (!overlay.image.isNull())
        painter.drawImage(overlay.at, overlay.image);
}

QRectF CBitmapStamper::BackRect(const CBitmapStampItem& item, const QRectF& box, int pictureWidth)
{
    QRectF back = box;
    // A set width or height replaces the text box's own. To-right then stretches the box to the
    // picture's right edge, and full width, applied last, spans the whole picture from x = 0.
    if (item.m_width != 0)
        back.setWidth(item.m_width);
    if (item.m_height != 0)
        back.setHeight(item.m_height);
    if (item.m_backgroundFlags & kBackgroundToRight)
        back.setRight(pictureWidth);
    if (item.m_backgroundFlags & kBackgroundFullWidth) {
        back.setLeft(0);
        back.setWidth(pictureWidth);
    }
    return back;
}

void CBitmapStamper::RenderOverlay(Overlay& overlay, const QPainter& target, const CBitmapStampItem& item,
                                   const QFont& font, const QString& text, const StringFormat& format) const
{
    const OverlayKey& key = overlay.key;
    // The area covers the text, its shadow one pixel right and down, and the box when there is
    // one.
    QRectF extent = key.box.united(key.box.translated(1, 1));
    const bool background = (item.m_attributeMask & kBackgroundValid) != 0;
    if (HasBox(item))
        extent = extent.united(BackRect(item, key.box, key.picture.width()));
    // Two pixels more all round for the outline's pen and antialiased edges.
    const QRect area = extent.toAlignedRect().adjusted(-2, -2, 2, 2).intersected(QRect(QPoint(0, 0), key.picture));
    overlay.image = QImage();
    if (area.isEmpty())
        return;
    overlay.at = area.topLeft();
    overlay.image = QImage(area.size(), QImage::Format_ARGB32_Premultiplied);
    overlay.image.fill(Qt::transparent);
    QPainter painter(&overlay.image);
    // Render hints follow the target painter; the translation lets the drawing use picture
    // coordinates inside the smaller overlay image.
    painter.setRenderHints(target.renderHints());
    painter.translate(-area.topLeft());
    painter.setFont(font);
    // A clip is set up only when the format clips and the text actually overflows its rectangle.
    const bool clipped = format.clip && !key.rect.contains(key.box);
    const QRectF* clip = clipped ? &key.rect : nullptr;
    if (background)
        DrawBackground(painter, item, key.box, text, format, clip, key.picture.width());
    DrawText(painter, key.box, text, format, item.m_textColour, clip);
}

QRectF CBitmapStamper::MeasureText(const QFontMetricsF& metrics, const QRectF& rect, const StringFormat& format,
                                   const QString& text)
{
    QRectF box;
    if (text.isEmpty()) {
        // No extent of its own: the rectangle's corner, a line high when the text is held
        // on one line.
        box = QRectF(rect.topLeft(), QSizeF(0, 0));
    } else {
        // Qt lays the text out with the same flags DrawText uses, so the box is where the text
        // will be drawn.
        box = metrics.boundingRect(rect, TextFlags(format), text);
        if (!box.isValid())
            return rect;
    }
    // One-line text is held to one font height, so a box behind it is one line high.
    if (format.oneLine)
        box.setHeight(metrics.height());
    return box;
}

bool CBitmapStamper::HasBox(const CBitmapStampItem& item)
{
    return (item.m_attributeMask & kBackgroundValid) != 0 &&
           (item.m_backgroundFlags & (kBackgroundBox | kBackgroundOutline)) != 0;
}

void CBitmapStamper::DrawBackground(QPainter& painter, const CBitmapStampItem& item, const QRectF& box,
                                    const QString& text, const StringFormat& format, const QRectF* clip,
                                    int pictureWidth) const
{
    const uint32_t flags = item.m_backgroundFlags;
    if (flags & (kBackgroundBox | kBackgroundOutline)) {
        const QRectF back = BackRect(item, box, pictureWidth);
        if (flags & kBackgroundBox)
            painter.fillRect(back, QColor::fromRgba(item.m_boxColour));
        if (flags & kBackgroundOutline) {
            // The outline uses the box colour made fully opaque, so a translucent box still gets a
            // solid edge.
            painter.setPen(QPen(QColor::fromRgba(item.m_boxColour | 0xFF000000u), 1.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(back);
        }
    }
    // The shadow is drawn before RenderOverlay draws the text, so the text lies on top of it.
    if (flags & kBackgroundShadow)
        DrawText(painter, box.translated(1, 1), text, format, item.m_shadowColour, clip);
}

void CBitmapStamper::DrawText(QPainter& painter, const QRectF& box, const QString& text, const StringFormat& format,
                              uint32_t colour, const QRectF* clip)
{
    if (clip)
        painter.setClipRect(*clip);
    painter.setPen(QColor::fromRgba(colour));
    // Qt's own clipping is turned off; clipping comes only from the clip rectangle, which is
    // switched off afterwards so later drawing is not clipped.
    painter.drawText(box, TextFlags(format) | Qt::TextDontClip, text);
    if (clip)
        painter.setClipping(false);
}

int CBitmapStamper::TextFlags(const StringFormat& format)
{
    return format.alignment | (format.oneLine ? Qt::TextSingleLine : 0);
}

void CBitmapStamper::DrawLogos(QPainter& painter) const
{
    if (!m_logosEnabled || m_logos.empty())
        return;
    for (const Logo& logo : m_logos) {
        painter.setOpacity(logo.opacity);
        painter.drawImage(QPointF(logo.x, logo.y), logo.image);
    }
    // Opacity goes back to full so later drawing with this painter is not faded.
    painter.setOpacity(1.0);
}

QImage CBitmapStamper::Recolour(const QImage& bitmap, const std::array<float, 25>& matrix)
{
    QImage image = bitmap.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Each pixel is the row (red, green, blue, alpha, 1) times the 5x5 matrix read row by
            // row; the fifth row, multiplied by the constant 1, adds fixed offsets. Results are
            // clamped to 0..1 and rounded to bytes.
            const float in[5] = {qRed(row[x]) / 255.0f, qGreen(row[x]) / 255.0f, qBlue(row[x]) / 255.0f,
                                 qAlpha(row[x]) / 255.0f, 1.0f};
            int out[4];
            for (int column = 0; column < 4; ++column) {
                float sum = 0.0f;
                for (int i = 0; i < 5; ++i)
                    sum += in[i] * matrix[static_cast<size_t>(i * 5 + column)];
                out[column] = static_cast<int>(std::lround(std::clamp(sum, 0.0f, 1.0f) * 255.0f));
            }
            row[x] = qRgba(out[0], out[1], out[2], out[3]);
        }
    }
    return image;
}

} // namespace BitmapStamper
