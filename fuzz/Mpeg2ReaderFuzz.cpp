// Walks arbitrary bytes as an MPEG-2 program or transport stream in two ways: with the
// packet steps directly on the input in memory, and as a file. The steps must keep every
// packet and payload inside the bytes they were given and make progress; the file walk reads
// the whole input into its buffer at once, so it must hand on exactly the payloads the steps
// found, then those of the short packets it takes at the end of the file.
#include "export/Mpeg2FileParser.h"
#include "export/StreamType.h"
#include "fuzz/ReaderFuzz.h"

#include <cstddef>
#include <cstdint>

namespace {

using namespace ReaderFuzz;
using XPegVideoFile::CMpeg2FileParser;

// The packet steps over the input as the reader applies them to a buffer it has read (more
// data may follow). Returns where the payloads are; `used` is set to the bytes taken before
// the data ran short.
PayloadPlaces StepThrough(const uint8_t* data, size_t size, size_t& used)
{
    CMpeg2FileParser steps(nullptr);
    PayloadPlaces places;
    size_t offset = 0;
    while (offset < size) {
        const size_t length = size - offset;
        CMpeg2FileParser::Packet packet;
        const CMpeg2FileParser::Found found = steps.FindPacket(data + offset, length, packet);
        if (packet.used > length)
            Fail("packet step took more bytes than it was given");
        if (found == CMpeg2FileParser::kNeedMore) {
            offset += packet.used;
            break;
        }
        if (packet.used == 0)
            Fail("packet step took nothing: the walk would not move on");
        if (found == CMpeg2FileParser::kPayload) {
            if (packet.payloadStart > packet.payloadEnd || packet.payloadEnd > packet.used)
                Fail("payload outside the bytes the packet step took");
            places.emplace_back(offset + packet.payloadStart, packet.payloadEnd - packet.payloadStart);
        }
        offset += packet.used;
    }
    used = offset;
    return places;
}

class CMpeg2Sink : public CCheckingSink {
public:
    CMpeg2Sink(const uint8_t* input, size_t size, const PayloadPlaces& stepped, size_t steppedUsed)
        : CCheckingSink(XPegVideoFile::kStreamMpeg2, input, size), m_stepped(stepped), m_steppedUsed(steppedUsed)
    {
    }

    void BeginWalk() override
    {
        CCheckingSink::BeginWalk();
        m_index = 0;
        m_next = m_steppedUsed;
    }

private:
    size_t Locate(const uint8_t* data, uint32_t size, uint64_t, uint64_t) override
    {
        if (m_index < m_stepped.size()) {
            const auto [at, length] = m_stepped[m_index++];
            if (size != length || !MatchesAt(at, data, size))
                Fail("file walk payload differs from what the packet steps found");
            return at;
        }
        // The packets at the end of the file, behind what the steps took.
        const size_t at = FindFrom(m_next, data, size);
        if (at == SIZE_MAX)
            Fail("payload at the end of the file is not input behind the previous payload");
        m_next = at + size;
        return at;
    }

    const PayloadPlaces& m_stepped;
    const size_t m_steppedUsed;
    size_t m_index = 0;
    size_t m_next = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > kMaxInput)
        return 0;
    size_t steppedUsed = 0;
    const PayloadPlaces stepped = StepThrough(data, size, steppedUsed);

    static CInputFile file;
    file.Write(data, size);
    CMpeg2Sink sink(data, size, stepped, steppedUsed);
    CMpeg2FileParser parser(&sink);
    const WalkResult walk = WalkTwice(parser, sink, file.Path());
    // Nothing is refused: what cannot be understood is stepped over to the end of the file.
    if (!walk.opened || !walk.parsed)
        Fail("MPEG-2 file not opened or not walked to its end");
    if (walk.places.size() < stepped.size())
        Fail("file walk handed on fewer payloads than the packet steps found");
    return 0;
}
