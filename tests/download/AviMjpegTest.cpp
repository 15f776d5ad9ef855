/*
 * Exercises CAVIMJPEG, which takes recorder frames through WriteFrames between OpenFile and
 * CloseFile and writes them into an AVI file: MJPEG chunks, a header filled in at close and an
 * idx1 index. Each test opens a file in a temporary folder and feeds it frames built by the media
 * fixtures. Most tests then close the file and read it back through Written to check header fields
 * at fixed byte offsets. The cases cover the layout arithmetic, how the frame period comes from
 * recorder timestamps, which frames are skipped or left for a later call, time windows, size
 * limits, failed writes and removal of files with no frames.
 */
#include "sequences/download/AVIMJPEG.h"

#include "platform/ByteOrder.h"
#include "platform/MessageTarget.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// Holds the whole written file; each accessor reads a little-endian 32-bit value or a
// four-character code at a fixed byte offset, so callers must keep offsets inside the file.
struct Written {
    Bytes file;
    uint32_t Le32(size_t at) const { return GetLe32(file.data() + at); }
    std::string FourCc(size_t at) const { return std::string(file.begin() + at, file.begin() + at + 4); }
    // Header fields by their file offset.
    uint32_t MicrosPerFrame() const { return Le32(32); }
    uint32_t TotalFrames() const { return Le32(48); }
    uint32_t Width() const { return Le32(64); }
    uint32_t Height() const { return Le32(68); }
    uint32_t Scale() const { return Le32(128); }
    uint32_t Rate() const { return Le32(132); }
    uint32_t Length() const { return Le32(140); }
    uint32_t DmlhFrames() const { return Le32(224); }
    uint32_t MoviSize() const { return Le32(232); }
};

// Builds a synthetic frame's stamp: a timestamp in recorder units, and a time of day that defaults
// to 8:00:00, which time windows and progress notifications use.
RecorderStamp At(uint32_t timestamp, int hour = 8, int minute = 0, int second = 0)
{
    RecorderStamp stamp;
    stamp.timestamp = timestamp;
    stamp.hour = hour;
    stamp.minute = minute;
    stamp.second = second;
    return stamp;
}

} // namespace

// Close expects CloseFile to succeed before reading the file back, so tests that expect a failed
// close call CloseFile directly.
class AviMjpegTest : public ::testing::Test {
protected:
    std::string Path() const { return m_dir.File("out.avi"); }
    // Writes each frame with its own WriteFrames call, as a recorder connection does.
    void WriteEach(const std::vector<Bytes>& frames)
    {
        // Each call holds exactly one complete frame, so each must report all of its bytes
        // consumed.
        for (Bytes frame : frames)
            EXPECT_EQ(m_avi.WriteFrames(frame.data(), frame.size(), '1'), frame.size());
    }
    Written Close()
    {
        EXPECT_TRUE(m_avi.CloseFile());
        return Written{ReadBytes(Path())};
    }
    CTempDir m_dir;
    CAVIMJPEG m_avi;
};

