// Feeds arbitrary bytes to the download reply parser (head lines, then frames or a JPEG
// body), in receives of varying sizes as they might arrive from the network. Every byte
// handed on is read, so that a payload reaching past the buffer shows; what the parser
// promises about its limits is checked on every input.
#include "sequences/download/DownloadStream.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "download stream check failed: %s\n", what);
    __builtin_trap();
}

class CTouchingSink final : public IDownloadStreamSink {
public:
    bool OnHead(const DownloadHead& head) override
    {
        Touch(head.configuration.data(), head.configurationLength);
        return true;
    }
    bool OnFrame(uint32_t, uint32_t, const uint8_t* payload, uint32_t length) override
    {
        if (length + CDownloadStream::kFrameHeaderSize > CDownloadStream::kMaxFrameSize)
            Fail("a frame past the limit was handed on");
        Touch(payload, length);
        return true;
    }
    bool OnJpegBytes(const uint8_t* data, size_t length, bool) override
    {
        Touch(data, length);
        return true;
    }
    void OnStreamError(int result) override
    {
        if (result == 0)
            Fail("an error with result 0");
        ++errors;
    }

    int errors = 0;

private:
    void Touch(const uint8_t* data, size_t length)
    {
        for (size_t i = 0; i < length; ++i)
            m_sum += data[i];
    }
    unsigned m_sum = 0;
};

void CheckLimits(const CDownloadStream& stream)
{
    if (stream.Capacity() < CDownloadStream::kBufferSize || stream.Capacity() > CDownloadStream::kMaxFrameSize)
        Fail("buffer outside its bounds");
    if (stream.ReceiveRoom() > stream.Capacity())
        Fail("room past the buffer");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CTouchingSink sink;
    CDownloadStream stream(sink);
    size_t at = 0;
    // The first byte sets the receive size pattern.
    const size_t step = size > 0 ? 1 + data[0] % 97 : 1;
    for (int round = 0; at < size && !stream.Ended() && round < 1000000; ++round) {
        const size_t room = stream.ReceiveRoom();
        if (room == 0) {
            stream.Received(0);
            break;
        }
        const size_t take = std::min({room, size - at, step * (1 + round % 7)});
        std::memcpy(stream.ReceiveArea(), data + at, take);
        stream.Received(take);
        at += take;
        CheckLimits(stream);
    }
    if (sink.errors > 1)
        Fail("more than one error");
    if ((sink.errors == 1) != !stream.ErrorText().empty())
        Fail("an error without its text, or a text without an error");
    if (stream.Ended() && stream.Capacity() != CDownloadStream::kBufferSize)
        Fail("an ended stream keeps a grown buffer");
    stream.Reset();
    if (stream.Capacity() != CDownloadStream::kBufferSize || !stream.ErrorText().empty())
        Fail("reset keeps what the last stream left");
    return 0;
}
