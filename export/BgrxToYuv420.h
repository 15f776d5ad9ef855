#pragma once

#include <cstddef>
#include <cstdint>

// 32-bit pixels (bytes blue, green, red, unused) to planar 4:2:0 YCbCr, ITU-R BT.601 limited
// range, in 8-bit fixed point:
//   Y  = ((66 R + 129 G + 25 B + 128) >> 8) + 16
//   Cb = ((-38 R - 74 G + 112 B + 128) >> 8) + 128
//   Cr = ((112 R - 94 G - 18 B + 128) >> 8) + 128
// Each chroma sample is taken from the sum of its 2x2 block (>> 10 in place of >> 8); at an
// odd right or bottom edge the last column or row stands in for the missing one.
struct YuvOutput {
    uint8_t* y;
    uint8_t* cb;
    uint8_t* cr;
    ptrdiff_t yStride;
    ptrdiff_t cbStride;
    ptrdiff_t crStride;
};

void ConvertBgrxToYuv420(const uint8_t* pixels, ptrdiff_t stride, uint32_t width, uint32_t height,
                         const YuvOutput& out);