TEST_F(AviMjpegTest, LayoutOfThreeFramesFollowsTheFormulas)
{
    ASSERT_TRUE(m_avi.OpenFile(Path()));
    WriteEach({MakeSyntheticFrame(1001, At(1000)), MakeSyntheticFrame(800, At(1020)),
               MakeSyntheticFrame(900, At(1039))});
    const Written avi = Close();
    // The 1001-byte frame is stored as a 1004-byte chunk, rounded up to a multiple of four with
    // fill bytes; 800 and 900 need no fill.
    const uint32_t sizes[] = {1004, 800, 900};
    const uint32_t data = 1004 + 800 + 900;
    EXPECT_EQ(avi.FourCc(0), "RIFF");
    // The RIFF size is the file length less its first 8 bytes: 240 header bytes, 24 per frame for
    // the 8-byte chunk head and 16-byte index entry, and the 8-byte idx1 head, which cancels the 8
    // left out; here 2704 + 72 + 240 = 3016.
    EXPECT_EQ(avi.Le32(4), data + 24 * 3 + 240);
    EXPECT_EQ(avi.Le32(4) + 8, avi.file.size());
    EXPECT_EQ(avi.FourCc(8), "AVI ");
    // The movi list counts its 4-byte code at 236 plus each chunk with its head: 2704 + 24 + 4 =
    // 2732.
    EXPECT_EQ(avi.MoviSize(), data + 8 * 3 + 4);
    EXPECT_EQ(avi.FourCc(236), "movi");
    // Frame period: two gaps over 39 units of 256/125 ms, 39.9 ms, rounded.
    EXPECT_EQ(avi.MicrosPerFrame(), 40000u);
    // Scale holds the period in milliseconds over a rate of 1000, so later tests read the period
    // from Scale.
    EXPECT_EQ(avi.Scale(), 40u);
    EXPECT_EQ(avi.Rate(), 1000u);
    EXPECT_EQ(avi.TotalFrames(), 3u);
    EXPECT_EQ(avi.Length(), 3u);
    EXPECT_EQ(avi.DmlhFrames(), 3u);
    // Mean chunk size times frames per second, with integer division at each step: 2704 / 3 = 901,
    // then 901 * 1000 / 40 = 22525.
    EXPECT_EQ(avi.Le32(36), data / 3 * 1000 / 40) << "maximum bytes per second";

    size_t chunk = 240;
    const size_t idx1 = 240 + data + 8 * 3;
    ASSERT_EQ(avi.FourCc(idx1), "idx1");
    EXPECT_EQ(avi.Le32(idx1 + 4), 16u * 3);
    // Index offsets count from the movi code at 236, so the first chunk, at 240, has offset 4, and
    // each later chunk adds the previous size plus 8.
    uint32_t offset = 4;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(avi.FourCc(chunk), "00db");
        EXPECT_EQ(avi.Le32(chunk + 4), sizes[i]);
        EXPECT_EQ(avi.FourCc(chunk + 8 + 6), std::string("AVI1")) << "the tag over bytes 6 to 9";
        const size_t entry = idx1 + 8 + 16 * i;
        EXPECT_EQ(avi.FourCc(entry), "00db");
        EXPECT_EQ(avi.Le32(entry + 4), 0x12u);
        EXPECT_EQ(avi.Le32(entry + 8), offset);
        EXPECT_EQ(avi.Le32(entry + 12), sizes[i]);
        EXPECT_EQ(240 - 4 + offset, chunk) << "index offsets count from the movi code";
        offset += sizes[i] + 8;
        chunk += 8 + sizes[i];
    }
    // Byte 1001 of the first chunk's data is the first of its three fill bytes.
    EXPECT_EQ(avi.file[240 + 8 + 1001], 0) << "padding is zero";
}

TEST_F(AviMjpegTest, FramePeriodFallsBackAndIsCapped)
{
    struct Case {
        std::vector<uint32_t> timestamps;
        uint32_t periodMs;
    };
    // Each case writes 700-byte frames and checks the period in ms, at 256/125 ms per unit; it is
    // 1000 when nothing can be derived and at most 2000.
    const Case cases[] = {
        {{5000}, 1000},                  // one frame: no period from timestamps
        {{1000, 1500, 2000}, 1024},      // 500 units a gap
        // 25 pictures a second, timestamps cut to whole units as a recorder sends them:
        // 40 ms, not the 38 ms of a mean gap cut to whole units before converting.
        {[] {
             std::vector<uint32_t> stamps;
             for (int i = 0; i < 500; ++i)
                 stamps.push_back(static_cast<uint32_t>(36000000LL * 125 / 256 + i * 40LL * 125 / 256));
             return stamps;
         }(),
         40},
        {{1000, 5000}, 2000},            // 4000 * 256 / 125 = 8192, capped
        {{1000, 1000, 1000}, 1000},      // 0 from the formula
        // A span of 2 x (2^24 + 500): times 256 it passes 32 bits, and is capped, not wrapped.
        {{1, 1 + 2 * ((1u << 24) + 500)}, 2000},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(m_avi.OpenFile(Path()));
        for (uint32_t timestamp : c.timestamps) {
            Bytes frame = MakeSyntheticFrame(700, At(timestamp));
            m_avi.WriteFrames(frame.data(), frame.size(), '1');
        }
        const Written avi = Close();
        EXPECT_EQ(avi.Scale(), c.periodMs) << c.timestamps.size() << " frames";
    }
}

