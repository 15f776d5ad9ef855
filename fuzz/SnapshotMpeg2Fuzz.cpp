// Walks each input as an MPEG-2 program or transport stream buffer. libmpeg2 itself is not
// fuzzed here (it crashes on some damaged streams, in its own code): every piece of video the
// walk would feed it must lie within the input instead, and is read whole.
#include "snapshot/MPEG2Frame.h"

#include <cstdlib>

namespace {

class CWalkOnly : public CMPEG2Frame {
public:
    const uint8_t* begin = nullptr;
    const uint8_t* end = nullptr;

protected:
    Outcome Feed(const uint8_t* piece, size_t length) override
    {
        static const uint8_t kSequenceEnd[] = {0x00, 0x00, 0x01, 0xB7};
        const bool inInput = piece >= begin && piece <= end && length <= static_cast<size_t>(end - piece);
        if (!inInput && piece != kSequenceEnd && length != sizeof kSequenceEnd)
            std::abort();
        volatile uint8_t sum = 0;
        for (size_t i = 0; i < length; ++i)
            sum = static_cast<uint8_t>(sum + piece[i]);
        return Outcome::kGoOn;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CWalkOnly walker;
    walker.begin = data;
    walker.end = data + size;
    CSnapshotPicture picture;
    if (walker.Decode(data, size, picture) != -1)
        std::abort(); // nothing was decoded, so no picture may come out
    return 0;
}
