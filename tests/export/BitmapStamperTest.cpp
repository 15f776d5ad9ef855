/*
 * Tests CBitmapStamper, which draws text items, their boxes and shadows, and logos directly into a
 * caller's 32-bit picture; MakeStandardItems, which builds the camera, center and date/time items
 * of an export; and CBitmapInterpolation, which resizes pictures. Pictures are grey buffers that a
 * QImage wraps without copying, so tests read the drawn pixels back and compare them with grey,
 * white or the box colour. A date/time item shows a clock that moves on by the SetSecondsPerFrame
 * period with each ItemText call or stamped picture, unless SetPictureTime gives the picture a
 * time of its own. Items carry ids and can be replaced in place; each item's font is built from
 * its LogFont record when it is first drawn.
 */
#include "export/BitmapInterpolation.h"
#include "export/BitmapStamper.h"
#include "export/StandardStampItems.h"

#include "tests/support/OleDateTimePrinter.h"
#include "tests/support/TempDir.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <vector>

using namespace BitmapStamper;

namespace {

// The 352x288 picture size used when a test gives no other.
constexpr int kWidth = 352;
constexpr int kHeight = 288;
// Opaque mid grey: any pixel that no longer equals it was drawn on.
constexpr QRgb kGrey = 0xFF808080;

// A grey picture in a buffer of its own, wrapped the way the exporter wraps decoded
// frames (32-bit pixels, bytes blue, green, red, x).
struct Picture {
    // The vector is declared before the image, so it is built first and destroyed last, and the
    // QImage always points at live memory; its stride of width * 4 matches the packed pixels, so
    // drawing writes straight into pixels.
    explicit Picture(int width = kWidth, int height = kHeight, QImage::Format format = QImage::Format_RGB32)
        : pixels(static_cast<size_t>(width * height), kGrey),
          image(reinterpret_cast<uchar*>(pixels.data()), width, height, width * 4, format)
    {
    }
    // Alpha is forced to 0xFF so the comparisons do not depend on what the stamper leaves in the x
    // byte.
    QRgb At(int x, int y) const { return pixels[static_cast<size_t>(y * image.width() + x)] | 0xFF000000u; }

    std::vector<QRgb> pixels;
    QImage image;
};

bool NearWhite(QRgb pixel)
{
    // 235 on every channel allows for slight blending while still telling text apart from the grey
    // or the box.
    return qRed(pixel) >= 235 && qGreen(pixel) >= 235 && qBlue(pixel) >= 235;
}

bool Near(QRgb pixel, QRgb expected, int tolerance = 3)
{
    // Each channel may differ by the tolerance, so small rounding differences in blending still
    // match.
    return std::abs(qRed(pixel) - qRed(expected)) <= tolerance && std::abs(qGreen(pixel) - qGreen(expected)) <= tolerance &&
           std::abs(qBlue(pixel) - qBlue(expected)) <= tolerance;
}

// The box colour at alpha 0xBE over the grey picture.
constexpr QRgb kBoxOverGrey = 0xFF8998A7;

int CountIf(const Picture& picture, const QRect& region, const std::function<bool(QRgb)>& test)
{
    int count = 0;
    // The region is clipped to the picture first, so callers may pass rectangles that reach past
    // the edge, such as QRect(right, 0, kWidth, kHeight).
    const QRect inside = region & picture.image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            count += test(picture.At(x, y)) ? 1 : 0;
    return count;
}

int CountNearWhite(const Picture& picture, const QRect& region)
{
    return CountIf(picture, region, NearWhite);
}

// The bounding box of pixels that are no longer grey; null when none changed.
QRect ChangedArea(const Picture& picture)
{
    // Starts as a null QRect; each changed pixel is joined into it, so it stays null when nothing
    // was drawn.
    QRect area;
    for (int y = 0; y < picture.image.height(); ++y)
        for (int x = 0; x < picture.image.width(); ++x)
            if (picture.At(x, y) != kGrey)
                area |= QRect(x, y, 1, 1);
    return area;
}

std::unique_ptr<CBitmapStampItem> TextItem(const std::string& text, int x, int y, uint32_t formatFlags,
                                           uint32_t backgroundFlags)
{
    auto item = std::make_unique<CBitmapStampItem>();
    item->m_text = text;
    item->m_x = x;
    item->m_y = y;
    item->m_formatFlags = formatFlags;
    item->m_backgroundFlags = backgroundFlags;
    return item;
}

StandardStampOptions AllOptions()
{
    StandardStampOptions options;
    // All four standard items are switched on, with a camera and a center name set.
    options.stampCamera = options.stampCenter = options.stampDate = options.stampTime = true;
    options.cameraName = "Cámara 1";
    options.centerName = "Centro Norte";
    options.startTime = COleDateTime(2024, 3, 5, 10, 0, 0);
    return options;
}

void AddStandardItems(CBitmapStamper& stamper, const StandardStampOptions& options, int width = kWidth,
                      int height = kHeight)
{
    // An ASSERT inside a helper returns only from the helper; the failure is still recorded and
    // the calling test goes on.
    auto items = MakeStandardItems(options, width, height);
    ASSERT_TRUE(stamper.AddItems(items, false));
}

} // namespace

// ---- Standard items ----

// Which items an export gets, where they go and how they are drawn; an odd width shows
// the halves (the date takes the larger one).
TEST(StandardStampItemsTest, PlacesAndFlagsFollowTheOptions)
{
    struct Expected {
        int kind, x, y, width;
        uint32_t format, background;
    };
    struct Case {
        bool camera, center, date, time;
        int exportWidth;
        std::vector<Expected> items;
    };
    // Halves of an odd width: 353 gives the camera item 176 and the date 177, both starting at x
    // 176. The date's background flags depend on whether a center item stands beside it: 0x140
    // with one, 0x380 without. A camera y of -1 means bottom placement, as the layout test traces.
    const Case cases[] = {
        {true, true, true, true, 352,
         {{kCameraName, 176, -1, 176, 0x8862, 0x380},
          {kCenterName, 0, 0, 176, 0x8860, 0x780},
          {kDateTime, 176, 0, 176, 0x8862, 0x140}}},
        {true, false, true, false, 353,
         {{kCameraName, 176, -1, 176, 0x8862, 0x380}, {kDateTime, 176, 0, 177, 0x8862, 0x380}}},
        {false, true, false, true, 704, {{kCenterName, 0, 0, 352, 0x8860, 0x780}, {kDateTime, 352, 0, 352, 0x8862, 0x140}}},
        {false, false, false, true, 352, {{kDateTime, 176, 0, 176, 0x8862, 0x380}}},
        {true, false, false, false, 352, {{kCameraName, 176, -1, 176, 0x8862, 0x380}}},
        {false, false, false, false, 352, {}},
    };
    for (const Case& c : cases) {
        StandardStampOptions options;
        options.stampCamera = c.camera;
        options.stampCenter = c.center;
        options.stampDate = c.date;
        options.stampTime = c.time;
        const auto items = MakeStandardItems(options, c.exportWidth, 288);
        SCOPED_TRACE(::testing::Message() << "camera " << c.camera << " center " << c.center << " date " << c.date
                                          << " time " << c.time << " width " << c.exportWidth);
        ASSERT_EQ(items.size(), c.items.size());
        for (size_t i = 0; i < items.size(); ++i) {
            const CBitmapStampItem& item = *items[i];
            const Expected& e = c.items[i];
            EXPECT_EQ(item.m_kind, e.kind) << "item " << i;
            // The expected height is 0: standard items leave their height to be worked out from
            // the font when they are laid out.
            EXPECT_EQ(QRect(item.m_x, item.m_y, item.m_width, item.m_height), QRect(e.x, e.y, e.width, 0)) << "item " << i;
            EXPECT_EQ(item.m_formatFlags, e.format) << "item " << i;
            EXPECT_EQ(item.m_backgroundFlags, e.background) << "item " << i;
            EXPECT_EQ(item.m_attributeMask, 63u) << "item " << i;
        }
    }
}

