// Feeds arbitrary bytes to the framed protocol's receive state machine in pieces of
// varying sizes. The sink reads every byte it is handed, so that anything outside the
// buffer shows, takes frame data in varying amounts as the AVI writer would, and now and
// then resets the reader from inside a call, as a client starting a new session does.
#include "sequences/protocol/FramedReader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace {

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "framed reader check failed: %s\n", what);
    __builtin_trap();
}

class CTouchingSink final : public IFramedMessageSink {
public:
    void OnMessage(uint8_t command, const uint8_t* payload, size_t length) override
    {
        const bool streamed = command == CFramedReader::kFrameData || command == CFramedReader::kSequenceList;
        if (length > (streamed ? CFramedReader::kMaxFrameData : CFramedReader::kBufferSize))
            Fail("a message longer than its limit");
        Touch(payload, length, command);
    }
    size_t OnFrameData(uint8_t tag, uint8_t* data, size_t length) override
    {
        if (length > CFramedReader::kMaxFrameData)
            Fail("frame data past the limit");
        Touch(data, length, tag);
        if (length > 0)
            data[0] ^= 1; // the AVI writer writes into the frame
        if (tag == 0x7F)
            reader->Reset();
        return tag % 3 == 0 ? 0 : length / (1 + tag % 5);
    }
    void OnSequenceEntry(const uint8_t* entry) override
    {
        Touch(entry, 19, 0);
        if (entry[0] == 0x7F)
            reader->Reset();
    }
    void OnMessageRefused(uint8_t command) override
    {
        if (reader->RefusalText().empty())
            Fail("a refusal without its text");
        m_sum += command;
    }

    CFramedReader* reader = nullptr;

private:
    void Touch(const uint8_t* data, size_t length, unsigned salt)
    {
        for (size_t i = 0; i < length; ++i)
            m_sum += data[i] ^ salt;
    }
    unsigned m_sum = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CTouchingSink sink;
    CFramedReader reader(sink);
    sink.reader = &reader;
    const size_t piece = size > 0 ? 1 + data[0] % 61 : 1;
    for (size_t at = 0; at < size; at += piece) {
        reader.Feed(data + at, std::min(piece, size - at));
        if (reader.Capacity() > CFramedReader::kMaxFrameData)
            Fail("buffer past the limit");
    }
    reader.Reset();
    if (reader.Capacity() != CFramedReader::kBufferSize)
        Fail("reset keeps a grown buffer");
    return 0;
}
