/*
 * Tests drive CAviFileParser over a small AVI that WriteTestAvi writes for each test. Open checks
 * the header and exposes its fields; Parse then walks the movie chunks and hands each payload to a
 * CPayloadRecorder sink, which keeps the payloads, the end notifications and the progress values.
 * Most tests patch bytes of the good file (header fields, a chunk id, a chunk size, a truncation)
 * and check how far the walk gets and whether the end notification still comes. Chunk positions
 * come from ChunkOffset, which follows each chunk's size field from the first chunk header. The
 * abort test shows that the abort flag lasts from a walk until the next Open.
 */
#include "export/AviFileParser.h"

#include "platform/ByteOrder.h"
#include "tests/export/ExportFixtures.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace XPegVideoFile;

namespace {



// File offset of chunk `index` (the first chunk header is at 240).
size_t ChunkOffset(const Bytes& avi, int index)
{
    // Each chunk takes 8 header bytes (its id, then a little-endian size at +4) plus its data, so
    // index 2 sits at 240 + (8 + size0) + (8 + size1). No pad byte is added here, so offsets past
    // an odd-sized chunk would come out one byte short.
    size_t at = 240;
    for (int i = 0; i < index; ++i)
        at += 8 + GetLe32(&avi[at + 4]);
    return at;
}

} // namespace

class AviFileParserTest : public ::testing::Test {
protected:
    // Later expectations show the frames taking the two texts in turn: with five frames the last
    // one shows the first text, and with two frames the last one shows the second.
    void SetUp() override { WriteTestAvi(m_path, 64, 48, 5, {"Entrada", "Puerta trasera norte del edificio"}); }

    CTempDir m_dir;
    // Members are initialised in declaration order, so m_dir already exists when File builds the
    // path from it.
    std::string m_path = m_dir.File("cam.avi");
    // The sink keeps every payload, end notification and progress value the parser sends, so tests
    // can compare them afterwards.
    CPayloadRecorder m_sink;
};

TEST_F(AviFileParserTest, WalksEveryFrameAndStopsAtTheIndex)
{
    const Bytes avi = ReadBytes(m_path);
    CAviFileParser parser(&m_sink);
    m_sink.reader = &parser;
    EXPECT_EQ(parser.GetProgress(), 100.0f) << "no file: size 0";
    ASSERT_TRUE(parser.Open(m_path));
    EXPECT_EQ(parser.StreamKind(), 2);
    EXPECT_EQ(parser.TotalFrames(), 5u);
    // Both header values are read from the written file itself (the one at file offset 132 divided
    // by the one at 128), so the check follows whatever rate the fixture wrote.
    EXPECT_FLOAT_EQ(parser.FrameRate(), static_cast<float>(GetLe32(&avi[12 + 120])) / GetLe32(&avi[12 + 116]));
    EXPECT_GT(parser.FrameRate(), 1.0f);
    // A second Open on a parser that is already open is refused and leaves the first one in place.
    EXPECT_FALSE(parser.Open(m_path)) << "already open";
    ASSERT_TRUE(parser.Parse());
    ASSERT_EQ(m_sink.payloads.size(), 5u) << "the idx1 chunk behind the frames ends the walk";
    for (int i = 0; i < 5; ++i) {
        const size_t at = ChunkOffset(avi, i);
        // The expected payload is the chunk's data without its 8-byte header, cut to the length
        // its size field gives.
        const Bytes chunk(avi.begin() + static_cast<ptrdiff_t>(at + 8),
                          avi.begin() + static_cast<ptrdiff_t>(at + 8 + GetLe32(&avi[at + 4])));
        EXPECT_EQ(m_sink.payloads[static_cast<size_t>(i)].data, chunk) << i;
        EXPECT_EQ(m_sink.payloads[static_cast<size_t>(i)].type, 2);
    }
    // Exactly one end notification: stream kind 2, and false because the walk was not aborted (the
    // abort test expects true).
    EXPECT_EQ(m_sink.ends, (std::vector<std::pair<int, bool>>{{2, false}}));
    // Progress is sent before each chunk as chunk index over total times 100, so chunk 3 of 5
    // gives 60; 100 is never sent through the sink, yet GetProgress reports it once the walk is
    // done.
    EXPECT_EQ(m_sink.progress, (std::vector<float>{0, 20, 40, 60, 80})) << "chunk index of the total";
    EXPECT_EQ(parser.GetProgress(), 100.0f);
    // The last frame's text, cut at 24 characters.
    EXPECT_EQ(parser.FrameText(), "Entrada");
    EXPECT_TRUE(parser.Close());
}

