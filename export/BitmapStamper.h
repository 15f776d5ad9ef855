#pragma once

#include "export/BitmapStampItem.h"
#include "export/XpegVideoFrame.h"
#include "platform/RecorderTimeZone.h"

#include <QFont>
#include <QImage>
#include <QRect>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class QFontMetricsF;
class QPainter;

namespace BitmapStamper {

// An item's format flags as text layout takes them.
struct StringFormat {
    enum Trim { kNoTrim, kTrimAtCharacter, kTrimAtWord };

    int alignment = Qt::AlignLeft | Qt::AlignTop; // Qt::AlignmentFlag bits
    bool oneLine = false; // else wrapped at words, whole lines only
    bool clip = true;     // text kept inside the item's rectangle
    Trim trim = kNoTrim;
};

// Stamps text items, and logos after each of them, onto decoded pictures in place. The
// date and time items show a clock that moves on by the frame period at every picture.
// One thread at a time; it may be any thread of a QGuiApplication.
class CBitmapStamper {
public:
    // Font height of an item without a valid font, in pixels.
    static constexpr int kDefaultFontHeight = 8;

    CBitmapStamper();
    ~CBitmapStamper();
    CBitmapStamper(const CBitmapStamper&) = delete;
    CBitmapStamper& operator=(const CBitmapStamper&) = delete;

    // AddItem for each item. The items taken leave the vector; those refused stay in it
    // with the id -1. True when every item was taken.
    bool AddItems(std::vector<std::unique_ptr<CBitmapStampItem>>& items, bool replace);
    // With `replace`, an item of the same id, x and y is replaced by this one, which keeps
    // its place in the drawing order. Otherwise the item gets the next id (the first is 1)
    // and is drawn last. A null item or one of an unknown kind is refused (false).
    bool AddItem(std::unique_ptr<CBitmapStampItem> item, bool replace);
    bool RemoveItem(int id);
    bool RemoveItemAt(int id, int x, int y);
    // Removes all items and logos.
    void Clear();
    // Removes the items, empties the fallback texts and stops and resets the clock.
    void RemoveAllItems();
    size_t ItemCount() const { return m_items.size(); }
    // In drawing order; null past the end.
    const CBitmapStampItem* ItemAt(size_t index) const;
    CBitmapStampItem* ItemAt(size_t index);

    // A logo drawn at (x, y) with the opacity (100 - transparencyPercent) %, passed
    // through the logo colour matrix first when `recolour`. False for a null bitmap.
    bool AddLogo(const QImage& bitmap, float x, float y, uint32_t transparencyPercent, bool recolour);
    // Removes the first logo at (x, y); (0, 0) takes the first logo wherever it is.
    bool RemoveLogo(float x, float y);
    void RemoveAllLogos();
    size_t LogoCount() const { return m_logos.size(); }
    // Row-major 5x5 matrix that recolours logos added from now on: each pixel as the row
    // [r g b a 1] (0..1) times the matrix, clamped.
    void SetLogoColorMatrix(const float matrix[25]);
    void SetLogosEnabled(bool enabled) { m_logosEnabled = enabled; }

    // The clock of date and time items moves on by this much per stamped picture (0 or
    // less: it stands still). A period within float precision of 1/n s (n whole) counts
    // as exactly that, so that n pictures make one second however many are stamped.
    void SetSecondsPerFrame(float seconds);
    // Date and time items show this time of the picture (seconds since 1970 of the
    // recorder's clock) instead of their running clock (which goes on counting);
    // CXpegVideoFrame::kNoPictureTime shows the running clock.
    void SetPictureTime(int64_t wallSeconds) { m_pictureTime = wallSeconds; }
    // Date and time items show, after the time of day, the abbreviation ("CEST") that this
    // zone has at the time shown. An empty or unknown name stands for the machine's zone.
    // Kept across Clear.
    void SetTimeZone(const std::string& ianaName);
    // Date and time items show no zone again.
    void ClearTimeZone() { m_zone.reset(); }
    // Texts of center, camera and further items whose own text is empty.
    void SetCenterText(const std::string& text) { m_centerText = text; }
    void SetCameraText(const std::string& text) { m_cameraText = text; }
    void SetFurtherText(const std::string& text) { m_furtherText = text; }

    // The text the item draws now. For a date and time item this is the base time plus
    // the whole seconds elapsed, and the clock then moves on by one frame period.
    std::string ItemText(const CBitmapStampItem& item);

    // Draws every item in order onto the image's own pixels (Format_RGB32 or ARGB32,
    // which may wrap the caller's buffer through a non-const pointer). False when the
    // image cannot be painted on; it is left as it was then.
    bool StampImage(QImage& image);

