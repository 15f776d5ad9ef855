#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Receives what the framed reader finds.
class IFramedMessageSink {
public:
    // A message closed by 0xA1: its command and payload. For the streamed commands (frame
    // data and sequence lists) the payload is what was not handed on already.
    virtual void OnMessage(uint8_t command, const uint8_t* payload, size_t length) = 0;
    // Frame data while it arrives, behind the message's leading zero-terminated text whose
    // first byte is `tag`. Returns how many bytes it took; the rest is offered again with
    // what follows.
    virtual size_t OnFrameData(uint8_t tag, uint8_t* data, size_t length) = 0;
    // One 19-byte entry of a sequence list, as soon as it is in.
    virtual void OnSequenceEntry(const uint8_t* entry) = 0;
    // A message that cannot be held is refused as soon as that is known; the rest of it is
    // skipped without being read. The reader's RefusalText() says why.
    virtual void OnMessageRefused(uint8_t command) = 0;

protected:
    ~IFramedMessageSink() = default;
};

// The recorder side of the framed protocol, byte by byte: 0xA0, a 4-byte big-endian length
// N (the command byte and the payload), the command, the payload, 0xA1. Bytes before 0xA0
// are dropped one by one; a message whose closing byte is not 0xA1 is discarded. Frame data
// (command 181) and sequence lists (183) are handed on while they arrive; every other
// message is kept whole, so one longer than kBufferSize is refused.
//
// Frame data the sink has not taken yet (a picture still arriving) is kept in a buffer that
// starts at kBufferSize and grows for a large picture up to kMaxFrameData; more than that
// untaken refuses the message. A grown buffer shrinks back on Reset.
class CFramedReader {
public:
    static constexpr size_t kBufferSize = 131072;
    static constexpr size_t kMaxFrameData = size_t{8} << 20;
    static constexpr uint8_t kStart = 0xA0;
    static constexpr uint8_t kEnd = 0xA1;
    static constexpr uint8_t kFrameData = 181;
    static constexpr uint8_t kSequenceList = 183;
    static constexpr size_t kSequenceEntrySize = 19;

    explicit CFramedReader(IFramedMessageSink& sink);

    void Reset();
    void Feed(const uint8_t* data, size_t length);

    // Why the last refused message was refused, naming its command and length.
    std::string RefusalText() const;
    // How many bytes the buffer holds room for now.
    size_t Capacity() const { return m_buffer.capacity(); }

private:
    enum class State { Sync, Length, Command, Body, End };

    void BeginMessage(uint8_t command);
    void EndMessage(uint8_t endByte);
    size_t FeedBody(const uint8_t* data, size_t length);
    // How much of the current message the buffer may hold.
    size_t Limit() const;
    void Refuse();
    void HandOnEntries();
    void HandOnFrameData();

    IFramedMessageSink& m_sink;
    State m_state = State::Sync;
    uint8_t m_lengthBytes[4] = {};
    int m_lengthCount = 0;
    uint32_t m_length = 0; // N of the current message
    uint32_t m_left = 0;   // payload bytes still to come
    uint8_t m_command = 0;
    bool m_refused = false;
    size_t m_textEnd = 0; // frame data: where the leading text ends (0: not yet known)
    std::vector<uint8_t> m_buffer;
    uint8_t m_refusedCommand = 0;
    uint32_t m_refusedLength = 0;
    uint32_t m_resets = 0; // counts Reset calls, so that a reset from a sink call shows
};