TEST_F(AviFileParserTest, FrameTextIsCutAt24Characters)
{
    // With two frames the last one carries the second, 33-character text; its first 24 characters
    // end exactly after "del".
    WriteTestAvi(m_path, 64, 48, 2, {"Entrada", "Puerta trasera norte del edificio"});
    CAviFileParser parser(&m_sink);
    ASSERT_TRUE(parser.Open(m_path));
    ASSERT_TRUE(parser.Parse());
    EXPECT_EQ(parser.FrameText(), "Puerta trasera norte del");
}

TEST_F(AviFileParserTest, HeaderRefusals)
{
    const Bytes good = ReadBytes(m_path);
    struct Case {
        const char* name;
        size_t offset;
        Bytes bytes;
        bool opens;
    };
    const Case cases[] = {
        {"not RIFF", 0, {'R', 'I', 'F', 'X'}, false},
        {"not AVI", 8, {'W', 'A', 'V', 'E'}, false},
        {"no frames", 12 + 36, {0, 0, 0, 0}, false},
        {"another handler", 12 + 100, {'H', '2', '6', '4'}, false},
        {"DIVX handler", 12 + 100, {'D', 'I', 'V', 'X'}, true},
    };
    for (const Case& c : cases) {
        Bytes avi = good;
        // Each case copies the good file and overwrites a few bytes: the RIFF and AVI tags, a
        // count at offset 48 that is zeroed, or the four-character handler code at offset 112,
        // where one other code is still accepted and another is refused.
        std::copy(c.bytes.begin(), c.bytes.end(), avi.begin() + static_cast<ptrdiff_t>(c.offset));
        // Every case reuses the same path with a fresh parser, so no case depends on the state a
        // previous one left.
        const std::string path = m_dir.File("case.avi");
        WriteBytes(path, avi);
        CAviFileParser parser(&m_sink);
        EXPECT_EQ(parser.Open(path), c.opens) << c.name;
        EXPECT_EQ(parser.IsOpened(), c.opens) << c.name;
    }
    // A file of only 100 bytes cannot hold the header the parser reads, so Open must fail instead
    // of reading past the end.
    WriteBytes(m_dir.File("short.avi"), Bytes(good.begin(), good.begin() + 100));
    CAviFileParser parser(&m_sink);
    EXPECT_FALSE(parser.Open(m_dir.File("short.avi")));
    EXPECT_FALSE(parser.Open(m_dir.File("missing.avi")));
}

TEST_F(AviFileParserTest, DivxFileStillHandsOnJpegChunks)
{
    Bytes avi = ReadBytes(m_path);
    // With the other accepted handler code the stream kind reads 1, yet every chunk still goes to
    // the sink as type 2.
    std::copy_n("DIVX", 4, avi.begin() + 12 + 100);
    WriteBytes(m_path, avi);
    CAviFileParser parser(&m_sink);
    ASSERT_TRUE(parser.Open(m_path));
    EXPECT_EQ(parser.StreamKind(), 1);
    ASSERT_TRUE(parser.Parse());
    EXPECT_EQ(m_sink.payloads.size(), 5u);
    EXPECT_EQ(m_sink.payloads[0].type, 2);
}

TEST_F(AviFileParserTest, WalkEndsAtTheFirstOtherChunk)
{
    // Frame 2 becomes an audio chunk: the walk stops there, quietly.
    Bytes avi = ReadBytes(m_path);
    // Renaming chunk 2 ends the walk after two payloads, but it still counts as a normal end:
    // Parse returns true and the end notification comes.
    std::copy_n("01wb", 4, avi.begin() + static_cast<ptrdiff_t>(ChunkOffset(avi, 2)));
    WriteBytes(m_path, avi);
    CAviFileParser parser(&m_sink);
    ASSERT_TRUE(parser.Open(m_path));
    EXPECT_TRUE(parser.Parse());
    EXPECT_EQ(m_sink.payloads.size(), 2u);
    EXPECT_EQ(m_sink.ends.size(), 1u);
}

