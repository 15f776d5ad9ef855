#pragma once

#include <string>

namespace XPegVideoFile {

// The kind of payload a reader hands on and a decoder turns into pictures.
enum StreamType : int {
    kStreamMpeg2 = 0,
    kStreamMpeg4 = 1,
    kStreamJpeg = 2,
};

// Output pixel formats of the decoders.
enum OutputFormat : int {
    kFormatRgb24 = 0,  // 3 bytes per pixel: blue, green, red
    kFormatBgrx32 = 1, // 4 bytes per pixel: blue, green, red, a fourth byte
    kFormatDefault = 2,
    kFormatUyvy = 3,
    kFormatYuyv = 4,
    kFormatNone = 255,
};

// The stream type of a file from its extension, letter case ignored: ".mpg" MPEG-2,
// ".mp4" MPEG-4, ".avi" JPEG; -1 for anything else.
int StreamTypeOfPath(const std::string& path);

} // namespace XPegVideoFile
