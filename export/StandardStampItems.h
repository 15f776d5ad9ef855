#pragma once

#include "export/BitmapStampItem.h"

#include "platform/OleDateTime.h"

#include <memory>
#include <string>
#include <vector>

namespace BitmapStamper {

// What an export stamps on its pictures.
struct StandardStampOptions {
    bool stampCamera = false;
    bool stampCenter = false;
    bool stampDate = false;
    bool stampTime = false;
    // "Cámara <number>" when empty.
    std::string cameraName;
    int cameraNumber = 1; // from 1
    // When empty the stamper's center text is drawn.
    std::string centerName;
    COleDateTime startTime;
};

// The items for the options on pictures of exportWidth x exportHeight, in drawing order:
// the camera name on the bottom right, the center name on the top left and the date and
// time on the top right, each in the font height scaled to the export size.
std::vector<std::unique_ptr<CBitmapStampItem>> MakeStandardItems(const StandardStampOptions& options, int exportWidth,
                                                                 int exportHeight);

} // namespace BitmapStamper
