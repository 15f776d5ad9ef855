/*
 * Tests ConvertBgrxToYuv420, which turns 32-bit pixels stored as blue, green, red, x into a
 * full-size Y plane and Cb and Cr planes of half the width and height, rounded up. Convert sizes
 * the three planes, passes a row stride of 4 * width and returns the planes by value. One test
 * paints a single colour over a picture with an odd width and height and checks every sample; the
 * other checks that each 2x2 block of a varied picture converts the same as that block alone.
 */
#include "export/BgrxToYuv420.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

struct Planes {
    std::vector<uint8_t> y, cb, cr;
    YuvOutput Output(uint32_t width)
    {
        // Plane pointers followed by the row strides: Y uses the full width, and each chroma plane
        // uses half the width rounded up, e.g. 9 for a width of 17.
        return {y.data(), cb.data(), cr.data(), width, (width + 1) / 2, (width + 1) / 2};
    }
};

Planes Convert(const std::vector<uint8_t>& pixels, uint32_t width, uint32_t height)
{
    // For 17x3 this gives a Y plane of 51 samples and chroma planes of 9 * 2 = 18 samples each, so
    // the odd last column and row get chroma samples of their own.
    Planes planes{std::vector<uint8_t>(width * height), std::vector<uint8_t>((width + 1) / 2 * ((height + 1) / 2)),
                  std::vector<uint8_t>((width + 1) / 2 * ((height + 1) / 2))};
    ConvertBgrxToYuv420(pixels.data(), 4 * width, width, height, planes.Output(width));
    return planes;
}

} // namespace

// One colour over a 17x3 picture (two groups of eight, an odd column, an odd row): every
// sample comes out as the fixed-point formulas give it.
TEST(BgrxToYuv420Test, KnownColours)
{
    struct Case {
        std::array<uint8_t, 3> bgr;
        std::array<uint8_t, 3> ycbcr;
    };
    const Case cases[] = {
        {{0, 0, 0}, {16, 128, 128}},     {{255, 255, 255}, {235, 128, 128}}, {{0, 0, 255}, {82, 90, 240}},
        {{0, 255, 0}, {144, 54, 34}},    {{255, 0, 0}, {41, 240, 110}},      {{128, 128, 128}, {126, 128, 128}},
    };
    const uint32_t width = 17;
    const uint32_t height = 3;
    for (const Case& c : cases) {
        std::vector<uint8_t> pixels;
        // The fourth byte is set to a value other than zero while the expected samples stay fixed,
        // so the x byte must not affect the result.
        for (uint32_t i = 0; i < width * height; ++i)
            pixels.insert(pixels.end(), {c.bgr[0], c.bgr[1], c.bgr[2], 0x5A});
        const Planes planes = Convert(pixels, width, height);
        for (const uint8_t y : planes.y)
            ASSERT_EQ(y, c.ycbcr[0]) << int(c.bgr[0]) << "," << int(c.bgr[1]) << "," << int(c.bgr[2]);
        for (const uint8_t cb : planes.cb)
            ASSERT_EQ(cb, c.ycbcr[1]) << int(c.bgr[0]) << "," << int(c.bgr[1]) << "," << int(c.bgr[2]);
        for (const uint8_t cr : planes.cr)
            ASSERT_EQ(cr, c.ycbcr[2]) << int(c.bgr[0]) << "," << int(c.bgr[1]) << "," << int(c.bgr[2]);
    }
}

// A picture of varied pixels agrees, block by block, with each 2x2 block converted alone.
TEST(BgrxToYuv420Test, EveryBlockAsIfAlone)
{
    const uint32_t width = 26;
    const uint32_t height = 6;
    std::vector<uint8_t> pixels(width * height * 4);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>(i * 41 + 17);
    const Planes planes = Convert(pixels, width, height);
    // A width of 26 and a height of 6 give 13x3 whole blocks, so every chroma sample here comes
    // from a full 2x2 block.
    for (uint32_t by = 0; by < height / 2; ++by) {
        for (uint32_t bx = 0; bx < width / 2; ++bx) {
            std::vector<uint8_t> block;
            for (uint32_t dy = 0; dy < 2; ++dy) {
                const uint8_t* row = &pixels[((2 * by + dy) * width + 2 * bx) * 4];
                block.insert(block.end(), row, row + 8);
            }
            const Planes alone = Convert(block, 2, 2);
            // With an even width the chroma stride (26 + 1) / 2 equals width / 2 = 13, so this
            // index matches the plane layout.
            EXPECT_EQ(planes.cb[by * (width / 2) + bx], alone.cb[0]) << bx << "," << by;
            EXPECT_EQ(planes.cr[by * (width / 2) + bx], alone.cr[0]) << bx << "," << by;
            for (uint32_t dy = 0; dy < 2; ++dy)
                for (uint32_t dx = 0; dx < 2; ++dx)
                    EXPECT_EQ(planes.y[(2 * by + dy) * width + 2 * bx + dx], alone.y[dy * 2 + dx]) << bx << "," << by;
        }
    }
}