TEST_F(AviFileParserTest, OddChunkIsFollowedByItsPadByte)
{
    // Chunk 1 a byte shorter than the room it takes: the byte behind it is a RIFF pad byte.
    Bytes avi = ReadBytes(m_path);
    const size_t at = ChunkOffset(avi, 1);
    // An odd size means one pad byte follows the data. The parser must step over it to find chunk
    // 2's header where it already was, or the walk would stop early.
    PutLe32(&avi[at + 4], GetLe32(&avi[at + 4]) - 1);
    WriteBytes(m_path, avi);
    CAviFileParser parser(&m_sink);
    ASSERT_TRUE(parser.Open(m_path));
    EXPECT_TRUE(parser.Parse());
    ASSERT_EQ(m_sink.payloads.size(), 5u);
    EXPECT_EQ(m_sink.payloads[1].data.size() % 2, 1u);
}

TEST_F(AviFileParserTest, OversizedChunkIsNotHandedOnNorSteppedOver)
{
    // Chunk 1 claims 3 MiB: nothing of it is read, and the next id read (inside its data)
    // is not "00db", so the walk ends.
    Bytes avi = ReadBytes(m_path);
    // Parse still returns true here: a size too large is treated as the end of the frames, not as
    // a read error.
    PutLe32(&avi[ChunkOffset(avi, 1) + 4], 3u * 1024 * 1024);
    WriteBytes(m_path, avi);
    CAviFileParser parser(&m_sink);
    ASSERT_TRUE(parser.Open(m_path));
    EXPECT_TRUE(parser.Parse());
    EXPECT_EQ(m_sink.payloads.size(), 1u);
}

TEST_F(AviFileParserTest, TruncatedFileEndsWithoutEndNotification)
{
    Bytes avi = ReadBytes(m_path);
    // Running out of file inside a chunk id is a failure: Parse returns false, the three whole
    // chunks have already gone out, and no end notification is sent.
    avi.resize(ChunkOffset(avi, 3) + 2); // cut inside the id of chunk 3
    WriteBytes(m_path, avi);
    CAviFileParser parser(&m_sink);
    ASSERT_TRUE(parser.Open(m_path));
    EXPECT_FALSE(parser.Parse());
    EXPECT_EQ(m_sink.payloads.size(), 3u);
    EXPECT_TRUE(m_sink.ends.empty());
}

namespace {

int AbortAfterTwoCalls(void* context)
{
    // Counts its calls through the context pointer and returns nonzero from the third call on; the
    // test expects that third call to stop the walk after two payloads.
    return ++*static_cast<int*>(context) > 2 ? 1 : 0;
}

} // namespace

TEST_F(AviFileParserTest, AbortCallbackEndsTheWalk)
{
    CAviFileParser parser(&m_sink);
    int calls = 0;
    // SetAbortCallback is expected to return the function it was just given.
    EXPECT_EQ(parser.SetAbortCallback(AbortAfterTwoCalls, &calls), &AbortAfterTwoCalls);
    ASSERT_TRUE(parser.Open(m_path));
    EXPECT_TRUE(parser.Parse());
    EXPECT_EQ(m_sink.payloads.size(), 2u);
    EXPECT_EQ(m_sink.ends, (std::vector<std::pair<int, bool>>{{2, true}}));
    EXPECT_TRUE(parser.IsAborted()) << "the flag stays until the next Open";
    ASSERT_TRUE(parser.Close());
    // A counter far below 2 keeps the callback from asking for an abort again, so the reopened
    // parser's false flag comes from Open resetting it and not from the callback.
    calls = -100;
    ASSERT_TRUE(parser.Open(m_path));
    EXPECT_FALSE(parser.IsAborted());
}
