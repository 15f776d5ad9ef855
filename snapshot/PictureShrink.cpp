#include "snapshot/PictureShrink.h"

#include <algorithm>
#include <cstring>

namespace PictureShrink {

int32_t AxisFactor(int32_t size, int32_t bound)
{
    if (bound < 1 || size <= bound)
        return 1;
    return size / bound + 1;
}

Factors ForFrame(int32_t width, int32_t height, int32_t boundWidth, int32_t boundHeight)
{
    return {AxisFactor(width, boundWidth), AxisFactor(height, boundHeight)};
}

Factors ForPicture(int32_t width, int32_t height, int32_t boundWidth, int32_t boundHeight)
{
    int32_t factor = std::max(AxisFactor(width, boundWidth), AxisFactor(height, boundHeight));
    if (factor > 1 && boundWidth < kNarrowWindow)
        factor = (factor + 2) / 2 * 2;
    return {factor, factor};
}

void InPlace(CSnapshotPicture& picture, Factors factors)
{
    if (picture.IsEmpty())
        return;
    const int32_t fx = std::max<int32_t>(factors.x, 1);
    const int32_t fy = std::max<int32_t>(factors.y, 1);
    if (fx == 1 && fy == 1)
        return;
    const int32_t width = picture.Width() / fx;
    const int32_t height = picture.Height() / fy;
    if (width < 1 || height < 1) {
        picture.Clear();
        return;
    }
    // Every target byte lies at or before its source byte (the new row is no longer than
    // the old one and comes from a row at or below it), so copying forward never reads a
    // byte already overwritten; memmove covers the one pixel that stays where it is.
    const size_t sourceStride = picture.RowBytes();
    const size_t targetStride = CSnapshotPicture::Stride(width);
    uint8_t* data = picture.Data();
    for (int32_t r = 0; r < height; ++r) {
        const uint8_t* source = data + static_cast<size_t>(r) * static_cast<size_t>(fy) * sourceStride;
        uint8_t* target = data + static_cast<size_t>(r) * targetStride;
        for (int32_t c = 0; c < width; ++c)
            std::memmove(target + 3 * static_cast<size_t>(c), source + 3 * static_cast<size_t>(c) * fx, 3);
        std::memset(target + 3 * static_cast<size_t>(width), 0, targetStride - 3 * static_cast<size_t>(width));
    }
    // A smaller size keeps the leading bytes of the buffer: only the header and the length change.
    picture.Resize(width, height);
}

} // namespace PictureShrink