TEST_F(AviMjpegTest, FramesAreSkippedOrKeptForLater)
{
    ASSERT_TRUE(m_avi.OpenFile(Path()));
    // A zero timestamp, one equal to the last stored and one older are each reported as consumed
    // but not stored, so FrameCount stays at the one frame stamped 1000.
    Bytes zero = MakeSyntheticFrame(700, At(0));
    EXPECT_EQ(m_avi.WriteFrames(zero.data(), zero.size(), '1'), 700u) << "a 0 timestamp is consumed";
    Bytes first = MakeSyntheticFrame(700, At(1000));
    EXPECT_EQ(m_avi.WriteFrames(first.data(), first.size(), '1'), 700u);
    Bytes same = MakeSyntheticFrame(700, At(1000));
    EXPECT_EQ(m_avi.WriteFrames(same.data(), same.size(), '1'), 700u) << "an equal timestamp is consumed";
    Bytes older = MakeSyntheticFrame(700, At(999));
    EXPECT_EQ(m_avi.WriteFrames(older.data(), older.size(), '1'), 700u);
    EXPECT_EQ(m_avi.FrameCount(), 1u);

    // An incomplete frame stays with the caller until the rest arrives.
    Bytes next = MakeSyntheticFrame(700, At(2000));
    // One byte short, the call consumes nothing, and the caller passes the same bytes again once
    // more have arrived.
    EXPECT_EQ(m_avi.WriteFrames(next.data(), next.size() - 1, '1'), 0u);
    EXPECT_EQ(m_avi.FrameCount(), 1u);

    // Several frames in one buffer; the incomplete one at the end is left.
    Bytes buffer = next;
    const Bytes third = MakeSyntheticFrame(650, At(3000));
    buffer.insert(buffer.end(), third.begin(), third.end());
    buffer.insert(buffer.end(), third.begin(), third.begin() + 600);
    // The two complete frames, 700 + 650 bytes stamped 2000 and 3000, are consumed and stored; the
    // trailing 600 bytes stay with the caller.
    EXPECT_EQ(m_avi.WriteFrames(buffer.data(), buffer.size(), '1'), 1350u);
    EXPECT_EQ(m_avi.FrameCount(), 3u);

    // Data that is not a frame ends the walk, as does a frame that does not say its length.
    Bytes junk(700, 0x55);
    // Unlike skipped frames, these bytes are not consumed, and the count does not grow.
    EXPECT_EQ(m_avi.WriteFrames(junk.data(), junk.size(), '1'), 0u);
    RecorderStamp noInfo = At(4000);
    noInfo.withInfo = false;
    Bytes lengthless = MakeSyntheticFrame(700, noInfo);
    EXPECT_EQ(m_avi.WriteFrames(lengthless.data(), lengthless.size(), '1'), 0u);
    EXPECT_EQ(m_avi.FrameCount(), 3u);
}

TEST_F(AviMjpegTest, TimeWindowIncludesBothEnds)
{
    ASSERT_TRUE(m_avi.OpenFile(Path()));
    // The bounds are milliseconds since midnight, 8:00:10 to 8:00:20, compared with each frame's
    // time of day; timestamps rise by 1000, so no frame is dropped as older.
    m_avi.SetTimeWindow((8 * 3600 + 10) * 1000, (8 * 3600 + 20) * 1000);
    uint32_t timestamp = 1000;
    int written = 0;
    // Of seconds 9, 10, 15, 20 and 21, the three from 10 to 20 are stored; frames outside the
    // window are still consumed, so each call returns 700.
    for (int second : {9, 10, 15, 20, 21}) {
        Bytes frame = MakeSyntheticFrame(700, At(timestamp += 1000, 8, 0, second));
        EXPECT_EQ(m_avi.WriteFrames(frame.data(), frame.size(), '1'), 700u) << second;
        written = static_cast<int>(m_avi.FrameCount());
    }
    EXPECT_EQ(written, 3);
}

