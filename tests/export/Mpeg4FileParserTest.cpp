/*
 * Checks the MPEG-4 file parser on MP4 files that the test writer makes from a freshly encoded
 * stream, and on byte-patched copies of them. SetUp encodes six 64x48 pictures into cam.mp4. Walk
 * opens a file, parses it and returns what reached a CPayloadRecorder sink, and Rewrite writes
 * patched bytes to case.mp4. The cases cover the samples and times handed on, the header and table
 * checks that refuse a file, the 64-bit mdat size, constant sample sizes and oversized samples.
 */
#include "export/Mpeg4FileParser.h"

#include "platform/ByteOrder.h"
#include "tests/export/ExportFixtures.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <numeric>

using namespace XPegVideoFile;

namespace {


// A coded picture as the MP4 writer stores it: from its VOP start code on.
Bytes FromVop(const Bytes& packet)
{
    const uint8_t vop[] = {0, 0, 1, 0xB6};
    // A stored sample holds only the part from the VOP start code on, so the expected data is cut
    // there; a packet without that code gives an empty result.
    return Bytes(std::search(packet.begin(), packet.end(), vop, vop + 4), packet.end());
}

} // namespace

class Mpeg4FileParserTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_stream = EncodeTestMpeg4(64, 48, 6);
        WriteTestMp4(m_path, m_stream);
    }
    CPayloadRecorder Walk(const std::string& path, bool parses = true)
    {
        CPayloadRecorder sink;
        CMpeg4FileParser parser(&sink);
        EXPECT_TRUE(parser.Open(path));
        EXPECT_EQ(parser.Parse(), parses);
        return sink;
    }
    std::string Rewrite(const Bytes& bytes)
    {
        const std::string path = m_dir.File("case.mp4");
        WriteBytes(path, bytes);
        return path;
    }

    CTempDir m_dir;
    // Initialised from m_dir, which must stay declared above it so that it is built first.
    std::string m_path = m_dir.File("cam.mp4");
    Mpeg4Stream m_stream;
};

TEST_F(Mpeg4FileParserTest, WalksTheWriterSamplesWithTheirTimes)
{
    CPayloadRecorder sink;
    CMpeg4FileParser parser(&sink);
    // Lets the recorder reach the parser while payloads arrive; sink.progress below holds one
    // value per payload.
    sink.reader = &parser;
    ASSERT_TRUE(parser.Open(m_path));
    EXPECT_EQ(Bytes(parser.Configuration(), parser.Configuration() + parser.ConfigurationLength()),
              m_stream.configuration);
    EXPECT_EQ(parser.SampleCount(), 6u);
    // 0 means sizes come from the per-sample table rather than from one constant size.
    EXPECT_EQ(parser.ConstantSampleSize(), 0u);
    ASSERT_TRUE(parser.Parse());
    ASSERT_EQ(sink.payloads.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(sink.payloads[i].data, FromVop(m_stream.packets[i])) << i;
        EXPECT_EQ(sink.payloads[i].type, 1);
        EXPECT_EQ(sink.payloads[i].pts, 3600 * (i + 1)) << "each sample's delta is added before it goes out";
        EXPECT_EQ(sink.payloads[i].dts, sink.payloads[i].pts);
    }
    EXPECT_EQ(sink.ends, (std::vector<std::pair<int, bool>>{{1, false}}));
    // Progress is the share of "mdat" read, the sample just handed on included.
    size_t read = 0;
    // The total of the handed-on sample sizes is the divisor of the expected progress: samples of
    // 400, 100 and 500 bytes would give 40, 50 and 100.
    const size_t mdat = std::accumulate(sink.payloads.begin(), sink.payloads.end(), size_t{0},
                                        [](size_t sum, const auto& p) { return sum + p.data.size(); });
    for (size_t i = 0; i < 6; ++i) {
        read += sink.payloads[i].data.size();
        EXPECT_FLOAT_EQ(sink.progress[i], static_cast<float>(100.0 * read / mdat)) << i;
    }
    EXPECT_EQ(parser.GetProgress(), 100.0f);
}

TEST_F(Mpeg4FileParserTest, HeaderRefusals)
{
    const Bytes good = ReadBytes(m_path);
    const size_t esds = BoxAt(good, "esds");
    struct Case {
        const char* name;
        size_t offset;
        Bytes bytes;
    };
    // The offsets follow the writer's layout. The ftyp box fills bytes 0–23, with its size's low
    // byte at 3, the major brand at 8 and a compatible brand at 20. The mdat header follows, with
    // its size at 24 and its type at 28. Each case patches one spot, and Open must refuse the file
    // and leave it unopened.
    const Case cases[] = {
        {"ftyp of another size", 3, {28}},
        {"another major brand", 8, {'i', 's', 'o', 'm'}},
        {"other compatible brands", 20, {'a', 'v', 'c', '1'}},
        {"second box not mdat", 28, {'f', 'r', 'e', 'e'}},
        {"mdat longer than the file", 24, {0x7F, 0, 0, 0}},
        {"sample entry not mp4v", BoxAt(good, "mp4v") + 4, {'a', 'v', 'c', '1'}},
        {"descriptor not in the four-byte form", esds + 12 + 26, {0x05, 0x17}},
        {"configuration longer than 123 bytes", esds + 12 + 30, {124}},
        {"box size below 8", BoxAt(good, "trak"), {0, 0, 0, 4}},
    };
    for (const Case& c : cases) {
        Bytes mp4 = good;
        std::copy(c.bytes.begin(), c.bytes.end(), mp4.begin() + static_cast<ptrdiff_t>(c.offset));
        CMpeg4FileParser parser(nullptr);
        EXPECT_FALSE(parser.Open(Rewrite(mp4))) << c.name;
        EXPECT_FALSE(parser.IsOpened()) << c.name;
    }
}

