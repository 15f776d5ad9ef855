/*
 * Decodes MPEG-2 video from program and transport streams written by ffmpeg, using CMPEG2Frame,
 * and compares the first picture with ffmpeg's own decoding by PSNR. MakeStream writes each stream
 * and decodes its reference picture. The tests then change the packets around the video and check
 * that input with no usable frame returns -1 and leaves a marked picture untouched. A last test
 * hooks libmpeg2's allocator to check that an oversized sequence is refused before any picture
 * buffer exists.
 */
#include "snapshot/MPEG2Frame.h"

#include "tests/snapshot/DecodeFixtures.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

extern "C" {
#include <mpeg2dec/mpeg2.h>
}

namespace {

// Not a multiple of 16: the converter's rows are wider than the picture.
constexpr int kWidth = 344;
constexpr int kHeight = 280;

struct Stream {
    Bytes bytes;
    Bytes reference; // ffmpeg's first picture
};

Stream MakeStream(const CTempDir& dir, const std::string& muxer, int pid = 48, int width = kWidth,
                  int height = kHeight)
{
    const std::string path = dir.File("video." + muxer);
    WriteFfmpegMpeg2(path, width, height, 3, muxer, pid);
    Stream stream{ReadBytes(path), {}};
    // A bare elementary stream gets no reference: its only case expects -1 and is never compared.
    if (muxer != "mpeg2video")
        stream.reference = FirstFfmpegPicture(path, width, height);
    return stream;
}

// The first pack header's size (14 bytes and its stuffing).
size_t FirstPackSize(const Bytes& ps)
{
    // The low 3 bits of byte 13 hold the stuffing length, so a value of 3 there gives a size of
    // 17.
    return 14 + (ps.at(13) & 7);
}

} // namespace

TEST(Mpeg2DecodeTest, ProgramAndTransportStreamsAgreeWithFfmpegUpright)
{
    CTempDir dir;
    struct Case {
        std::string muxer;
        int pid;
    };
    for (const Case& c : {Case{"vob", 0}, Case{"mpegts", 48}, Case{"mpegts", 68}, Case{"mpegts", 256}}) {
        SCOPED_TRACE(c.muxer + " " + std::to_string(c.pid));
        const Stream stream = MakeStream(dir, c.muxer, c.pid);
        CMPEG2Frame decoder;
        CSnapshotPicture picture;
        // Decode returns the picture's byte count: 344 pixels of 3 bytes make 1032 per row,
        // already a multiple of 4, times 280 rows.
        ASSERT_EQ(decoder.Decode(stream.bytes.data(), stream.bytes.size(), picture), 1032 * kHeight);
        EXPECT_GT(PicturePsnr(picture, stream.reference, kWidth, kHeight), 40.0);
    }
}

TEST(Mpeg2DecodeTest, ProgramStreamPacketsAroundTheVideoAreSkippedByTheirLengths)
{
    CTempDir dir;
    const Stream stream = MakeStream(dir, "vob");
    const size_t pack = FirstPackSize(stream.bytes);
    // Pack stuffing of 3 bytes in the first pack header.
    Bytes stuffed = stream.bytes;
    // The stuffing length becomes 3, and three 0xFF bytes follow the 14-byte header, so the next
    // packet starts 3 bytes later.
    stuffed[13] = static_cast<uint8_t>((stuffed[13] & ~7) | 3);
    stuffed.insert(stuffed.begin() + 14, {0xFF, 0xFF, 0xFF});
    // A system header, a padding packet and an audio packet before the video.
    Bytes others = stream.bytes;
    const Bytes packets = {0x00, 0x00, 0x01, 0xBB, 0x00, 0x03, 0x80, 0x00, 0x01,
                           0x00, 0x00, 0x01, 0xBE, 0x00, 0x02, 0xFF, 0xFF,
                           0x00, 0x00, 0x01, 0xC0, 0x00, 0x04, 0x81, 0x80, 0x00, 0x55};
    // The extra packets start right where FirstPackSize says the first pack header ends.
    others.insert(others.begin() + static_cast<ptrdiff_t>(pack), packets.begin(), packets.end());
    for (const Bytes* input : {&stuffed, &others}) {
        CMPEG2Frame decoder;
        CSnapshotPicture picture;
        ASSERT_GT(decoder.Decode(input->data(), input->size(), picture), 0);
        EXPECT_GT(PicturePsnr(picture, stream.reference, kWidth, kHeight), 40.0);
    }
}

