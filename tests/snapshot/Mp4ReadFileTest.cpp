/*
 * Tests the snapshot MP4 reader against files made by the download's MP4 writer. WriteMp4 turns a
 * list of samples into a file with chosen key frames. The tests then open that file and check the
 * sample count, the timing, the decoder configuration and the first key frame found through the
 * chunk tables. Other cases patch one field of a written file, located by MoovBox inside the movie
 * header, and expect ReadFirstFrame to give 0 or Open to refuse the file.
 */
#include "snapshot/Mp4ReadFile.h"

#include "platform/ByteOrder.h"
#include "sequences/download/Mp4WriteFile.h"
#include "tests/snapshot/DecodeFixtures.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

namespace {

// 30 samples of 40 ms each give the 1200 ms duration the first test expects, and they reach past
// one chunk, so a key frame can lie in the second.
constexpr uint32_t kSamples = 30;

// A sample the writer takes: a VOP start code, then bytes that differ from sample to sample.
Bytes Sample(size_t size, int index)
{
    Bytes sample = {0x00, 0x00, 0x01, 0xB6};
    // size must be at least 4, and the sample comes out exactly size bytes long; the index seeds
    // the pattern so that samples of equal size still differ.
    const Bytes pattern = PatternBytes(size - 4, static_cast<uint8_t>(index));
    sample.insert(sample.end(), pattern.begin(), pattern.end());
    return sample;
}

// Writes samples with the download's MP4 writer; sample i (1-based) is a key frame from
// firstKey on.
void WriteMp4(const std::string& path, const std::vector<Bytes>& samples, uint32_t firstKey)
{
    // The configuration comes from a 64x48 test encoding, the same one the first test compares
    // Config() with.
    const Bytes configuration = EncodeTestMpeg4(64, 48, 1).configuration;
    CMp4WriteFile mp4;
    if (!mp4.OpenFile(path, 64, 48, nullptr))
        throw std::runtime_error("cannot create " + path);
    // Only the first sample carries the configuration and each sample lasts 3600 ticks; with
    // firstKey 26 the samples at indexes 25 to 29 are flagged as key frames.
    for (size_t i = 0; i < samples.size(); ++i)
        mp4.AddSample(i == 0 ? configuration.data() : nullptr, i == 0 ? configuration.size() : 0, samples[i].data(),
                      samples[i].size(), 3600, i + 1 >= firstKey ? 1 : 0);
    // CloseFile returning 0 counts as failure, and ErrorText supplies the message.
    if (mp4.CloseFile() == 0)
        throw std::runtime_error("cannot finish " + path + ": " + mp4.ErrorText());
}

std::vector<Bytes> Samples(uint32_t count)
{
    std::vector<Bytes> samples;
    for (uint32_t i = 0; i < count; ++i)
        samples.push_back(Sample(100 + 7 * i, static_cast<int>(i)));
    return samples;
}

// Where a box of the movie header begins (its size field); the search starts at "moov" so
// that sample data cannot match.
size_t MoovBox(const Bytes& file, const char* type)
{
    const size_t moov = BoxAt(file, "moov");
    const auto found = std::search(file.begin() + static_cast<ptrdiff_t>(moov), file.end(), type, type + 4);
    if (found == file.end())
        throw std::runtime_error(std::string("no box ") + type);
    // The size field is the 4 bytes before the type characters, hence the - 4; the function throws
    // when no such type follows the movie header.
    return static_cast<size_t>(found - file.begin()) - 4;
}

// Makes the decoder configuration `length` bytes long (zeros after the real one), growing
// the boxes around it; the samples lie before the movie header and do not move.
void ResizeConfiguration(Bytes& file, uint8_t length)
{
    // From the start of the esds box: 8 bytes of size and type, 4 of version and flags, 26 to the
    // byte the one-byte-length case rewrites, then 4 more to the length byte changed here; the old
    // configuration follows it.
    const size_t lengthAt = MoovBox(file, "esds") + 8 + 4 + 26 + 4;
    const uint8_t old = file.at(lengthAt);
    const ptrdiff_t grow = length - old;
    file[lengthAt] = length;
    // The zeros go in after the old configuration's last byte, so its bytes keep their place;
    // length is a uint8_t, so it can be at most 255.
    file.insert(file.begin() + static_cast<ptrdiff_t>(lengthAt + 1 + old), static_cast<size_t>(grow), 0);
    // Each of these boxes encloses the configuration, so each size field grows by the same count.
    for (const char* type : {"moov", "trak", "mdia", "minf", "stbl", "stsd", "mp4v", "esds"}) {
        const size_t at = MoovBox(file, type);
        PutBe32(file.data() + at, static_cast<uint32_t>(GetBe32(file.data() + at) + grow));
    }
}

} // namespace

TEST(Mp4ReadFileTest, FirstKeyFrameIsFoundThroughTheChunkTables)
{
    CTempDir dir;
    const std::vector<Bytes> samples = Samples(kSamples);
    // Chunks hold 25 samples: sample 26 opens the second chunk, 25 closes the first.
    for (const uint32_t key : {26u, 25u, 3u, 1u}) {
        SCOPED_TRACE(key);
        const std::string path = dir.File("key.mp4");
        // Each round rewrites the same path, so Open sees only that round's file.
        WriteMp4(path, samples, key);
        CMp4ReadFile file;
        ASSERT_TRUE(file.Open(path));
        EXPECT_EQ(file.SampleCount(), kSamples);
        EXPECT_EQ(file.DurationMs(), 1200u);
        EXPECT_EQ(file.AverageFrameTimeMs(), 40u);
        EXPECT_EQ(file.Config(), EncodeTestMpeg4(64, 48, 1).configuration);
        const Bytes& expected = samples[key - 1];
        // ReadFirstFrame returns the first key frame's byte count, and Frame() points at its
        // bytes; for example, key 26 gives samples[25], which is 100 + 7 * 25 = 275 bytes.
        ASSERT_EQ(file.ReadFirstFrame(), expected.size());
        EXPECT_EQ(Bytes(file.Frame(), file.Frame() + expected.size()), expected);
    }
}