TEST_F(AviMjpegTest, FileWithoutFramesIsRemoved)
{
    ASSERT_TRUE(m_avi.OpenFile(Path()));
    EXPECT_FALSE(m_avi.OpenFile(Path())) << "already open";
    EXPECT_TRUE(std::filesystem::exists(Path()));
    // Closing with no frames succeeds and deletes the file; the next CloseFile has nothing open
    // and fails.
    EXPECT_TRUE(m_avi.CloseFile());
    EXPECT_FALSE(std::filesystem::exists(Path()));
    EXPECT_FALSE(m_avi.CloseFile()) << "nothing open";
    EXPECT_FALSE(m_avi.OpenFile(m_dir.File("missing/out.avi")));
    EXPECT_NE(m_avi.ErrorText().find("No such file"), std::string::npos) << m_avi.ErrorText();
}

TEST_F(AviMjpegTest, StampingWithoutAStamperIsRefusedNotPassedThrough)
{
    ASSERT_TRUE(m_avi.OpenFile(Path()));
    // With the first stamp option set and no stamper, the frame is refused and ErrorText names the
    // stamper. The refusal does not fail the writer: with both options off, the same frame is
    // stored.
    m_avi.SetStampOptions(1, 0);
    Bytes frame = MakeSyntheticFrame(700, At(1000));
    EXPECT_EQ(m_avi.WriteFrames(frame.data(), frame.size(), '1'), 0u);
    EXPECT_EQ(m_avi.FrameCount(), 0u);
    EXPECT_NE(m_avi.ErrorText().find("stamper"), std::string::npos);
    m_avi.SetStampOptions(0, 1); // a frame of another size would need resizing
    EXPECT_EQ(m_avi.WriteFrames(frame.data(), frame.size(), '1'), 0u);
    m_avi.SetStampOptions(0, 0);
    EXPECT_EQ(m_avi.WriteFrames(frame.data(), frame.size(), '1'), 700u);
}

TEST_F(AviMjpegTest, RealJpegFramesMakeAFilePlayersRead)
{
    ASSERT_TRUE(m_avi.OpenFile(Path()));
    // Frames 40 ms apart in the recorder's timestamp units (about 2.048 per millisecond).
    for (int i = 0; i < 12; ++i) {
        // Gaps of 20 units at 256/125 ms each are 40.96 ms; the header's Width and Height come
        // from the 320 by 240 JPEGs.
        Bytes frame = MakeRecorderFrame(EncodeTestJpeg(320, 240, i), At(1000 + 20 * static_cast<uint32_t>(i)));
        ASSERT_EQ(m_avi.WriteFrames(frame.data(), frame.size(), '1'), frame.size());
    }
    const Written avi = Close();
    EXPECT_EQ(avi.Width(), 320u);
    EXPECT_EQ(avi.Height(), 240u);
    EXPECT_EQ(ProbeVideo(Path()), "mjpeg 320 240 12");
    EXPECT_EQ(DecodeErrors(Path()), "");
}