// Fonts are sized for 288 lines and scaled to the export height, never below 5 pixels.
TEST(StandardStampItemsTest, FontHeightScalesWithTheExportHeight)
{
    // Expected results are height * exportHeight / 288, cut towards zero, with the sign kept and
    // the size never under 5: -11 at 480 lines is -18.33, giving -18; at 72 lines it is -2.75,
    // raised to -5; an export height of 0 also gives -5.
    const struct {
        int height, exportHeight, expected;
    } cases[] = {
        {-11, 288, -11}, {-11, 72, -5}, {-11, 576, -22}, {-11, 480, -18}, {-11, 100, -5},
        {11, 72, 5},     {11, 576, 22}, {-3, 288, -5},   {-11, 0, -5},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CBitmapStamper::ScaledFontHeight(c.height, c.exportHeight), c.expected)
            << c.height << " for " << c.exportHeight << " lines";
    for (const int exportHeight : {288, 72, 576}) {
        // Every standard item gets the same font height, the -11 base scaled to the export height.
        for (const auto& item : MakeStandardItems(AllOptions(), 352, exportHeight))
            EXPECT_EQ(item->m_font.height, CBitmapStamper::ScaledFontHeight(-11, exportHeight))
                << "kind " << item->m_kind << " at " << exportHeight << " lines";
    }
}

// The texts the standard items draw: the time format for date and time, the camera's
// name or numbered default, and the center name or the frame's own text.
TEST(StandardStampItemsTest, TextsOfTheItems)
{
    const COleDateTime start(2024, 3, 5, 10, 0, 0);
    const struct {
        bool date, time;
        std::string expected;
    } clocks[] = {
        {true, true, start.Format("%X") + "  " + start.Format("%x")},
        {false, true, start.Format("%X")},
        {true, false, start.Format("%x")},
    };
    for (const auto& c : clocks) {
        StandardStampOptions options;
        options.stampDate = c.date;
        options.stampTime = c.time;
        options.startTime = start;
        CBitmapStamper stamper;
        AddStandardItems(stamper, options);
        EXPECT_EQ(stamper.ItemText(*stamper.ItemAt(0)), c.expected) << "date " << c.date << " time " << c.time;
    }

    const struct {
        std::string name;
        int number;
        std::string expected;
    } cameras[] = {{"", 1, "Cámara 1"}, {"", 12, "Cámara 12"}, {"Puerta", 3, "Puerta"}};
    for (const auto& c : cameras) {
        StandardStampOptions options;
        options.stampCamera = true;
        options.cameraName = c.name;
        options.cameraNumber = c.number;
        CBitmapStamper stamper;
        AddStandardItems(stamper, options);
        // The camera text given here is not shown, because the item already has its own text from
        // the options.
        stamper.SetCameraText("not used while the item has a text");
        EXPECT_EQ(stamper.ItemText(*stamper.ItemAt(0)), c.expected);
    }

    StandardStampOptions options;
    options.stampCenter = true;
    CBitmapStamper stamper;
    AddStandardItems(stamper, options);
    // Without a center name the item shows the text given through SetCenterText; with a name
    // (further down) the name wins over it.
    stamper.SetCenterText("Frame 7: entrance");
    EXPECT_EQ(stamper.ItemText(*stamper.ItemAt(0)), "Frame 7: entrance");
    options.centerName = "Centro Norte";
    CBitmapStamper named;
    AddStandardItems(named, options);
    named.SetCenterText("Frame 7: entrance");
    EXPECT_EQ(named.ItemText(*named.ItemAt(0)), "Centro Norte");
}

// ---- The clock of date and time items ----

// Each stamped picture moves the clock on by the frame period, showing whole seconds:
// at 25 pictures a second the time changes every 25 pictures; without a period it stays.
TEST(BitmapStamperClockTest, FramePeriodMovesTheShownTime)
{
    const struct {
        float secondsPerFrame;
        int frame;
        const char* expected;
    } cases[] = {
        {0.0f, 0, "10:00:00"},        {0.0f, 100, "10:00:00"},      {1.0f / 25, 0, "10:00:00"},
        {1.0f / 25, 24, "10:00:00"},  {1.0f / 25, 25, "10:00:01"},  {1.0f / 25, 49, "10:00:01"},
        {1.0f / 25, 50, "10:00:02"},  {1.0f / 25, 1500, "10:01:00"}, {0.5f, 3, "10:00:01"},
        {2.0f, 1, "10:00:02"},        {1.0f / 30, 30, "10:00:01"},  {1.0f / 30, 29, "10:00:00"},
        {1001.0f / 30000, 29, "10:00:00"}, {1001.0f / 30000, 30, "10:00:01"}, {1001.0f / 30000, 29971, "10:16:40"},
        {1.0f / 30, 108000, "11:00:00"}, {-1.0f, 10, "10:00:00"},
    };
    for (const auto& c : cases) {
        CBitmapStamper stamper;
        auto item = std::make_unique<CBitmapStampItem>();
        item->m_kind = kDateTime;
        item->m_text = "ignored";
        item->m_timeFormat = "%H:%M:%S";
        item->m_baseTime = COleDateTime(2024, 3, 5, 10, 0, 0);
        stamper.AddItem(std::move(item), false);
        stamper.SetSecondsPerFrame(c.secondsPerFrame);
        // Each ItemText call counts as one frame, and each call shows the frames counted before
        // it: the first call shows the base time, and after 25 calls at 1/25 s the next one shows
        // a second more.
        for (int i = 0; i < c.frame; ++i)
            stamper.ItemText(*stamper.ItemAt(0));
        EXPECT_EQ(stamper.ItemText(*stamper.ItemAt(0)), c.expected)
            << c.secondsPerFrame << " s per frame, frame " << c.frame;
    }
}