TEST(Mp4ReadFileTest, TablesThatDoNotLeadToAFrameGiveNone)
{
    CTempDir dir;
    const std::string path = dir.File("clip.mp4");
    // A first key frame of 26 puts the wanted frame in the second chunk, so the sample-to-chunk
    // and offset tables must be read past their first entry.
    WriteMp4(path, Samples(kSamples), 26);
    const Bytes original = ReadBytes(path);
    // Each patch starts from an untouched copy, so every case breaks exactly one 32-bit big-endian
    // field.
    const auto patch = [&](const char* box, size_t offset, uint32_t value) {
        Bytes file = original;
        PutBe32(file.data() + MoovBox(file, box) + offset, value);
        return file;
    };
    // Offsets from a box's size field: 8 version and flags, 12 entry count, 16 first entry.
    const struct Case {
        const char* name;
        Bytes file;
    } cases[] = {
        {"no sample-to-chunk entry", patch("stsc", 12, 0)},
        {"0 samples a chunk", patch("stsc", 20, 0)},
        {"no key frame", patch("stss", 12, 0)},
        {"key frame 0", patch("stss", 16, 0)},
        {"key frame past the samples", patch("stss", 16, kSamples + 1)},
        {"chunk past the offset table", patch("stco", 12, 1)},
        {"no samples", patch("stsz", 16, 0)},
        {"chunk offset past the file", patch("stco", 20, 0xFFFFFF00)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(path, c.file);
        CMp4ReadFile file;
        // All of these files still open; the broken tables only show when the frame is looked for.
        ASSERT_TRUE(file.Open(path));
        EXPECT_EQ(file.ReadFirstFrame(), 0u);
    }
}

TEST(Mp4ReadFileTest, KeyFramesAreReadUpToTheSampleBuffersSize)
{
    CTempDir dir;
    // A frame of exactly kMaxFrameBytes is read whole; one byte more gives 0 rather than a
    // shortened frame.
    for (const size_t size : {CMp4ReadFile::kMaxFrameBytes, CMp4ReadFile::kMaxFrameBytes + 1}) {
        SCOPED_TRACE(size);
        const std::string path = dir.File("large.mp4");
        // Only the first, large sample is a key frame (firstKey 1), so it is the one
        // ReadFirstFrame must read.
        WriteMp4(path, {Sample(size, 1), Sample(200, 2)}, 1);
        CMp4ReadFile file;
        ASSERT_TRUE(file.Open(path));
        EXPECT_EQ(file.ReadFirstFrame(), size <= CMp4ReadFile::kMaxFrameBytes ? size : 0u);
    }
}

TEST(Mp4ReadFileTest, FilesNotLaidOutAsTheWriterDoesAreRefused)
{
    CTempDir dir;
    const std::string path = dir.File("clip.mp4");
    // Three samples, the first of them a key frame; whenever a case opens, its first frame is
    // sample 0, 100 bytes long.
    WriteMp4(path, Samples(3), 1);
    const Bytes original = ReadBytes(path);
    const auto changed = [&](const char* box, size_t offset, const Bytes& bytes) {
        Bytes file = original;
        // A null box means an offset from the start of the file, as the major-brand case uses with
        // offset 8.
        const size_t at = box == nullptr ? 0 : MoovBox(file, box);
        std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<ptrdiff_t>(at + offset));
        return file;
    };
    const auto configuration = [&](uint8_t length) {
        Bytes file = original;
        ResizeConfiguration(file, length);
        return file;
    };
    const struct Case {
        const char* name;
        Bytes file;
        bool opens;
    } cases[] = {
        {"as written", original, true},
        {"configuration of 203 bytes", configuration(203), true},
        {"configuration of 204 bytes", configuration(204), false},
        {"another major brand", changed(nullptr, 8, {'i', 's', 'o', 'm'}), false},
        {"no chunk offsets", changed("stco", 4, {'s', 't', 'c', 'x'}), false},
        {"movie box longer than the file", changed("moov", 0, {0x7F, 0xFF, 0xFF, 0xFF}), false},
        {"other sample entry", changed("mp4v", 4, {'a', 'v', 'c', '1'}), false},
        {"one-byte descriptor length", changed("esds", 8 + 4 + 26, {0x05, 0x1C}), false},
        {"cut inside the file type", Bytes(original.begin(), original.begin() + 20), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(path, c.file);
        CMp4ReadFile file;
        // Open must match each case's expectation; a configuration of 203 bytes opens and one of
        // 204 is refused.
        EXPECT_EQ(file.Open(path), c.opens);
        if (c.opens) {
            EXPECT_EQ(file.ReadFirstFrame(), Sample(100, 0).size());
        }
    }
    CMp4ReadFile file;
    // A missing file fails Open, and calling ReadFirstFrame after a failed Open is still allowed
    // and returns 0.
    EXPECT_FALSE(file.Open(dir.File("missing.mp4")));
    EXPECT_EQ(file.ReadFirstFrame(), 0u);
}
