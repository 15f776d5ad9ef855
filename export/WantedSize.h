#pragma once

#include <cstdint>

namespace XPegVideoFile {

// The picture size a decoder's user needs (0 x 0: the stream's own). A decoder that can
// produce a picture at half size directly, cheaper than decoding it whole and scaling it
// down afterwards, does so when half the stream's size still covers the size needed.
struct WantedSize {
    uint32_t width = 0;
    uint32_t height = 0;

    bool AllowsHalf(uint32_t streamWidth, uint32_t streamHeight) const
    {
        return width > 0 && height > 0 && streamWidth / 2 >= width && streamHeight / 2 >= height;
    }
};

} // namespace XPegVideoFile