// A picture's own time is what its date and time item shows, with the abbreviation that
// the recorder's zone has then; a picture without one shows the running clock.
TEST(BitmapStamperClockTest, PicturesShowTheirOwnTimeInTheRecordersZone)
{
    const auto at = [](int year, int month, int day, int hour, int minute, int second) {
        return COleDateTime(year, month, day, hour, minute, second).SecondsSince1970();
    };
    // The value that marks a picture as having no time of its own.
    constexpr int64_t kNone = XPegVideoFile::CXpegVideoFrame::kNoPictureTime;
    const struct {
        const char* zone;
        int64_t pictureTime;
        const char* expected;
    } cases[] = {
        {"Europe/Madrid", at(2026, 1, 15, 10, 0, 5), "15/01/2026 10:00:05 CET"},
        {"Europe/Madrid", at(2026, 7, 15, 10, 0, 5), "15/07/2026 10:00:05 CEST"},
        // Either side of the spring change at 02:00, and of the autumn one (03:00 summer time).
        {"Europe/Madrid", at(2026, 3, 29, 1, 59, 59), "29/03/2026 01:59:59 CET"},
        {"Europe/Madrid", at(2026, 3, 29, 3, 0, 0), "29/03/2026 03:00:00 CEST"},
        {"Europe/Madrid", at(2026, 10, 25, 1, 59, 59), "25/10/2026 01:59:59 CEST"},
        {"Europe/Madrid", at(2026, 10, 25, 3, 0, 0), "25/10/2026 03:00:00 CET"},
        {"America/New_York", at(2026, 1, 15, 10, 0, 5), "15/01/2026 10:00:05 EST"},
        {"America/New_York", at(2026, 7, 15, 10, 0, 5), "15/07/2026 10:00:05 EDT"},
        // No time of its own: the running clock from the base time, 2 s in at 1 frame a second.
        {"Europe/Madrid", kNone, "05/07/2024 10:00:02 CEST"},
        {"Etc/UTC", at(2026, 7, 15, 10, 0, 5), "15/07/2026 10:00:05 UTC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.expected);
        CBitmapStamper stamper;
        auto item = std::make_unique<CBitmapStampItem>();
        item->m_kind = kDateTime;
        item->m_timeFormat = "%d/%m/%Y %H:%M:%S";
        item->m_baseTime = COleDateTime(2024, 7, 5, 10, 0, 0);
        stamper.AddItem(std::move(item), false);
        stamper.SetTimeZone(c.zone);
        stamper.SetSecondsPerFrame(1.0f);
        stamper.SetPictureTime(c.pictureTime);
        // These two calls only matter for the case without a picture time: they move the running
        // clock on, so the third call shows 2 s past the base time. Pictures with their own time
        // show it whatever the count.
        stamper.ItemText(*stamper.ItemAt(0));
        stamper.ItemText(*stamper.ItemAt(0));
        EXPECT_EQ(stamper.ItemText(*stamper.ItemAt(0)), c.expected);
    }
    // The abbreviation goes after the time of day; a date alone, or no zone given, shows none.
    const struct {
        const char* format;
        bool zone;
        const char* expected;
    } layouts[] = {
        {"%X  %x", true, "10:00:05 CEST  07/15/26"},
        {"%X", true, "10:00:05 CEST"},
        {"%x", true, "07/15/26"},
        {"%X  %x", false, "10:00:05  07/15/26"},
    };
    for (const auto& c : layouts) {
        SCOPED_TRACE(c.format);
        CBitmapStamper stamper;
        auto item = std::make_unique<CBitmapStampItem>();
        item->m_kind = kDateTime;
        item->m_timeFormat = c.format;
        stamper.AddItem(std::move(item), false);
        if (c.zone)
            stamper.SetTimeZone("Europe/Madrid");
        stamper.SetPictureTime(at(2026, 7, 15, 10, 0, 5));
        EXPECT_EQ(stamper.ItemText(*stamper.ItemAt(0)), c.expected);
    }
}

// The exporter gives the period again before every picture: the clock must keep counting
// whole frames then, not drift (an hour at 25 a second is exactly an hour).
TEST(BitmapStamperClockTest, PeriodGivenForEveryPictureDoesNotDrift)
{
    CBitmapStamper stamper;
    auto item = std::make_unique<CBitmapStampItem>();
    item->m_kind = kDateTime;
    item->m_timeFormat = "%H:%M:%S";
    item->m_baseTime = COleDateTime(2024, 3, 5, 10, 0, 0);
    stamper.AddItem(std::move(item), false);
    // 90000 periods of 1/25 s must come to exactly 3600 s. Adding 1/25 as a float each time would
    // drift, so the clock has to count frames and multiply instead.
    for (int i = 0; i < 25 * 3600; ++i) {
        stamper.SetSecondsPerFrame(1.0f / 25);
        stamper.ItemText(*stamper.ItemAt(0));
    }
    stamper.SetSecondsPerFrame(1.0f / 25);
    EXPECT_EQ(stamper.ItemText(*stamper.ItemAt(0)), "11:00:00");
}

// Stamping a picture is what moves the clock on, and removing the items stops it.
TEST(BitmapStamperClockTest, StampingCountsFramesAndRemovingAllResets)
{
    CBitmapStamper stamper;
    StandardStampOptions options;
    options.stampTime = true;
    // The start is one second before midnight, so 25 stamps at 1/25 s roll the date over to the
    // next day.
    options.startTime = COleDateTime(2024, 3, 5, 23, 59, 59);
    AddStandardItems(stamper, options);
    stamper.ItemAt(0)->m_timeFormat = "%d/%m %H:%M:%S";
    stamper.SetSecondsPerFrame(1.0f / 25);
    Picture picture;
    for (int i = 0; i < 25; ++i)
        ASSERT_TRUE(stamper.StampImage(picture.image));
    // This call counts as the 26th frame. The next stamp adds 2 s: 23:59:59 + 26 / 25 + 2 =
    // 00:00:02.04, shown as 00:00:02.
    EXPECT_EQ(stamper.ItemText(*stamper.ItemAt(0)), "06/03 00:00:00");
    // A new period goes on from the time reached (26 frames at 1/25 s, then one of 2 s).
    stamper.SetSecondsPerFrame(2.0f);
    stamper.StampImage(picture.image);
    EXPECT_EQ(stamper.ItemText(*stamper.ItemAt(0)), "06/03 00:00:02");

    stamper.SetCenterText("a");
    stamper.SetCameraText("b");
    stamper.SetFurtherText("c");
    // RemoveAllItems also empties the center, camera and further texts and stops the clock, as the
    // checks below expect.
    stamper.RemoveAllItems();
    EXPECT_EQ(stamper.ItemCount(), 0u);
    const struct {
        int kind;
        const char* expected;
    } after[] = {{kCenterName, ""}, {kCameraName, ""}, {kFurtherText, ""}, {kDateTime, "05/03 23:59:59"}};
    for (const auto& c : after) {
        CBitmapStampItem item;
        item.m_kind = c.kind;
        item.m_baseTime = options.startTime;
        item.m_timeFormat = "%d/%m %H:%M:%S";
        // The first call would move a running clock on; the second still shows the base time, so
        // the clock no longer counts.
        stamper.ItemText(item);
        EXPECT_EQ(stamper.ItemText(item), c.expected) << "kind " << c.kind << ": fallbacks emptied, clock stopped";
    }
}

// ---- The item list ----

namespace {

// An item that tells when it is destroyed.
class CWatchedItem : public CBitmapStampItem {
public:
    // Keeps a reference to the caller's counter, which must outlive the item.
    explicit CWatchedItem(int& destroyed) : m_destroyed(destroyed) {}
    // The override shows the base destructor is virtual, so deleting through a base pointer runs
    // this one and counts the deletion.
    ~CWatchedItem() override { ++m_destroyed; }

private:
    int& m_destroyed;
};

std::vector<int> Ids(const CBitmapStamper& stamper)
{
    std::vector<int> ids;
    for (size_t i = 0; i < stamper.ItemCount(); ++i)
        ids.push_back(stamper.ItemAt(i)->m_id);
    return ids;
}

} // namespace

TEST(BitmapStamperItemsTest, IdsAndReplacement)
{
    CBitmapStamper stamper;
    // Ids are given in order of adding, starting from 1.
    for (const char* text : {"one", "two", "three"})
        ASSERT_TRUE(stamper.AddItem(TextItem(text, 10, 20, 0x20, 0), false));
    EXPECT_EQ(Ids(stamper), (std::vector<int>{1, 2, 3}));

    // Same id and place: replaced where it stands, the old item destroyed.
    int destroyed = 0;
    auto watched = std::make_unique<CWatchedItem>(destroyed);
    watched->m_id = 2;
    watched->m_x = 10;
    watched->m_y = 20;
    watched->m_text = "first replacement";
    // Same id and same place (10, 20) with replacement on: the item takes the old one's slot, so
    // the id order stays 1, 2, 3.
    ASSERT_TRUE(stamper.AddItem(std::move(watched), true));
    EXPECT_EQ(Ids(stamper), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(stamper.ItemAt(1)->m_text, "first replacement");
    auto second = TextItem("second replacement", 10, 20, 0x20, 0);
    second->m_id = 2;
    ASSERT_TRUE(stamper.AddItem(std::move(second), true));
    // The second replacement destroys the watched item the first one put in; the original plain
    // item is not counted because it is not a CWatchedItem.
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(stamper.ItemAt(1)->m_text, "second replacement");

    // Same id elsewhere, or without replacing: a new item at the end.
    auto moved = TextItem("elsewhere", 11, 20, 0x20, 0);
    moved->m_id = 2;
    // The same id at another place is appended, and the stamper gives it a fresh id (4) instead of
    // the 2 it came with; without replacement the same happens, giving 5.
    ASSERT_TRUE(stamper.AddItem(std::move(moved), true));
    auto again = TextItem("not replacing", 10, 20, 0x20, 0);
    again->m_id = 2;
    ASSERT_TRUE(stamper.AddItem(std::move(again), false));
    EXPECT_EQ(Ids(stamper), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(stamper.ItemAt(1)->m_text, "second replacement");

    // Removing by place needs the id and both coordinates to match; (11, 21) misses item 4 at (11,
    // 20).
    EXPECT_FALSE(stamper.RemoveItemAt(2, 11, 21));
    EXPECT_TRUE(stamper.RemoveItemAt(4, 11, 20));
    EXPECT_TRUE(stamper.RemoveItem(1));
    EXPECT_FALSE(stamper.RemoveItem(1));
    EXPECT_EQ(Ids(stamper), (std::vector<int>{2, 3, 5}));
    EXPECT_FALSE(stamper.AddItem(nullptr, false));
}

// Items of a kind the stamper does not know stay with the caller, marked -1.
TEST(BitmapStamperItemsTest, AddItemsTakesTheKnownKindsOnly)
{
    CBitmapStamper stamper;
    std::vector<std::unique_ptr<CBitmapStampItem>> items;
    for (const int kind : {int(kCameraName), 9, int(kDateTime), -1}) {
        items.push_back(std::make_unique<CBitmapStampItem>());
        items.back()->m_kind = kind;
    }
    items.push_back(nullptr);
    // AddItems returns false when it cannot take every entry. Known kinds move into the stamper
    // with ids 1 and 2, unknown kinds stay in the vector marked with id -1, and the null entry is
    // dropped, leaving two.
    EXPECT_FALSE(stamper.AddItems(items, false));
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]->m_kind, 9);
    EXPECT_EQ(items[1]->m_kind, -1);
    EXPECT_EQ(items[0]->m_id, -1);
    EXPECT_EQ(items[1]->m_id, -1);
    EXPECT_EQ(Ids(stamper), (std::vector<int>{1, 2}));
    EXPECT_EQ(stamper.ItemAt(0)->m_kind, kCameraName);
    EXPECT_EQ(stamper.ItemAt(1)->m_kind, kDateTime);
}

// ---- Fonts ----

TEST(BitmapStamperFontTest, RecordsBecomeInstalledFonts)
{
    const QStringList installed = QFontDatabase::families();
    const struct {
        const char* face;
        int height, weight, quality;
        bool italic, underline;
        const char* expectedFamily; // null: the default sans-serif family
        int pixelSize;
        bool bold;
        QFont::StyleStrategy strategy;
    } cases[] = {
        {"MS Shell Dlg 2", -11, 700, 4, false, false, nullptr, 11, true, QFont::PreferAntialias},
        {"No Such Face", 14, 400, 1, true, false, nullptr, 14, false, QFont::NoAntialias},
        {"DejaVu Serif", -22, 0, 2, false, true, "DejaVu Serif", 22, false, QFont::NoAntialias},
        {"", 0, 900, 3, false, false, nullptr, CBitmapStamper::kDefaultFontHeight, true, QFont::PreferDefault},
        {"DejaVu Sans Mono", -9, 700, 6, false, false, "DejaVu Sans Mono", 9, true, QFont::PreferAntialias},
    };
    for (const auto& c : cases) {
        LogFont record;
        record.faceName = c.face;
        record.height = c.height;
        record.weight = c.weight;
        record.quality = static_cast<uint8_t>(c.quality);
        record.italic = c.italic;
        record.underline = c.underline;
        const QFont font = CBitmapStamper::MakeFont(record);
        const QFontInfo info(font);
        SCOPED_TRACE(c.face);
        // Whatever family is chosen must be installed, so the checks stay valid on machines with
        // different fonts.
        EXPECT_TRUE(installed.contains(info.family())) << info.family().toStdString() << " is not installed";
        if (c.expectedFamily)
            EXPECT_EQ(info.family().toStdString(), c.expectedFamily);
        else
            EXPECT_TRUE(info.family().contains("Sans") && !info.family().contains("Mono")) << info.family().toStdString();
        EXPECT_EQ(info.pixelSize(), c.pixelSize);
        EXPECT_EQ(info.bold(), c.bold);
        EXPECT_EQ(font.italic(), c.italic);
        EXPECT_EQ(font.underline(), c.underline);
        EXPECT_EQ(font.styleStrategy(), c.strategy);
    }
}

// The font is made when the item is first drawn and made again only when its record changes.
TEST(BitmapStamperFontTest, FontIsMadeOnceAndFollowsTheRecord)
{
    CBitmapStamper stamper;
    stamper.AddItem(TextItem("Texto", 10, 10, 0x20, 0), false);
    CBitmapStampItem& item = *stamper.ItemAt(0);
    // No font exists before the item is first drawn.
    EXPECT_EQ(item.GetFont(), nullptr);
    Picture picture;
    ASSERT_TRUE(stamper.StampImage(picture.image));
    const QFont* made = item.GetFont();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->pixelSize(), 11);
    ASSERT_TRUE(stamper.StampImage(picture.image));
    // A second stamp with an unchanged record reuses the same font object.
    EXPECT_EQ(item.GetFont(), made);

    // A copied item gets a font object of its own that compares equal, so the two items never
    // share one.
    const CBitmapStampItem copy(item);
    ASSERT_NE(copy.GetFont(), nullptr);
    EXPECT_NE(copy.GetFont(), made);
    EXPECT_EQ(*copy.GetFont(), *made);

    // Changing the record is enough to have the font built again on the next stamp, here at 20
    // pixels.
    item.m_font.height = -20;
    ASSERT_TRUE(stamper.StampImage(picture.image));
    ASSERT_NE(item.GetFont(), nullptr);
    EXPECT_EQ(item.GetFont()->pixelSize(), 20);
}