TEST(Mpeg2DecodeTest, BuffersWithoutAUsableFrameGiveMinusOneAndLeaveThePicture)
{
    CTempDir dir;
    const Stream ps = MakeStream(dir, "vob");
    Bytes audioOfLengthZero = ps.bytes;
    const Bytes emptyAudio = {0x00, 0x00, 0x01, 0xC0, 0x00, 0x00};
    audioOfLengthZero.insert(audioOfLengthZero.begin() + static_cast<ptrdiff_t>(FirstPackSize(ps.bytes)),
                             emptyAudio.begin(), emptyAudio.end());
    // A video PES header whose header data would run past its transport packet.
    Bytes longPesHeader = MakeStream(dir, "mpegts", 48).bytes;
    for (size_t at = 0; at + 188 <= longPesHeader.size(); at += 188) {
        uint8_t* packet = longPesHeader.data() + at;
        // A packet belongs to PID 48 when the 13 bits across bytes 1 and 2 say so, and it starts a
        // PES packet when bit 0x40 of byte 1 is set.
        if (((packet[1] & 0x1F) << 8 | packet[2]) == 48 && (packet[1] & 0x40) != 0) {
            // With an adaptation field (bit 0x20 of byte 3) the payload begins after it, at 5 plus
            // the field's length held in byte 4; without one it begins at 4.
            const size_t payload = (packet[3] & 0x20) != 0 ? 5u + packet[4] : 4u;
            // Byte 8 of the PES header is its header data length; 0xF0 means 240 bytes, more than
            // a 188-byte packet can hold.
            packet[payload + 8] = 0xF0;
        }
    }
    const struct Case {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"transport stream on PID 49", MakeStream(dir, "mpegts", 49).bytes},
        {"program stream with an audio packet of length 0", audioOfLengthZero},
        {"bare elementary stream", MakeStream(dir, "mpeg2video").bytes},
        {"PES header longer than its packet", longPesHeader},
        {"1920x1080 program stream", MakeStream(dir, "vob", 0, 1920, 1080).bytes},
        {"program stream cut inside its first video packet", Bytes(ps.bytes.begin(), ps.bytes.begin() + 300)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CMPEG2Frame decoder;
        // The marked picture shows whether Decode wrote into it before failing.
        CSnapshotPicture picture = MarkedPicture();
        EXPECT_EQ(decoder.Decode(c.bytes.data(), c.bytes.size(), picture), -1);
        EXPECT_TRUE(IsMarkedPicture(picture));
    }
}

namespace {

// Counts libmpeg2's picture buffer allocations (then lets libmpeg2 allocate them itself).
int g_pictureAllocations = 0;

void* CountingHook(unsigned, mpeg2_alloc_t reason)
{
    // Only YUV and converted-picture buffers count; libmpeg2's other allocations are not picture
    // buffers.
    if (reason == MPEG2_ALLOC_YUV || reason == MPEG2_ALLOC_CONVERTED)
        ++g_pictureAllocations;
    return nullptr;
}

} // namespace

TEST(Mpeg2DecodeTest, OversizedSequencesAreRefusedBeforeAnyPictureBufferIsAllocated)
{
    CTempDir dir;
    // The hook applies to the whole process, so the test removes it again at its end.
    mpeg2_malloc_hooks(CountingHook, nullptr);
    struct Case {
        int width;
        int height;
        bool allocates;
    };
    for (const Case c : {Case{kWidth, kHeight, true}, Case{1920, 1080, false}}) {
        SCOPED_TRACE(c.width);
        const Stream stream = MakeStream(dir, "vob", 0, c.width, c.height);
        // The count is reset for each case before its decoder exists, so it covers only that
        // case's allocations.
        g_pictureAllocations = 0;
        CMPEG2Frame decoder;
        CSnapshotPicture picture;
        // 344x280 decodes and allocates, while 1920x1080 must fail without any picture buffer
        // being allocated.
        EXPECT_EQ(decoder.Decode(stream.bytes.data(), stream.bytes.size(), picture) > 0, c.allocates);
        EXPECT_EQ(g_pictureAllocations > 0, c.allocates);
    }
    mpeg2_malloc_hooks(nullptr, nullptr);
}
