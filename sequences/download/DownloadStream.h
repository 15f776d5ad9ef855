#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// What the reply head of a recorder's download said.
struct DownloadHead {
    enum class Format { MpegPs = 0, Other = 1, Mpeg4 = 2, MpegTs = 3, Jpeg = 4 };
    static constexpr size_t kMaxConfiguration = 123;

    Format format = Format::Other;
    std::string contentType;
    std::string info;
    bool hasContentLength = false;
    uint64_t contentLength = 0;
    // The decoder configuration the "Info:" line carried in hexadecimal.
    std::array<uint8_t, kMaxConfiguration> configuration{};
    size_t configurationLength = 0;
};

// Receives what the parser finds. Each call returns false when the transfer ended there
// (the parser then stops).
class IDownloadStreamSink {
public:
    virtual bool OnHead(const DownloadHead& head) = 0;
    virtual bool OnFrame(uint32_t kindWord, uint32_t timestamp, const uint8_t* payload, uint32_t length) = 0;
    // Bytes of a JPEG body; `complete` when the announced length is reached.
    virtual bool OnJpegBytes(const uint8_t* data, size_t length, bool complete) = 0;
    // The stream cannot go on: a positive "Error-code:", or -1 for bad data. The parser's
    // ErrorText() says why.
    virtual void OnStreamError(int result) = 0;

protected:
    ~IDownloadStreamSink() = default;
};

// Splits a download reply as it arrives: the head lines ("Error-code:", "Info:",
// "Content-type:", "Content-length:", compared without regard to case; CR, LF or CR LF end
// a line), then either frames (a 12-byte little-endian header: 0x7E010000 plus a kind, a
// 90 kHz timestamp, the payload length; then the payload) or a JPEG body of the announced
// length.
//
// The caller receives straight into ReceiveArea(), at most ReceiveRoom() bytes, and tells
// Received(). The parser asks for exactly what completes the current frame, so that a
// frame is handed on from where it was received. The buffer starts at kBufferSize and grows
// for a frame that needs more (a large key picture), up to kMaxFrameSize for a frame with
// its header; it shrinks back when the stream ends or is reset. A frame past that bound,
// or a head line longer than kBufferSize, ends the stream with -1.
class CDownloadStream {
public:
    static constexpr size_t kBufferSize = 262144;
    static constexpr size_t kMaxFrameSize = size_t{8} << 20;
    static constexpr size_t kFrameHeaderSize = 12;

    explicit CDownloadStream(IDownloadStreamSink& sink);

    void Reset();
    uint8_t* ReceiveArea() { return m_buffer.get() + m_held; }
    // 0 once the stream ended, or when what is pending cannot fit (then Received(0) ends it).
    size_t ReceiveRoom() const { return m_ended ? 0 : m_wanted - m_held; }
    void Received(size_t count);

    bool InHead() const { return m_headerMode; }
    bool Ended() const { return m_ended; }
    // Why the stream ended with an error; empty otherwise.
    const std::string& ErrorText() const { return m_error; }
    // How many bytes the buffer holds room for now.
    size_t Capacity() const { return m_capacity; }

private:
    bool ParseHead();
    void HeadLine(const char* line, size_t length);
    void EndHead();
    void ParseFrames();
    void ParseJpeg();
    // Moves `count` bytes from `from` to the buffer's start, in a buffer of at least
    // `needed` bytes, and asks for what makes them `needed`.
    void KeepPending(size_t from, size_t count, size_t needed);
    void Allocate(size_t capacity);
    void Fail(int result, std::string why);
    void End();

    IDownloadStreamSink& m_sink;
    std::unique_ptr<uint8_t[]> m_buffer;
    size_t m_capacity = 0;
    size_t m_readPos = 0;
    size_t m_held = 0;
    size_t m_wanted = kBufferSize;
    bool m_headerMode = true;
    bool m_ended = false;
    DownloadHead m_head;
    uint64_t m_jpegTaken = 0;
    std::string m_error;
};
