#include "export/YuvToBgrx.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

// Each case fills an 11x2 picture (eight pixels at a time, then an odd tail) with one
// colour; every pixel must come out with the same exact bytes.
TEST(YuvToBgrxTest, ExactFixedPointResultsWithClamping)
{
    struct Case {
        uint8_t y, cb, cr;
        std::array<uint8_t, 3> bgr;
    };
    const Case cases[] = {
        {16, 128, 128, {0, 0, 0}},       {235, 128, 128, {254, 254, 254}}, {128, 128, 128, {130, 130, 130}},
        {81, 90, 240, {0, 0, 254}},      {145, 54, 34, {0, 255, 0}},       {41, 240, 110, {255, 0, 0}},
        {0, 0, 0, {0, 135, 0}},          {255, 255, 255, {255, 125, 255}}, {100, 200, 50, {243, 133, 0}},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> luma(2 * 11, c.y);
        const std::vector<uint8_t> cb(6, c.cb);
        const std::vector<uint8_t> cr(6, c.cr);
        std::vector<uint8_t> out(2 * 48, 0xEE);
        ConvertYuv420ToBgrx({luma.data(), cb.data(), cr.data(), 11, 6, 6}, 11, 2, out.data(), 48);
        for (int row = 0; row < 2; ++row) {
            for (int x = 0; x < 11; ++x) {
                const uint8_t* p = &out[static_cast<size_t>(row * 48 + 4 * x)];
                EXPECT_EQ((std::array<uint8_t, 3>{p[0], p[1], p[2]}), c.bgr)
                    << "Y " << int(c.y) << " Cb " << int(c.cb) << " Cr " << int(c.cr) << " at " << x << "," << row;
                EXPECT_EQ(p[3], 0);
            }
            EXPECT_EQ(out[static_cast<size_t>(row * 48 + 44)], 0xEE) << "nothing written past the row";
        }
    }
}

// A picture of varied samples converts pixel by pixel as each pixel's own colour does
// alone (a one-pixel picture): each pixel takes the chroma of its own 2x2 block, wherever
// it lies in the groups of eight.
TEST(YuvToBgrxTest, EveryPixelTakesTheChromaOfItsBlock)
{
    const uint32_t width = 21;
    const uint32_t height = 5;
    const uint32_t chromaWidth = 11;
    std::vector<uint8_t> luma(width * height);
    std::vector<uint8_t> cb(chromaWidth * 3);
    std::vector<uint8_t> cr(chromaWidth * 3);
    for (size_t i = 0; i < luma.size(); ++i)
        luma[i] = static_cast<uint8_t>(i * 37 + 11);
    for (size_t i = 0; i < cb.size(); ++i) {
        cb[i] = static_cast<uint8_t>(i * 53 + 7);
        cr[i] = static_cast<uint8_t>(i * 101 + 90);
    }
    std::vector<uint8_t> out(width * height * 4);
    ConvertYuv420ToBgrx({luma.data(), cb.data(), cr.data(), width, chromaWidth, chromaWidth}, width, height,
                        out.data(), width * 4);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const size_t chroma = (y / 2) * chromaWidth + x / 2;
            uint8_t alone[4];
            ConvertYuv420ToBgrx({&luma[y * width + x], &cb[chroma], &cr[chroma], 1, 1, 1}, 1, 1, alone, 4);
            EXPECT_EQ(0, std::memcmp(&out[(y * width + x) * 4], alone, 4)) << x << "," << y;
        }
    }
}

// At half size each output pixel comes from one 2x2 luma block and its own chroma sample:
// the vector code agrees, pixel by pixel, with a one-pixel conversion of that block.
TEST(YuvToBgrxTest, HalfSizeAveragesEachBlock)
{
    const uint32_t width = 19; // output pixels: two groups of eight and a tail
    const uint32_t height = 3;
    const uint32_t lumaWidth = 2 * width + 1;
    std::vector<uint8_t> luma(lumaWidth * 2 * height);
    std::vector<uint8_t> cb(width * height);
    std::vector<uint8_t> cr(width * height);
    for (size_t i = 0; i < luma.size(); ++i)
        luma[i] = static_cast<uint8_t>(i * 29 + 3);
    for (size_t i = 0; i < cb.size(); ++i) {
        cb[i] = static_cast<uint8_t>(i * 71 + 5);
        cr[i] = static_cast<uint8_t>(i * 13 + 200);
    }
    std::vector<uint8_t> out(width * height * 4);
    ConvertYuv420ToBgrxHalf({luma.data(), cb.data(), cr.data(), lumaWidth, width, width}, width, height, out.data(),
                            width * 4);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t alone[4];
            const YuvPlanes block{&luma[2 * y * lumaWidth + 2 * x], &cb[y * width + x], &cr[y * width + x],
                                  lumaWidth, 1, 1};
            ConvertYuv420ToBgrxHalf(block, 1, 1, alone, 4);
            EXPECT_EQ(0, std::memcmp(&out[(y * width + x) * 4], alone, 4)) << x << "," << y;
        }
    }
    // A block of one grey level keeps it: 2x2 of Y 128 with neutral chroma is 130.
    const uint8_t grey[4] = {128, 128, 128, 128};
    const uint8_t neutral = 128;
    uint8_t pixel[4];
    ConvertYuv420ToBgrxHalf({grey, &neutral, &neutral, 2, 1, 1}, 1, 1, pixel, 4);
    EXPECT_EQ(pixel[0], 130);
    // And a block of 16, 16, 235, 235 is its mean (126 after rounding): (16+235+1)/2 = 126.
    const uint8_t mixed[4] = {16, 235, 16, 235};
    ConvertYuv420ToBgrxHalf({mixed, &neutral, &neutral, 2, 1, 1}, 1, 1, pixel, 4);
    uint8_t expected[4];
    const uint8_t mean = 126;
    ConvertYuv420ToBgrx({&mean, &neutral, &neutral, 1, 1, 1}, 1, 1, expected, 4);
    EXPECT_EQ(0, std::memcmp(pixel, expected, 4));
}
