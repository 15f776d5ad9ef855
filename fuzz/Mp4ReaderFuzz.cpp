// Walks arbitrary bytes as an MP4 file. The samples lie back to back in "mdat": every payload
// must be the input bytes behind the previous one (the first at the start of the "mdat"
// data), inside "mdat", followed by zero padding, with times that do not go back.
#include "export/Mpeg4FileParser.h"
#include "export/StreamType.h"
#include "fuzz/ReaderFuzz.h"
#include "platform/ByteOrder.h"

#include <cstddef>
#include <cstdint>

namespace {

using namespace ReaderFuzz;

// "mdat" follows the 24-byte "ftyp".
constexpr size_t kMdatAt = 24;

class CMp4Sink : public CCheckingSink {
public:
    CMp4Sink(const uint8_t* input, size_t size) : CCheckingSink(XPegVideoFile::kStreamMpeg4, input, size)
    {
        // Only needed when the reader took the header, which then holds these fields.
        if (size < kMdatAt + 8)
            return;
        const uint32_t size32 = GetBe32(input + kMdatAt);
        if (size32 == 1 && size < kMdatAt + 16)
            return;
        m_dataStart = kMdatAt + (size32 == 1 ? 16 : 8);
        const uint64_t boxSize = size32 == 1 ? GetBe64(input + kMdatAt + 8) : size32;
        m_dataEnd = boxSize > size - kMdatAt ? size : kMdatAt + static_cast<size_t>(boxSize);
    }

    void BeginWalk() override
    {
        CCheckingSink::BeginWalk();
        m_next = m_dataStart;
        m_lastTime = 0;
    }

private:
    size_t Locate(const uint8_t* data, uint32_t size, uint64_t pts, uint64_t dts) override
    {
        if (m_next > m_dataEnd || size > m_dataEnd - m_next)
            Fail("MP4 sample runs past mdat");
        if (!MatchesAt(m_next, data, size))
            Fail("MP4 sample is not the mdat bytes behind the previous sample");
        if (!PaddedWithZeros(data, size))
            Fail("MP4 sample without zero padding");
        if (pts != dts || pts < m_lastTime)
            Fail("MP4 sample times differ or go back");
        m_lastTime = pts;
        const size_t at = m_next;
        m_next += size;
        return at;
    }

    size_t m_dataStart = 0;
    size_t m_dataEnd = 0;
    size_t m_next = 0;
    uint64_t m_lastTime = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > kMaxInput)
        return 0;
    WalkInput<XPegVideoFile::CMpeg4FileParser, CMp4Sink>(data, size, [](const auto& parser, const WalkResult& walk) {
        if (walk.opened && parser.ConfigurationLength() > XPegVideoFile::CMpeg4FileParser::kMaxConfiguration)
            Fail("MP4 decoder configuration longer than its limit");
    });
    return 0;
}
