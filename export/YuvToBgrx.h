#pragma once

#include "export/WantedSize.h"
#include "export/XpegVideoFrame.h"

#include <cstddef>
#include <cstdint>
#include <memory>

// Planar 4:2:0 YCbCr (ITU-R BT.601, limited range) to 32-bit pixels with the bytes blue,
// green, red and zero, in 13-bit fixed point:
//   y' = 9535 (Y - 16)
//   B = (y' + 16531 (Cb - 128)) >> 13
//   G = (y' - 3203 (Cb - 128) - 6660 (Cr - 128)) >> 13
//   R = (y' + 13074 (Cr - 128)) >> 13
// each clamped to 0..255. The chroma planes hold (width + 1) / 2 samples per row, and a
// chroma row for every two picture rows (4:2:0) or for each row (4:2:2: chromaRowShift 0).
struct YuvPlanes {
    const uint8_t* y;
    const uint8_t* cb;
    const uint8_t* cr;
    ptrdiff_t yStride;
    ptrdiff_t cbStride;
    ptrdiff_t crStride;
    unsigned chromaRowShift = 1;
};

void ConvertYuv420ToBgrx(const YuvPlanes& planes, uint32_t width, uint32_t height, uint8_t* out, ptrdiff_t outStride);

// The same at half size: `width` x `height` output pixels, each from a 2x2 block of the
// picture (luma averaged, the block's own chroma sample). The picture must be at least
// 2 x width by 2 x height.
void ConvertYuv420ToBgrxHalf(const YuvPlanes& planes, uint32_t width, uint32_t height, uint8_t* out,
                             ptrdiff_t outStride);

// A new 32-bit frame (format 1) of a width x height picture: at half size when that still
// covers `wanted`, else whole. None when the frame cannot be had.
std::unique_ptr<XPegVideoFile::CXpegVideoFrame> ConvertToBgrxFrame(const YuvPlanes& planes, uint32_t width,
                                                                   uint32_t height, XPegVideoFile::WantedSize wanted);