// Draft quality draws text in the text colour only; antialiased text has blended edges.
TEST(BitmapStamperFontTest, QualityDecidesTextAntialiasing)
{
    for (const int quality : {1, 4}) {
        CBitmapStamper stamper;
        auto item = TextItem("Antialiasing 0123", 10, 10, 0x20, 0);
        item->m_font.quality = static_cast<uint8_t>(quality);
        item->m_font.height = -16;
        item->m_font.weight = 400;
        stamper.AddItem(std::move(item), false);
        Picture picture;
        ASSERT_TRUE(stamper.StampImage(picture.image));
        const QRect all = picture.image.rect();
        // Exact white counts as text; any colour that is neither white nor grey is an edge blended
        // into the grey, since no background flags are set.
        const int white = CountIf(picture, all, [](QRgb p) { return p == 0xFFFFFFFF; });
        const int blended = CountIf(picture, all, [](QRgb p) { return p != 0xFFFFFFFF && p != kGrey; });
        EXPECT_GT(white, 50) << "quality " << quality;
        if (quality == 1)
            EXPECT_EQ(blended, 0);
        else
            EXPECT_GT(blended, 50);
    }
}

// ---- Layout ----

TEST(BitmapStamperLayoutTest, RectangleFromPlaceSizeAndFont)
{
    // Traced from the cases: y of -1 puts the rectangle at 288 - font pixels - 4 with height font
    // + 4; a width of 0 takes the rest of the picture (352 - 10 = 342, 288 - 20 = 268); clearing
    // 0x4 drops the place, clearing 0x8 drops the size, and clearing 0x10 gives 8 + 4 instead of
    // 22 + 4; an x of 400 gives width 0, not a negative one.
    const struct {
        uint32_t mask;
        int x, y, width, height, fontHeight;
        QRect expected;
    } cases[] = {
        {63, 176, -1, 176, 0, -11, QRect(176, 288 - 11 - 4, 176, 11 + 4)},
        {63, 176, -1, 176, 0, -22, QRect(176, 288 - 22 - 4, 176, 22 + 4)},
        {63 & ~0x10u, 0, -1, 0, 0, -22, QRect(0, 288 - 8 - 4, 352, 8 + 4)},
        {63, 10, 20, 0, 0, 14, QRect(10, 20, 342, 268)},
        {63, 10, 20, 50, 30, -11, QRect(10, 20, 50, 30)},
        {63 & ~0x4u, 10, 20, 50, 30, -11, QRect(0, 0, 50, 30)},
        {63 & ~0x4u, 10, 20, 0, 0, -11, QRect(0, 0, 352, 288)},
        {63 & ~0x8u, 10, 20, 50, 30, -11, QRect(10, 20, 342, 268)},
        {63, 400, 20, 0, 0, -11, QRect(400, 20, 0, 268)},
    };
    CBitmapStamper stamper;
    for (const auto& c : cases) {
        CBitmapStampItem item;
        item.m_attributeMask = c.mask;
        item.m_x = c.x;
        item.m_y = c.y;
        item.m_width = c.width;
        item.m_height = c.height;
        item.m_font.height = c.fontHeight;
        EXPECT_EQ(stamper.ComputeLayout(kWidth, kHeight, item), c.expected)
            << "mask " << c.mask << " place " << c.x << "," << c.y << " size " << c.width << "x" << c.height;
    }
}

