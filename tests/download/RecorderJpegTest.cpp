#include "sequences/download/RecorderJpeg.h"

#include "tests/support/MediaFixtures.h"

#include <gtest/gtest.h>

TEST(RecorderJpegTest, CameraTextComesOutAsWholeUtf8Characters)
{
    struct Case {
        const char* what;
        std::string segmentText; // as the recorder wrote it, before its NUL
        std::string shown;
    };
    const Case cases[] = {
        {"UTF-8", "C\xC3\xA1mara 1", "C\xC3\xA1mara 1"},
        {"Windows-1252", "C\xE1mara 1", "C\xC3\xA1mara 1"},
        // 23 bytes, the recorder's cut: the euro sign E2 82 AC lost its last byte.
        {"UTF-8 cut by the recorder", "C\xC3\xA1mara entrada sur  \xE2\x82", "C\xC3\xA1mara entrada sur  "},
        // 22 letters and the first byte of "\xC2\xBA": only the length tells it was cut.
        {"ASCII, cut inside its first other character", "Puerta del almacen num\xC2", "Puerta del almacen num"},
    };
    // The downloader reads at most 23 bytes, the export reader 24 (the terminator's place).
    for (const size_t maxText : {RecorderJpeg::kMaxTextLength, RecorderJpeg::kMaxTextLength + 1}) {
        for (const Case& c : cases) {
            RecorderStamp stamp;
            stamp.text = c.segmentText;
            const Bytes frame = MakeSyntheticFrame(600, stamp);
            const RecorderFrameInfo info = RecorderJpeg::Scan(frame.data(), frame.size(), maxText);
            EXPECT_TRUE(info.hasText) << c.what;
            EXPECT_EQ(info.text, c.shown) << c.what << ", at most " << maxText << " bytes";
            EXPECT_TRUE(info.hasTimestamp && info.hasInfo) << c.what;
        }
    }
}

TEST(RecorderJpegTest, CameraTextEndsWithItsSegment)
{
    // A text segment without its terminator, followed by the timestamp segment: the text
    // must not run on into the next segment's bytes.
    const Bytes frame = {0xFF, 0xD8,                                          // start of image
                         0xFF, 0xE7, 0x00, 0x07, 'P',  'a',  't',  'i', 'o', // text, no NUL
                         0xFF, 0xE6, 0x00, 0x06, 0x00, 0x00, 0x03, 0xE8,      // timestamp 1000
                         0x41, 0x42, 0x00};
    const RecorderFrameInfo info = RecorderJpeg::Scan(frame.data(), frame.size());
    EXPECT_EQ(info.text, "Patio");
    EXPECT_TRUE(info.hasTimestamp);
    EXPECT_EQ(info.timestamp, 1000u);
}