TEST_F(AviMjpegTest, SizeLimitFailsTheWriterAndOnlyWrittenFramesCount)
{
    // Frames of 700 bytes, timestamps 1000, 2000, 40000, 50000, all in one buffer; each
    // finished frame takes 708 bytes of chunk and 16 of index after a 248-byte frame.
    struct Case {
        uint64_t limit;
        uint32_t written;
        uint32_t periodMs; // of the written frames only
    };
    // Each limit is 248 bytes plus 724 per frame: 240 header and 8 idx1 head, then per frame an
    // 8-byte chunk head, 700 data bytes and a 16-byte entry. One byte under two frames lets one
    // frame through, and one byte under one frame lets none through.
    const Case cases[] = {
        {248 + 724 * 2, 2, 2000}, // one gap of 1000 units: 2048 ms, capped
        {248 + 724 * 2 - 1, 1, 1000},
        {248 + 724 - 1, 0, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        std::vector<intptr_t> announced;
        // Frames are stamped 8:00:01, 8:00:02 and so on, so one stored frame is announced as
        // 28801000 and a second as 28802000.
        CMessageTarget progress([&](uint32_t, uintptr_t, intptr_t timeOfDayMs) {
            announced.push_back(timeOfDayMs);
            return intptr_t{0};
        });
        ASSERT_TRUE(m_avi.OpenFile(Path()));
        m_avi.SetSizeLimit(c.limit);
        m_avi.SetNotify(progress.Port(), 2233, 7);
        Bytes buffer;
        int second = 0;
        for (uint32_t timestamp : {1000u, 2000u, 40000u, 50000u}) {
            const Bytes frame = MakeSyntheticFrame(700, At(timestamp, 8, 0, ++second));
            buffer.insert(buffer.end(), frame.begin(), frame.end());
        }
        // The call consumes only the frames it stored; the refused frame then fails the writer
        // with a size-limit error.
        EXPECT_EQ(m_avi.WriteFrames(buffer.data(), buffer.size(), '1'), 700u * c.written);
        EXPECT_TRUE(m_avi.Failed());
        EXPECT_NE(m_avi.ErrorText().find("size limit"), std::string::npos) << m_avi.ErrorText();
        EXPECT_EQ(m_avi.FrameCount(), c.written);
        std::vector<intptr_t> expected;
        for (uint32_t i = 0; i < c.written; ++i)
            expected.push_back((8 * 3600 + 1 + static_cast<intptr_t>(i)) * 1000);
        EXPECT_EQ(announced, expected) << "only written frames are announced";

        Bytes later = MakeSyntheticFrame(700, At(60000));
        // Once failed, the writer consumes nothing more and CloseFile fails; FramePeriodMs counts
        // only the stored frames, and with none stored the file is removed.
        EXPECT_EQ(m_avi.WriteFrames(later.data(), later.size(), '1'), 0u);
        EXPECT_FALSE(m_avi.CloseFile()) << "a file stopped by its limit is not a finished file";
        EXPECT_EQ(m_avi.FramePeriodMs(), c.periodMs);
        if (c.written == 0) {
            EXPECT_FALSE(std::filesystem::exists(Path()));
            continue;
        }
        const Written avi{ReadBytes(Path())};
        // The file ends after the stored chunks with no idx1, and the fields filled at close stay
        // 0.
        EXPECT_EQ(avi.file.size(), 240 + 708 * c.written) << "nothing past the refused frame";
        EXPECT_EQ(avi.Le32(4), 0u) << "the RIFF size stays 0: unfinished";
        EXPECT_EQ(avi.TotalFrames(), 0u);
    }
}

TEST_F(AviMjpegTest, AFailedWriteLeavesTheWriterFailedNotSilent)
{
    ASSERT_TRUE(m_avi.OpenFile(Path()));
    {
        // CFileSizeLimit caps file size at 100 KiB for this scope; the 300000-byte frame goes past
        // the write buffer, and the write fails with the system's error text for an oversized
        // file.
        CFileSizeLimit limit(100 * 1024);
        Bytes frame = MakeSyntheticFrame(300000, At(1000)); // larger than the write buffer
        m_avi.WriteFrames(frame.data(), frame.size(), '1');
        EXPECT_TRUE(m_avi.Failed());
        EXPECT_NE(m_avi.ErrorText().find("too large"), std::string::npos) << m_avi.ErrorText();
        EXPECT_EQ(m_avi.WriteFrames(frame.data(), frame.size(), '1'), 0u) << "nothing more is written";
        EXPECT_FALSE(m_avi.CloseFile());
    }
    // A path that is not a regular file is never removed, even without frames.
    CAVIMJPEG device;
    // A device opens and then closes with no frames, and CloseFile still reports success.
    ASSERT_TRUE(device.OpenFile("/dev/null"));
    EXPECT_TRUE(device.CloseFile());
    EXPECT_TRUE(std::filesystem::exists("/dev/null"));
}