TEST_F(Mpeg4FileParserTest, ConstantSampleSizeReadsNoTable)
{
    // The writer's size table is left in place but the constant size says 100: every
    // sample is 100 bytes, read back to back.
    Bytes mp4 = ReadBytes(m_path);
    const size_t stsz = BoxAt(mp4, "stsz");
    // Bytes 12 and 16 of the stsz box hold the constant size and the sample count.
    PutBe32(&mp4[stsz + 12], 100);
    PutBe32(&mp4[stsz + 16], 2);
    // stts keeps its 6 samples; only as many as fit the mdat go out before the walk fails.
    const CPayloadRecorder sink = Walk(Rewrite(mp4), GetBe32(&mp4[24]) - 8 >= 600);
    ASSERT_GE(sink.payloads.size(), 2u);
    // The mdat data begins at 32, after the 24-byte ftyp box and the 8-byte mdat header.
    EXPECT_EQ(sink.payloads[0].data, Bytes(mp4.begin() + 32, mp4.begin() + 132));
    EXPECT_EQ(sink.payloads[1].data, Bytes(mp4.begin() + 132, mp4.begin() + 232));
}

TEST_F(Mpeg4FileParserTest, SixtyFourBitMdatSize)
{
    Bytes mp4 = ReadBytes(m_path);
    const uint32_t size = GetBe32(&mp4[24]);
    // A size field of 1 says a 64-bit size follows the type. That size is the old size plus 8,
    // because the header grows from 8 to 16 bytes: an mdat of 5000 bytes would state 5008.
    Bytes large = {0, 0, 0, 1, 'm', 'd', 'a', 't', 0, 0, 0, 0, 0, 0, 0, 0};
    PutBe64(&large[8], uint64_t{size} + 8);
    mp4.erase(mp4.begin() + 24, mp4.begin() + 32);
    mp4.insert(mp4.begin() + 24, large.begin(), large.end());
    const CPayloadRecorder sink = Walk(Rewrite(mp4));
    ASSERT_EQ(sink.payloads.size(), 6u);
    EXPECT_EQ(sink.payloads[5].data, FromVop(m_stream.packets[5]));
}

TEST_F(Mpeg4FileParserTest, SampleLargerThanTheBufferIsPassedOver)
{
    Mpeg4Stream stream = m_stream;
    Bytes huge = {0, 0, 1, 0xB6};
    // A VOP start code followed by 3 MiB of filler, inserted as the third sample and marked as not
    // a key picture.
    huge.resize(3 * 1024 * 1024, 0x5A);
    stream.packets.insert(stream.packets.begin() + 2, huge);
    stream.keys.insert(stream.keys.begin() + 2, false);
    WriteTestMp4(m_path, stream);
    const CPayloadRecorder sink = Walk(m_path);
    ASSERT_EQ(sink.payloads.size(), 6u);
    EXPECT_EQ(sink.payloads[2].data, FromVop(m_stream.packets[2]));
    // The original third sample is now the fourth in the file, so its pts is 4 × 3600 rather than
    // 3 × 3600.
    EXPECT_EQ(sink.payloads[2].pts, 4u * 3600) << "the time still moves on over the skipped sample";
}

// Tables are read only as far as their boxes and the file reach: a count beyond that
// refuses the file before anything of that size is allocated.
TEST_F(Mpeg4FileParserTest, TablesLargerThanTheirBoxesAreRefused)
{
    const Bytes good = ReadBytes(m_path);
    const struct {
        const char* box;
        size_t countAt;
        uint32_t count;
        uint32_t boxSize; // 0: as written
    } cases[] = {{"stsz", 16, 0x40000000, 0}, {"stsz", 16, 7, 0},           {"stts", 12, 0x20000000, 0},
                 {"stts", 12, 2, 0},          {"stsz", 16, 0x1000000, 0x7FFFFFFF}};
    for (const auto& c : cases) {
        Bytes mp4 = good;
        const size_t at = BoxAt(mp4, c.box);
        PutBe32(&mp4[at + c.countAt], c.count);
        if (c.boxSize != 0)
            PutBe32(&mp4[at], c.boxSize); // a box claiming far more than the file holds
        // Open still succeeds; Parse fails and nothing is handed on.
        const CPayloadRecorder sink = Walk(Rewrite(mp4), false);
        EXPECT_TRUE(sink.payloads.empty()) << c.box << " " << c.count;
    }
}
