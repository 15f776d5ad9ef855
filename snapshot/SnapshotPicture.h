#pragma once

#include "export/BitmapInfoHeader.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// One picture the snapshot control shows: 24-bit pixels (bytes blue, green, red), rows top
// to bottom, each row padded to a multiple of 4 bytes. Every decoder of the library writes
// into one of these, and only a picture that fits its fixed capacity is taken: a decoder
// decodes into its own scratch picture and the caller swaps it in on success, so a failed
// decode never leaves half a picture behind.
class CSnapshotPicture {
public:
    // The most pixel bytes a picture may need (800 x 600 at 3 bytes, rows padded).
    static constexpr size_t kCapacity = 1'440'000;

    // Bytes of one padded row of `width` pixels.
    static constexpr size_t Stride(int32_t width) { return (3 * static_cast<size_t>(width) + 3) & ~size_t{3}; }
    // Whether a picture of that size fits the capacity (and has a size at all).
    static constexpr bool Fits(int32_t width, int32_t height)
    {
        return width > 0 && height > 0 && width <= 65535 && height <= 65535 &&
               Stride(width) * static_cast<size_t>(height) <= kCapacity;
    }

    // Makes the picture `width` x `height`; false, and the picture left empty, when it does
    // not fit. The pixel bytes are kept up to the new size (an in-place shrink relies on
    // that); bytes beyond the old size are zero.
    bool Resize(int32_t width, int32_t height);
    void Clear();
    bool IsEmpty() const { return m_pixels.empty(); }

    int32_t Width() const { return m_header.width; }
    int32_t Height() const { return m_header.height; }
    size_t RowBytes() const { return Stride(m_header.width); }
    const BitmapInfoHeader& Header() const { return m_header; }
    uint8_t* Row(int32_t y) { return m_pixels.data() + static_cast<size_t>(y) * RowBytes(); }
    const uint8_t* Row(int32_t y) const { return m_pixels.data() + static_cast<size_t>(y) * RowBytes(); }
    uint8_t* Data() { return m_pixels.data(); }
    const uint8_t* Data() const { return m_pixels.data(); }

private:
    BitmapInfoHeader m_header{};
    std::vector<uint8_t> m_pixels;
};
