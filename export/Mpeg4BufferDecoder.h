#pragma once

#include "export/WantedSize.h"
#include "export/XpegVideoFrame.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace Mpeg4Decoder {

using FrameList = std::vector<std::unique_ptr<XPegVideoFile::CXpegVideoFrame>>;

// Decodes MPEG-4 Part 2 video one compressed unit at a time with libavcodec, primed with
// the stream's decoder configuration (VOS/VO/VOL headers). Output format 1 gives 32-bit
// pixels (blue, green, red, 0) converted with the BT.601 limited-range coefficients; other
// formats give no pictures.
//
// When a decoded picture has a size other than the last one this decoder saw, the codec
// is reopened and the same unit decoded again, so that a new stream starts from a clean
// decoder; the first picture then comes out twice.
class CMpeg4BufferDecoder {
public:
    // The longest configuration kept (as long as a file's reader takes).
    static constexpr size_t kMaxConfiguration = 123;

    CMpeg4BufferDecoder() = default;
    ~CMpeg4BufferDecoder();
    CMpeg4BufferDecoder(const CMpeg4BufferDecoder&) = delete;
    CMpeg4BufferDecoder& operator=(const CMpeg4BufferDecoder&) = delete;

    void SetFormat(int format) { m_format = format; }
    // Closes, then opens the codec. False when libavcodec cannot.
    bool Init(int format);
    void Close();
    bool Reinit();
    void Reset() { CloseCodec(); }

    // Decodes one unit and appends its pictures. The unit needs no padding. False when no
    // picture came out.
    bool Decode(const uint8_t* data, size_t size, FrameList& frames);
    // Hands out the pictures the codec still holds back (at the end of a stream).
    bool Flush(FrameList& frames);

    // Whether `configuration` is the one in use.
    bool HasConfiguration(const uint8_t* configuration, size_t length) const;
    // Takes a new configuration for the next opening; false (and nothing changed) when it
    // is longer than kMaxConfiguration.
    bool SetConfiguration(const uint8_t* configuration, size_t length);

    bool OpenCodec();
    void CloseCodec();
    bool IsCodecOpen() const { return m_context != nullptr; }
    // The picture converted to the output format; none for another format or picture kind.
    std::unique_ptr<XPegVideoFile::CXpegVideoFrame> ConvertPicture(const AVFrame& picture, uint32_t width,
                                                                   uint32_t height) const;

    int Format() const { return m_format; }
    bool IsInitialised() const { return m_initialised; }
    // Pictures come out at half size when that still covers `wanted`.
    void SetWantedSize(XPegVideoFile::WantedSize wanted) { m_wanted = wanted; }

private:
    // Sends one unit (or the end of the stream for none) and collects what comes out.
    void SendAndReceive(const uint8_t* data, size_t size, FrameList& frames);

    bool m_initialised = false;
    int m_format = 2;
    std::array<uint8_t, kMaxConfiguration> m_configuration{};
    size_t m_configurationLength = 0;
    AVCodecContext* m_context = nullptr;
    AVFrame* m_picture = nullptr;
    AVPacket* m_packet = nullptr;
    // The size of the last picture this decoder saw, per decoder so that decoders working at
    // once do not disturb each other.
    uint32_t m_lastWidth = 0;
    uint32_t m_lastHeight = 0;
    XPegVideoFile::WantedSize m_wanted;
};

} // namespace Mpeg4Decoder