// Text too long for its rectangle: cut with an ellipsis at a character or after a word,
// or wrapped into the whole lines that fit.
TEST(BitmapStamperLayoutTest, FittingTextToTheRectangle)
{
    LogFont record;
    const QFont font = CBitmapStamper::MakeFont(record);
    const QFontMetricsF metrics(font);
    const QString text = QStringLiteral("Entrada principal del edificio norte");
    // Just wide enough for the first three words, with 2 pixels to spare.
    const qreal narrow = metrics.horizontalAdvance(QStringLiteral("Entrada principal del")) + 2;
    const QString ellipsis(QChar(0x2026));

    // With the ellipsis added, "Entrada principal del" no longer fits the width, so a cut after a
    // word has to drop back to "principal".
    const QString word = CBitmapStamper::FitText(text, font, QRectF(0, 0, narrow, 100),
                                                 CBitmapStamper::ApplyStringFormat(0x40020));
    EXPECT_EQ(word, QStringLiteral("Entrada principal") + ellipsis);

    const QString character = CBitmapStamper::FitText(text, font, QRectF(0, 0, narrow, 100),
                                                      CBitmapStamper::ApplyStringFormat(0x8020));
    EXPECT_TRUE(character.endsWith(ellipsis)) << character.toStdString();
    EXPECT_TRUE(text.startsWith(character.chopped(1))) << character.toStdString();
    // A cut at a character keeps more than the first two words and fits within the width, ellipsis
    // included.
    EXPECT_GT(character.size(), QStringLiteral("Entrada principal ").size()) << "cut inside a word, not after one";
    EXPECT_LE(metrics.horizontalAdvance(character), narrow);

    // Text is returned whole when the format asks for no cut, even though it is too wide, and also
    // when the rectangle is wide enough.
    EXPECT_EQ(CBitmapStamper::FitText(text, font, QRectF(0, 0, narrow, 100), CBitmapStamper::ApplyStringFormat(0x20)),
              text);
    EXPECT_EQ(CBitmapStamper::FitText(text, font, QRectF(0, 0, 1000, 100), CBitmapStamper::ApplyStringFormat(0x8020)),
              text);

    // Two and a half lines of height: the text wraps into two whole lines, joined by a newline,
    // and the half line is left empty.
    const QRectF twoLines(0, 0, narrow, metrics.lineSpacing() * 2.5);
    EXPECT_EQ(CBitmapStamper::FitText(text, font, twoLines, CBitmapStamper::ApplyStringFormat(0)),
              QStringLiteral("Entrada principal del\nedificio norte"));
    // Room for one and a half lines keeps only the first whole line; with the format at 960 that
    // line ends in a word cut instead.
    const QString oneLine =
        CBitmapStamper::FitText(text, font, QRectF(0, 0, narrow, metrics.lineSpacing() * 1.5),
                                CBitmapStamper::ApplyStringFormat(0));
    EXPECT_EQ(oneLine, QStringLiteral("Entrada principal del"));
    const QString trimmed =
        CBitmapStamper::FitText(text, font, QRectF(0, 0, narrow, metrics.lineSpacing() * 1.5),
                                CBitmapStamper::ApplyStringFormat(0x40000));
    EXPECT_EQ(trimmed, QStringLiteral("Entrada principal") + ellipsis);
}

