#include "snapshot/PictureShrink.h"
#include "snapshot/SnapshotPicture.h"

#include <gtest/gtest.h>

namespace {

// A byte for every (column, row, channel) that differs from its neighbours', so a pixel
// taken from the wrong place, or a row read at the wrong length, shows.
uint8_t PatternByte(int32_t c, int32_t r, int channel)
{
    return static_cast<uint8_t>(c * 7 + r * 31 + channel * 101 + 1);
}

CSnapshotPicture PatternPicture(int32_t width, int32_t height)
{
    CSnapshotPicture picture;
    EXPECT_TRUE(picture.Resize(width, height));
    for (int32_t r = 0; r < height; ++r)
        for (int32_t c = 0; c < width; ++c)
            for (int channel = 0; channel < 3; ++channel)
                picture.Row(r)[3 * c + channel] = PatternByte(c, r, channel);
    return picture;
}

} // namespace

TEST(SnapshotCtrlShrinkTest, FactorsAndSizesFollowTheWindow)
{
    struct Case {
        int32_t width, height, boundWidth, boundHeight;
        bool frame; // per axis, else the larger factor for both
        int32_t fx, fy, shrunkWidth, shrunkHeight;
    };
    const Case cases[] = {
        {704, 576, 352, 288, false, 3, 3, 234, 192},
        {352, 288, 90, 90, false, 6, 6, 58, 48},   // narrow window: 4 becomes 6
        {352, 288, 120, 120, false, 3, 3, 117, 96}, // not narrow: 3 stays 3
        {200, 100, 99, 99, false, 4, 4, 50, 25},   // narrow window: 3 becomes 4
        {90, 90, 90, 90, false, 1, 1, 90, 90},     // fits: no factor to raise
        {352, 288, 352, 288, false, 1, 1, 352, 288},
        {353, 100, 352, 288, false, 2, 2, 176, 50}, // one axis too large shrinks both
        {704, 288, 352, 288, true, 3, 1, 234, 288}, // a frame shrinks each axis on its own
        {100, 577, 352, 288, true, 1, 3, 100, 192},
        {352, 288, 0, 0, false, 1, 1, 352, 288},    // no window: nothing to fit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " in " << c.boundWidth << "x"
                                        << c.boundHeight << (c.frame ? " (frame)" : ""));
        const PictureShrink::Factors factors =
            c.frame ? PictureShrink::ForFrame(c.width, c.height, c.boundWidth, c.boundHeight)
                    : PictureShrink::ForPicture(c.width, c.height, c.boundWidth, c.boundHeight);
        EXPECT_EQ(factors.x, c.fx);
        EXPECT_EQ(factors.y, c.fy);
        CSnapshotPicture picture = PatternPicture(c.width, c.height);
        PictureShrink::InPlace(picture, factors);
        EXPECT_EQ(picture.Width(), c.shrunkWidth);
        EXPECT_EQ(picture.Height(), c.shrunkHeight);
    }
}

// Every kept pixel comes from (c * fx, r * fy) and the rows stay padded to 4 bytes, so that
// a picture of any width is drawn without shear.
TEST(SnapshotCtrlShrinkTest, KeepsEveryNthPixelInPaddedRows)
{
    struct Case {
        int32_t width, height, fx, fy;
    };
    const Case cases[] = {
        {7, 5, 2, 2},     // 3 x 2: 9-byte rows padded to 12
        {5, 3, 2, 1},     // 2 x 3: 6 -> 8
        {13, 9, 3, 3},    // 4 x 3: 12, already a multiple of 4
        {11, 4, 1, 2},    // 11 x 2: 33 -> 36, rows only
        {704, 576, 3, 3}, // 234 x 192: 702 -> 704
        {352, 288, 6, 6}, // 58 x 48: 174 -> 176
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " by " << c.fx << "," << c.fy);
        CSnapshotPicture picture = PatternPicture(c.width, c.height);
        PictureShrink::InPlace(picture, {c.fx, c.fy});
        ASSERT_EQ(picture.Width(), c.width / c.fx);
        ASSERT_EQ(picture.Height(), c.height / c.fy);
        EXPECT_EQ(picture.Header().sizeImage, CSnapshotPicture::Stride(picture.Width()) * picture.Height());
        for (int32_t r = 0; r < picture.Height(); ++r)
            for (int32_t col = 0; col < picture.Width(); ++col)
                for (int channel = 0; channel < 3; ++channel)
                    ASSERT_EQ(picture.Row(r)[3 * col + channel], PatternByte(col * c.fx, r * c.fy, channel))
                        << "pixel " << col << "," << r << " channel " << channel;
    }
}

TEST(SnapshotCtrlShrinkTest, AResultWithoutPixelsLeavesNoPicture)
{
    for (const PictureShrink::Factors factors : {PictureShrink::Factors{1, 2}, PictureShrink::Factors{6, 1}}) {
        CSnapshotPicture picture = PatternPicture(5, 1);
        PictureShrink::InPlace(picture, factors);
        EXPECT_TRUE(picture.IsEmpty()) << factors.x << "," << factors.y;
    }
}