    // The rectangle an item's text is laid out in, in a picture of this size.
    QRect ComputeLayout(int width, int height, const CBitmapStampItem& item) const;
    static StringFormat ApplyStringFormat(uint32_t formatFlags);
    // The text as drawn in the rectangle: one line, or the whole lines that fit (at least
    // one), trimmed with an ellipsis as the format asks; lines are joined by '\n'.
    static QString FitText(const QString& text, const QFont& font, const QRectF& rect, const StringFormat& format);
    // The font a record asks for; faces not installed become the default sans-serif face.
    static QFont MakeFont(const LogFont& record);
    // Antialiasing of text by the record's quality: off for draft and proof (1, 2), on
    // for antialiased and smoothed (4, 5, 6), the default otherwise.
    static void ApplyTextQuality(QFont& font, int quality);
    // A font height given for 288-line pictures scaled to exportHeight lines, toward zero,
    // at least 5 pixels in magnitude.
    static int ScaledFontHeight(int height, int exportHeight);

private:
    // What an item's drawing depends on: when none of it changed since the last picture,
    // the drawing is laid over the picture again from a cached image.
    struct OverlayKey {
        QString text;
        QRectF box;
        QRectF rect;
        uint32_t formatFlags;
        uint32_t backgroundFlags;
        uint32_t attributeMask;
        uint32_t textColour;
        uint32_t boxColour;
        uint32_t shadowColour;
        int itemWidth;
        int itemHeight;
        QSize picture;
        LogFont font;
        bool operator==(const OverlayKey&) const = default;
    };
    struct Overlay {
        OverlayKey key;
        QImage image; // premultiplied, transparent where the item draws nothing
        QPoint at;
    };

    struct Logo {
        QImage image;
        float x;
        float y;
        qreal opacity;
    };

    // The item's font, made again only when its record changed.
    const QFont& PrepareFont(CBitmapStampItem& item);
    void DrawItem(QPainter& painter, CBitmapStampItem& item, const QFont& font, const QSize& picture);
    void DrawBackground(QPainter& painter, const CBitmapStampItem& item, const QRectF& box, const QString& text,
                        const StringFormat& format, const QRectF* clip, int pictureWidth) const;
    // Draws the item's box, shadow and text into a transparent image of the area they cover.
    void RenderOverlay(Overlay& overlay, const QPainter& target, const CBitmapStampItem& item, const QFont& font,
                       const QString& text, const StringFormat& format) const;
    static QRectF BackRect(const CBitmapStampItem& item, const QRectF& box, int pictureWidth);
    void DrawLogos(QPainter& painter) const;
    static QRectF MeasureText(const QFontMetricsF& metrics, const QRectF& rect, const StringFormat& format,
                              const QString& text);
    // Whether the item fills or outlines a box behind its text.
    static bool HasBox(const CBitmapStampItem& item);
    static void DrawText(QPainter& painter, const QRectF& box, const QString& text, const StringFormat& format,
                         uint32_t colour, const QRectF* clip);
    static int TextFlags(const StringFormat& format);
    static QImage Recolour(const QImage& bitmap, const std::array<float, 25>& matrix);
    int FontPixelHeight(const CBitmapStampItem& item) const;
    double ElapsedSeconds() const;
    // The time in the format with the zone's abbreviation after the time of day.
    std::string FormatWithZone(const COleDateTime& shown, const std::string& format);
    // Where the abbreviation goes in a format: after "%X", else at the end when the format
    // shows a time of day; npos for a date alone.
    static size_t ZoneAbbreviationAt(const std::string& format);

    std::vector<std::unique_ptr<CBitmapStampItem>> m_items;
    std::unordered_map<const CBitmapStampItem*, Overlay> m_overlays; // forgotten when the items change
    int m_lastId = 0;
    std::vector<Logo> m_logos;
    std::array<float, 25> m_logoMatrix;
    bool m_logosEnabled = true;
    std::string m_centerText;
    std::string m_cameraText;
    std::string m_furtherText;
    // The clock: the seconds counted under earlier periods, then the frames stamped at
    // the present one, which is a whole number of frames per second or a period.
    bool m_periodSet = false; // the period last given, to tell a change
    float m_period = 0.0f;
    double m_elapsedBefore = 0.0;
    int64_t m_framesAtPeriod = 0;
    double m_framesPerSecond = 0.0;
    double m_secondsPerFrame = 0.0;
    QFont m_defaultFont;
    int64_t m_pictureTime = XPegVideoFile::CXpegVideoFrame::kNoPictureTime;
    std::optional<CRecorderTimeZone> m_zone;
};

} // namespace BitmapStamper
