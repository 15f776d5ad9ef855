#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The first picture of a recorded file, still coded, as the snapshot control shows it: the
// first frame of a Motion-JPEG AVI (".avi"), the start of an MPEG-2 program or transport
// stream (".mpg", up to the control's picture capacity), or the first key frame of an MP4
// with its decoder configuration (".mp4"). The extension decides, in any letter case.
struct SFirstFrame {
    enum class Kind { None, Jpeg, Mpeg2, Mpeg4 };
    Kind kind = Kind::None;
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> configuration; // MPEG-4 only
};

// False (with the reason) for a path without a known extension, a file that cannot be
// read as its kind, or one that holds no frame.
bool ReadFirstFrame(const std::string& path, SFirstFrame& frame, std::string& error);