// Where text may be drawn: inside its rectangle unless clipping is off, and only whole lines.
TEST(BitmapStamperLayoutTest, DrawnTextStaysInItsRectangle)
{
    const int right = 120; // the rectangle is 10..120 wide
    const struct {
        uint32_t format;
        bool beyondRight;
    } cases[] = {{0x20, false}, {0x120, true}, {0x8120, false}, {0x40120, false}};
    for (const auto& c : cases) {
        CBitmapStamper stamper;
        auto item = TextItem("Entrada principal del edificio norte", 10, 10, c.format, 0);
        item->m_width = right - 10;
        stamper.AddItem(std::move(item), false);
        Picture picture;
        ASSERT_TRUE(stamper.StampImage(picture.image));
        EXPECT_GT(CountNearWhite(picture, QRect(10, 10, right - 10, 20)), 20) << "format " << c.format;
        EXPECT_EQ(CountNearWhite(picture, QRect(right, 0, kWidth, kHeight)) > 0, c.beyondRight) << "format " << c.format;
    }

    // Wrapped into a rectangle two and a half lines high: two lines drawn, no part of a third.
    CBitmapStamper stamper;
    auto item = TextItem("Entrada principal del edificio norte y sur", 10, 10, 0, 0);
    const qreal lineSpacing = QFontMetricsF(CBitmapStamper::MakeFont(item->m_font)).lineSpacing();
    item->m_width = 110;
    item->m_height = static_cast<int>(lineSpacing * 2.5);
    stamper.AddItem(std::move(item), false);
    Picture picture;
    ASSERT_TRUE(stamper.StampImage(picture.image));
    const int secondLine = 10 + static_cast<int>(lineSpacing);
    EXPECT_GT(CountNearWhite(picture, QRect(10, 10, 110, secondLine - 10)), 20);
    EXPECT_GT(CountNearWhite(picture, QRect(10, secondLine, 110, static_cast<int>(lineSpacing))), 20);
    // The 1 pixel allows for rounding of the line spacing; anything lower would be part of a third
    // line.
    EXPECT_LE(ChangedArea(picture).bottom(), 10 + static_cast<int>(2 * lineSpacing) + 1)
        << "nothing below the second line";
}

// ---- Drawing ----

// The standard items on a grey picture: the center and date on the top band, the camera
// on the bottom right, in white, drawn into the caller's own pixels.
TEST(BitmapStamperDrawTest, StandardItemsDrawOnlyWhereTheyBelong)
{
    CBitmapStamper stamper;
    AddStandardItems(stamper, AllOptions());
    Picture picture;
    const uchar* before = picture.image.constBits();
    ASSERT_TRUE(stamper.StampImage(picture.image));
    // The same bits pointer before and after shows the stamper drew into the caller's buffer
    // instead of detaching a copy.
    EXPECT_EQ(picture.image.constBits(), before) << "the picture was copied instead of drawn on";

    const int half = kWidth / 2;
    // The camera item starts at 288 - 11 - 4 = 273; the allowed area reaches 2 pixels above it and
    // 1 to the left of the right half, to leave room for its box outline.
    const int topBand = 18;                  // the 11-pixel font's line and its box outline
    const int bottomLine = kHeight - 11 - 4; // where the camera item starts
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            // Anything changed outside the top band and the camera's bottom-right corner fails the
            // test.
            const bool expected = y < topBand || (x >= half - 1 && y >= bottomLine - 2);
            if (!expected && picture.At(x, y) != kGrey)
                ADD_FAILURE() << "pixel " << x << "," << y << " changed";
        }
    }
    EXPECT_GT(CountNearWhite(picture, QRect(0, 0, half, topBand)), 30) << "center name";
    EXPECT_GT(CountNearWhite(picture, QRect(half, 0, half, topBand)), 30) << "date and time";
    EXPECT_GT(CountNearWhite(picture, QRect(half, bottomLine, half, kHeight - bottomLine)), 30) << "camera name";
    // Left-aligned center text, right-aligned date and camera name.
    EXPECT_GT(CountNearWhite(picture, QRect(0, 0, 12, topBand)), 0);
    EXPECT_GT(CountNearWhite(picture, QRect(kWidth - 14, 0, 14, topBand)), 0);
    EXPECT_GT(CountNearWhite(picture, QRect(kWidth - 14, bottomLine, 14, kHeight - bottomLine)), 0);
    // The center's box spans the width; the camera box starts at its text.
    EXPECT_TRUE(Near(picture.At(half + 8, 6), kBoxOverGrey)) << std::hex << picture.At(half + 8, 6);
    // Near the bottom, 8 pixels into the right half is still grey: the camera box begins at the
    // right-aligned text and does not span the half.
    EXPECT_EQ(picture.At(half + 8, kHeight - 6), kGrey);
}

TEST(BitmapStamperDrawTest, NothingToDrawLeavesThePictureAlone)
{
    CBitmapStamper stamper;
    Picture picture;
    // Clearing the x byte checks that a stamp with nothing to draw leaves even that byte alone,
    // since whole pixel values are compared below, not through At.
    for (QRgb& pixel : picture.pixels)
        pixel &= 0x00FFFFFF; // the decoder's x byte is zero
    const std::vector<QRgb> original = picture.pixels;
    EXPECT_TRUE(stamper.StampImage(picture.image));
    EXPECT_EQ(picture.pixels, original);

    // An empty text without a box: nothing to draw.
    stamper.AddItem(TextItem("", 40, 40, 0x20, 0x100), false);
    EXPECT_TRUE(stamper.StampImage(picture.image));
    EXPECT_EQ(picture.pixels, original);

    QImage null;
    // A null image cannot be drawn on, so StampImage reports failure.
    EXPECT_FALSE(stamper.StampImage(null));
}

