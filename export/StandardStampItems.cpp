/*
 * Builds the stamp items an export draws: the camera name, the center name and the clock, in that
 * order, each only when its option is set. All items share one font height computed from the
 * export height. The width is split at exportWidth / 2 between the left and right items. The
 * caller owns the returned items.
 */
#include "export/StandardStampItems.h"

#include "export/BitmapStamper.h"

#include <cstdio>

namespace BitmapStamper {

namespace {

std::unique_ptr<CBitmapStampItem> MakeItem(int kind, int x, int y, int width, int fontHeight)
{
    // Height starts at 0 and only the font height is set; the caller fills in text, flags and
    // time.
    auto item = std::make_unique<CBitmapStampItem>();
    item->m_kind = kind;
    item->m_x = x;
    item->m_y = y;
    item->m_width = width;
    item->m_height = 0;
    item->m_font.height = fontHeight;
    return item;
}

std::string CameraText(const StandardStampOptions& options)
{
    // A given name wins; otherwise cameraNumber 3 gives "Cámara 3".
    if (!options.cameraName.empty())
        return options.cameraName;
    char text[32];
    std::snprintf(text, sizeof text, "Cámara %d", options.cameraNumber);
    return text;
}

const char* TimeFormat(const StandardStampOptions& options)
{
    // %X is the time conversion and %x the date one; with both set the time comes first, two
    // spaces before the date.
    if (options.stampTime && options.stampDate)
        return "%X  %x";
    return options.stampTime ? "%X" : "%x";
}

} // namespace

std::vector<std::unique_ptr<CBitmapStampItem>> MakeStandardItems(const StandardStampOptions& options, int exportWidth,
                                                                 int exportHeight)
{
    // With exportWidth 705, half is 352 and the clock gets 705 - 352 = 353, so an odd pixel goes
    // to the right-hand item.
    const int half = exportWidth / 2;
    const int fontHeight = CBitmapStamper::ScaledFontHeight(-11, exportHeight);
    std::vector<std::unique_ptr<CBitmapStampItem>> items;
    if (options.stampCamera) {
        auto camera = MakeItem(kCameraName, half, -1, half, fontHeight);
        camera->m_text = CameraText(options);
        camera->m_formatFlags = 0x8862;
        camera->m_backgroundFlags = 0x380;
        items.push_back(std::move(camera));
    }
    if (options.stampCenter) {
        auto center = MakeItem(kCenterName, 0, 0, half, fontHeight);
        center->m_text = options.centerName;
        center->m_formatFlags = 0x8860;
        center->m_backgroundFlags = 0x780;
        items.push_back(std::move(center));
    }
    if (options.stampTime || options.stampDate) {
        auto clock = MakeItem(kDateTime, half, 0, exportWidth - half, fontHeight);
        clock->m_baseTime = options.startTime;
        clock->m_timeFormat = TimeFormat(options);
        clock->m_formatFlags = 0x8862;
        // The center's box spans the whole top line already.
        clock->m_backgroundFlags = options.stampCenter ? 0x140 : 0x380;
        items.push_back(std::move(clock));
    }
    return items;
}

} // namespace BitmapStamper
