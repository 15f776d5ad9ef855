#pragma once

#include <cstdint>

// The header that describes an uncompressed picture: its size and how its pixels are
// stored. The video writer takes its input pictures in this description: 32 bits per
// pixel (bytes blue, green, red, unused), no compression, rows top-down.
struct BitmapInfoHeader {
    static constexpr uint32_t kSize = 40;   // the header's own length in bytes
    static constexpr uint32_t kUncompressed = 0;

    uint32_t size = kSize;
    int32_t width = 0;
    int32_t height = 0;
    uint16_t planes = 1;
    uint16_t bitCount = 32;
    uint32_t compression = kUncompressed;
    uint32_t sizeImage = 0; // bytes of one picture; may be 0 for uncompressed pictures
    int32_t xPelsPerMeter = 0;
    int32_t yPelsPerMeter = 0;
    uint32_t clrUsed = 0;
    uint32_t clrImportant = 0;

    // The description of a 32-bit uncompressed picture of `w` x `h` pixels.
    static constexpr BitmapInfoHeader Bgrx(int32_t w, int32_t h)
    {
        BitmapInfoHeader header;
        header.width = w;
        header.height = h;
        header.sizeImage = w > 0 && h > 0 ? 4u * static_cast<uint32_t>(w) * static_cast<uint32_t>(h) : 0;
        return header;
    }
};

// A four-character code as a number, first character in the low byte: "MP42" gives
// 0x3234504D.
constexpr uint32_t MakeFourCc(const char (&code)[5])
{
    return uint32_t{static_cast<uint8_t>(code[0])} | (uint32_t{static_cast<uint8_t>(code[1])} << 8) |
           (uint32_t{static_cast<uint8_t>(code[2])} << 16) | (uint32_t{static_cast<uint8_t>(code[3])} << 24);
}