// An item whose text is empty still draws its box, one line high from the corner of its
// rectangle whatever the alignment: the center item without a name or picture text keeps
// the full-width top band that the date and time sit on. A box with neither text nor a
// width of its own has nothing to fill.
TEST(BitmapStamperDrawTest, EmptyTextStillDrawsItsBox)
{
    const int half = kWidth / 2;
    const struct {
        const char* name;
        int x, y, width;
        uint32_t format, background;
        std::vector<QPoint> boxed, untouched;
    } cases[] = {
        {"center item's full-width band", 0, 0, half, 0x8860, 0x780,
         {{2, 6}, {half, 6}, {kWidth - 3, 6}}, {{2, 30}, {kWidth - 3, 30}}},
        {"box of the item's width", 40, 40, 100, 0x20, 0x080, {{42, 46}, {137, 46}}, {{37, 46}, {143, 46}, {60, 60}}},
        {"right-aligned box of the item's width", 40, 40, 100, 0x22, 0x080, {{42, 46}, {137, 46}}, {{37, 46}, {143, 46}}},
        {"box without a width", 40, 40, 0, 0x20, 0x080, {}, {{40, 46}, {41, 46}, {60, 46}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CBitmapStamper stamper;
        auto item = TextItem("", c.x, c.y, c.format, c.background);
        item->m_width = c.width;
        ASSERT_TRUE(stamper.AddItem(std::move(item), false));
        Picture picture;
        ASSERT_TRUE(stamper.StampImage(picture.image));
        for (const QPoint& at : c.boxed)
            EXPECT_TRUE(Near(picture.At(at.x(), at.y()), kBoxOverGrey)) << at.x() << "," << at.y() << " " << std::hex
                                                                          << picture.At(at.x(), at.y());
        for (const QPoint& at : c.untouched)
            EXPECT_EQ(picture.At(at.x(), at.y()), kGrey) << at.x() << "," << at.y();
        EXPECT_EQ(CountNearWhite(picture, picture.image.rect()), 0) << "no text";
        if (!c.boxed.empty()) {
            // One line high: the 11-pixel font plus the box margins, so nothing below y + 17.
            EXPECT_LE(ChangedArea(picture).bottom(), c.y + 11 + 6) << "one line high";
        }
    }

    // With the date and time beside it, as the standard items of an export place them.
    CBitmapStamper stamper;
    StandardStampOptions options = AllOptions();
    // With no center name and no picture text the center item still lays its band, so the date's
    // box and the center's box are both seen on the top row.
    options.centerName.clear();
    options.stampCamera = false;
    AddStandardItems(stamper, options);
    Picture picture;
    ASSERT_TRUE(stamper.StampImage(picture.image));
    EXPECT_TRUE(Near(picture.At(4, 6), kBoxOverGrey)) << std::hex << picture.At(4, 6);
    EXPECT_TRUE(Near(picture.At(half + 4, 6), kBoxOverGrey)) << std::hex << picture.At(half + 4, 6);
    EXPECT_GT(CountNearWhite(picture, QRect(half, 0, half, 18)), 30) << "date and time";
}

// What each background flag adds around a short text at (40, 40); an item width sets the
// width of its box.
TEST(BitmapStamperDrawTest, BackgroundFlags)
{
    const struct {
        uint32_t background;
        int itemWidth;
        bool shadow, boxAtText, boxFromLeftEdge, boxPastText, boxToRightEdge, outline;
    } cases[] = {
        {0x000, 0, false, false, false, false, false, false},  {0x100, 0, true, false, false, false, false, false},
        {0x080, 0, false, true, false, false, false, false},   {0x080, 150, false, true, false, true, false, false},
        {0x280, 0, false, true, false, false, false, true},    {0x880, 0, false, true, false, true, true, false},
        {0x480, 0, false, true, true, true, true, false},      {0x780, 0, true, true, true, true, true, true},
    };
    const auto boxColoured = [](QRgb p) { return Near(p, kBoxOverGrey); };
    const auto opaqueBoxColour = [](QRgb p) { return Near(p, 0xFF8CA0B4); };
    const auto dark = [](QRgb p) { return qGreen(p) < 0x60; };
    for (const auto& c : cases) {
        CBitmapStamper stamper;
        auto item = TextItem("Prueba", 40, 40, 0x20, c.background);
        item->m_width = c.itemWidth;
        stamper.AddItem(std::move(item), false);
        Picture picture;
        ASSERT_TRUE(stamper.StampImage(picture.image));
        SCOPED_TRACE(::testing::Message() << "background " << std::hex << c.background << " width " << std::dec
                                          << c.itemWidth);
        const QRect band(0, 36, kWidth, 24);
        EXPECT_GT(CountNearWhite(picture, band), 20);
        EXPECT_EQ(CountIf(picture, band, dark) > 0, c.shadow);
        EXPECT_EQ(CountIf(picture, QRect(40, 40, 40, 12), boxColoured) > 0, c.boxAtText);
        EXPECT_EQ(CountIf(picture, QRect(0, 40, 36, 12), boxColoured) > 0, c.boxFromLeftEdge);
        EXPECT_EQ(CountIf(picture, QRect(150, 40, 35, 12), boxColoured) > 0, c.boxPastText);
        EXPECT_EQ(CountIf(picture, QRect(kWidth - 40, 40, 40, 12), boxColoured) > 0, c.boxToRightEdge);
        EXPECT_EQ(CountIf(picture, band, opaqueBoxColour) > 0, c.outline);
        const QRect changed = ChangedArea(picture);
        // Whatever the flags, the drawing stays on rows 38 to 56 around text at y 40.
        EXPECT_GE(changed.top(), 38);
        EXPECT_LE(changed.bottom(), 56);
    }
}

// Logos go over each item's text at their place, with their opacity, optionally recoloured.
TEST(BitmapStamperDrawTest, Logos)
{
    // A 6x6 logo at (20, 30) covers x 20 to 25, so (22, 33) lies inside it and columns 19 and 26
    // lie just outside.
    QImage red(6, 6, QImage::Format_ARGB32);
    red.fill(0xFFFF0000);
    const struct {
        uint32_t transparency;
        bool recolour;
        bool enabled;
        QRgb expected;
    } cases[] = {
        {0, false, true, 0xFFFF0000},  {50, false, true, 0xFFC04040}, {100, false, true, kGrey},
        {0, true, true, 0xFFFF4F55},   {0, false, false, kGrey},
    };
    for (const auto& c : cases) {
        CBitmapStamper stamper;
        stamper.AddItem(TextItem("x", 300, 250, 0x20, 0), false);
        ASSERT_TRUE(stamper.AddLogo(red, 20.0f, 30.0f, c.transparency, c.recolour));
        stamper.SetLogosEnabled(c.enabled);
        Picture picture;
        ASSERT_TRUE(stamper.StampImage(picture.image));
        SCOPED_TRACE(::testing::Message() << "transparency " << c.transparency << " recolour " << c.recolour);
        EXPECT_TRUE(Near(picture.At(22, 33), c.expected)) << std::hex << picture.At(22, 33);
        EXPECT_EQ(picture.At(19, 33), kGrey);
        EXPECT_EQ(picture.At(26, 33), kGrey);
    }

    CBitmapStamper stamper;
    stamper.AddItem(TextItem("x", 300, 250, 0x20, 0), false);
    const float identity[25] = {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1};
    // With an identity matrix, recolouring leaves the red as it is, as the check at (102, 33)
    // shows.
    stamper.SetLogoColorMatrix(identity);
    stamper.AddLogo(red, 20.0f, 30.0f, 0, true);
    stamper.AddLogo(red, 100.0f, 30.0f, 0, true);
    // A logo is removed only at its exact position; one pixel off misses it.
    EXPECT_FALSE(stamper.RemoveLogo(21.0f, 30.0f));
    EXPECT_TRUE(stamper.RemoveLogo(20.0f, 30.0f));
    EXPECT_FALSE(stamper.AddLogo(QImage(), 0, 0, 0, false));
    Picture picture;
    ASSERT_TRUE(stamper.StampImage(picture.image));
    EXPECT_EQ(picture.At(22, 33), kGrey);
    EXPECT_TRUE(Near(picture.At(102, 33), 0xFFFF0000)) << std::hex << picture.At(102, 33);
    // Removing at (0, 0) is expected to succeed and leave no logos, even though the remaining logo
    // sits at (100, 30).
    EXPECT_TRUE(stamper.RemoveLogo(0.0f, 0.0f));
    EXPECT_EQ(stamper.LogoCount(), 0u);
}

// A stamped picture saved as PNG reads back the same.
TEST(BitmapStamperDrawTest, StampedPictureSavesAsPng)
{
    CBitmapStamper stamper;
    AddStandardItems(stamper, AllOptions());
    Picture picture;
    ASSERT_TRUE(stamper.StampImage(picture.image));
    CTempDir dir;
    const QString path = QString::fromStdString(dir.File("stamped.png"));
    ASSERT_TRUE(picture.image.save(path, "PNG"));
    // Setting this variable keeps a copy of the picture at the given path to look at by eye.
    if (const char* keep = std::getenv("STAMPER_TEST_KEEP_PNG"))
        picture.image.save(QString::fromLocal8Bit(keep), "PNG");
    QImage loaded(path);
    ASSERT_FALSE(loaded.isNull());
    EXPECT_EQ(loaded.size(), picture.image.size());
    // The loaded PNG is converted first, because the reader may hand back another pixel format.
    EXPECT_EQ(loaded.convertToFormat(QImage::Format_RGB32), picture.image);
}

// ---- Resizing ----

namespace {

// Two-pixel columns alternating black and white.
QImage Stripes(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, (x / 2) % 2 ? 0xFFFFFFFF : 0xFF000000);
    return image;
}

} // namespace

TEST(BitmapInterpolationTest, SmoothModesBlendAndNearestNeighbourPicks)
{
    // Stripes repeat every 4 pixels, so shrinking 704 to 176 gives each output pixel two black and
    // two white source columns: a smooth mode turns them grey, nearest neighbour picks one.
    const QImage source = Stripes(704, 576);
    const struct {
        int mode;
        bool onlySourceColours;
    } cases[] = {{CBitmapInterpolation::kBilinear, false}, {CBitmapInterpolation::kNearestNeighbour, true}, {1, false}};
    for (const auto& c : cases) {
        const QImage resized = CBitmapInterpolation::Resize(source, 176, 144, c.mode);
        ASSERT_EQ(resized.size(), QSize(176, 144)) << "mode " << c.mode;
        bool onlySource = true;
        for (int x = 0; x < 176; ++x) {
            const QRgb p = resized.pixel(x, 70) | 0xFF000000u;
            onlySource = onlySource && (p == 0xFFFFFFFF || p == 0xFF000000);
        }
        EXPECT_EQ(onlySource, c.onlySourceColours) << "mode " << c.mode;
    }
    // A width or height of zero or below, or a null source, gives a null image instead of a
    // resize.
    EXPECT_TRUE(CBitmapInterpolation::Resize(source, 0, 10, 3).isNull());
    EXPECT_TRUE(CBitmapInterpolation::Resize(source, 10, -1, 3).isNull());
    EXPECT_TRUE(CBitmapInterpolation::Resize(QImage(), 10, 10, 3).isNull());
}

// Resizing into the caller's buffer by whole factors: the smooth mode gives each pixel
// the mean of its block of source pixels, nearest neighbour one pixel of the block.
TEST(BitmapInterpolationTest, ResizeIntoFillsTheCallersBuffer)
{
    QImage source(704, 576, QImage::Format_RGB32);
    uint32_t state = 12345;
    for (int y = 0; y < source.height(); ++y) {
        for (int x = 0; x < source.width(); ++x) {
            // A fixed linear congruential sequence makes the picture varied but the same on every
            // run; the top 24 bits become the colour.
            state = state * 1664525u + 1013904223u;
            source.setPixel(x, y, 0xFF000000u | (state >> 8));
        }
    }
    const struct {
        int factor, mode;
    } cases[] = {{2, CBitmapInterpolation::kBilinear},
                 {4, CBitmapInterpolation::kBilinear},
                 {2, CBitmapInterpolation::kNearestNeighbour},
                 {4, CBitmapInterpolation::kNearestNeighbour}};
    for (const auto& c : cases) {
        const int f = c.factor;
        // The target is a Picture, so ResizeInto has to fill memory that the caller owns.
        Picture target(704 / f, 576 / f);
        ASSERT_TRUE(CBitmapInterpolation::ResizeInto(source, target.image, c.mode));
        int worstMean = 0;
        int notFromBlock = 0;
        for (int y = 0; y < target.image.height(); ++y) {
            for (int x = 0; x < target.image.width(); ++x) {
                const QRgb got = target.At(x, y);
                int sum[3] = {0, 0, 0};
                bool fromBlock = false;
                for (int j = 0; j < f; ++j) {
                    for (int i = 0; i < f; ++i) {
                        const QRgb p = source.pixel(f * x + i, f * y + j);
                        sum[0] += qRed(p);
                        sum[1] += qGreen(p);
                        sum[2] += qBlue(p);
                        fromBlock = fromBlock || p == got;
                    }
                }
                const int channel[3] = {qRed(got), qGreen(got), qBlue(got)};
                for (int k = 0; k < 3; ++k)
                    worstMean = std::max(worstMean, std::abs(channel[k] - sum[k] / (f * f)));
                notFromBlock += fromBlock ? 0 : 1;
            }
        }
        SCOPED_TRACE(::testing::Message() << "factor " << f << " mode " << c.mode);
        if (c.mode == CBitmapInterpolation::kNearestNeighbour)
            EXPECT_EQ(notFromBlock, 0);
        else
            EXPECT_LE(worstMean, 3);
    }
    QImage empty;
    // An empty target or a null source is refused.
    EXPECT_FALSE(CBitmapInterpolation::ResizeInto(source, empty, 3));
    Picture target;
    EXPECT_FALSE(CBitmapInterpolation::ResizeInto(QImage(), target.image, 3));
}

// The drawing of an item is reused while its text stays the same and made again when it
// changes: pictures within one second look alike, the next second's differs, and each
// looks as a stamper drawing it afresh would make it.
TEST(BitmapStamperClockTest, RunningClockRedrawsOnlyWhenItsTextChanges)
{
    StandardStampOptions options;
    options.stampTime = true;
    options.stampCamera = true;
    options.startTime = COleDateTime(2024, 3, 5, 10, 0, 0);
    CBitmapStamper stamper;
    AddStandardItems(stamper, options);
    stamper.SetSecondsPerFrame(1.0f / 25);
    std::vector<std::vector<QRgb>> stamped;
    // At 1/25 s, pictures 0 to 24 show 10:00:00 and picture 25 shows 10:00:01, so the drawing is
    // reused 24 times and then made again.
    for (int i = 0; i < 26; ++i) {
        Picture picture;
        ASSERT_TRUE(stamper.StampImage(picture.image));
        stamped.push_back(picture.pixels);
    }
    EXPECT_EQ(stamped[0], stamped[24]) << "10:00:00 all along";
    EXPECT_NE(stamped[24], stamped[25]) << "10:00:01 drawn anew";

    CBitmapStamper fresh;
    options.startTime = COleDateTime(2024, 3, 5, 10, 0, 1);
    AddStandardItems(fresh, options);
    Picture picture;
    ASSERT_TRUE(fresh.StampImage(picture.image));
    // A new stamper that starts at 10:00:01 draws exactly the same pixels, so the redrawn item
    // keeps no trace of the older text.
    EXPECT_EQ(picture.pixels, stamped[25]);
}
