#pragma once

#include "snapshot/SnapshotPicture.h"

#include <cstdint>

// How the snapshot control brings a picture down to its window before stretching it there:
// by keeping every n-th pixel of every m-th row, in place.
namespace PictureShrink {

struct Factors {
    int32_t x = 1;
    int32_t y = 1;
};

// 1 when `size` fits in `bound`, else size / bound + 1. A bound below 1 gives 1.
int32_t AxisFactor(int32_t size, int32_t bound);

// A decoded video frame: each axis on its own.
Factors ForFrame(int32_t width, int32_t height, int32_t boundWidth, int32_t boundHeight);

// A picture: the larger of the two axis factors for both axes; in a window narrower than
// kNarrowWindow pixels a factor above 1 is raised to (f + 2) / 2 * 2 (3 to 4, 4 to 6).
constexpr int32_t kNarrowWindow = 100;
Factors ForPicture(int32_t width, int32_t height, int32_t boundWidth, int32_t boundHeight);

// Keeps pixel (c * x, r * y) as pixel (c, r), for a result of width / x by height / y,
// written from the start of the picture's own buffer with rows padded to 4 bytes again.
// A result without pixels (a dimension below 1) leaves the picture empty. Factors below 1
// are taken as 1.
void InPlace(CSnapshotPicture& picture, Factors factors);

} // namespace PictureShrink
