// Walks arbitrary bytes as a Motion-JPEG AVI file. Every payload must be the data of the
// "00db" chunk behind the previous one (and its pad byte when its size is odd; chunks too
// large for the buffer are not read, so the next chunk id is looked for right behind their
// size), followed by zero padding.
#include "export/AviFileParser.h"
#include "export/StreamType.h"
#include "fuzz/ReaderFuzz.h"
#include "platform/ByteOrder.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

using namespace ReaderFuzz;

// The first chunk header: behind "RIFF" size "AVI ", the header block and "LIST" size "movi".
constexpr size_t kFirstChunk = 12 + XPegVideoFile::CAviFileParser::kHeaderBlockSize + 12;

class CAviSink : public CCheckingSink {
public:
    CAviSink(const uint8_t* input, size_t size) : CCheckingSink(XPegVideoFile::kStreamJpeg, input, size) {}

    void BeginWalk() override
    {
        CCheckingSink::BeginWalk();
        m_next = kFirstChunk;
    }

private:
    bool IsChunkHeader(size_t at) const
    {
        return at <= m_size && m_size - at >= 8 && std::memcmp(m_input + at, "00db", 4) == 0;
    }

    size_t Locate(const uint8_t* data, uint32_t size, uint64_t, uint64_t) override
    {
        size_t at = m_next;
        while (IsChunkHeader(at) && GetLe32(m_input + at + 4) > kPayloadBufferSize)
            at += 8;
        if (!IsChunkHeader(at) || GetLe32(m_input + at + 4) != size)
            Fail("AVI payload without its chunk header");
        if (!MatchesAt(at + 8, data, size))
            Fail("AVI payload is not the chunk data");
        if (!PaddedWithZeros(data, size))
            Fail("AVI payload without zero padding");
        m_next = at + 8 + size + size % 2; // an odd chunk is followed by its pad byte
        return at + 8;
    }

    size_t m_next = kFirstChunk;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > kMaxInput)
        return 0;
    WalkInput<XPegVideoFile::CAviFileParser, CAviSink>(data, size, [](const auto& parser, const WalkResult& walk) {
        if (!walk.opened)
            return;
        if (parser.TotalFrames() == 0 || (parser.StreamKind() != 1 && parser.StreamKind() != 2))
            Fail("AVI header taken with no frames or an unknown stream kind");
        // The text is UTF-8 of at most that many bytes of the segment: one character each.
        size_t characters = 0;
        for (const char c : parser.FrameText())
            characters += (static_cast<uint8_t>(c) & 0xC0) != 0x80;
        if (characters > XPegVideoFile::CAviFileParser::kMaxFrameText)
            Fail("AVI frame text longer than its limit");
    });
    return 0;
}
