#pragma once

#include "export/WantedSize.h"
#include "export/XpegVideoFrame.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct mpeg2dec_s;

namespace Mpeg2Decoder {

using FrameList = std::vector<std::unique_ptr<XPegVideoFile::CXpegVideoFrame>>;

// Decodes an MPEG-1/2 video elementary stream, fed in pieces of any size, with libmpeg2.
// Output formats: 0 packed 24-bit (blue, green, red), 1 32-bit (blue, green, red, 0),
// 2 (the default) the 8-bit luma plane. Other formats give no pictures.
//
// Format 1 pictures of 4:2:0 and 4:2:2 sequences are converted straight from libmpeg2's
// planes into the frame with the BT.601 converter the MPEG-4 decoder uses (twice as fast
// as libmpeg2's converter, and no copy); format 0 and 4:4:4 sequences use libmpeg2's
// converter into three reused buffers.
//
// libmpeg2 hands a picture out only when the next one begins or the sequence ends, so a
// stream's last picture comes out by Finish. Pictures carry the rate of their sequence.
class CMpeg2BufferDecoder {
public:
    CMpeg2BufferDecoder() = default;
    ~CMpeg2BufferDecoder();
    CMpeg2BufferDecoder(const CMpeg2BufferDecoder&) = delete;
    CMpeg2BufferDecoder& operator=(const CMpeg2BufferDecoder&) = delete;

    void SetFormat(int format);
    // Closes, then creates a decoder for the format. False when libmpeg2 cannot.
    bool Init(int format);
    void Close();
    bool Reinit();
    // Forgets the pictures under way, keeping the sequence; false when no decoder exists.
    bool Reset();

    // Decodes one piece and appends every picture it completes, in order. False when no
    // picture came out.
    bool DecodeBuffer(const uint8_t* data, size_t size, FrameList& frames);
    // The last picture the piece completes.
    std::unique_ptr<XPegVideoFile::CXpegVideoFrame> Decode(const uint8_t* data, size_t size);
    // As Decode, creating a decoder for `format` first when there is none.
    std::unique_ptr<XPegVideoFile::CXpegVideoFrame> DecodeChecked(const uint8_t* data, size_t size, int format);
    // Ends the sequence so that the picture still held comes out.
    bool Finish(FrameList& frames);

    int Format() const { return m_format; }
    bool IsInitialised() const { return m_initialised; }
    // Format 1 pictures come out at half size when that still covers `wanted`.
    void SetWantedSize(XPegVideoFile::WantedSize wanted) { m_wanted = wanted; }

private:
    void OnSequence();
    void TakePicture(FrameList& frames);
    std::unique_ptr<XPegVideoFile::CXpegVideoFrame> ConvertPlanes(const uint8_t* const planes[3]) const;
    void Run(FrameList& frames);

    bool m_initialised = false;
    int m_format = 2;
    int m_bitsPerPixel = 8;
    bool m_ended = true;             // no picture is held back
    const void* m_converter = nullptr; // the libmpeg2 converter of the format, if any
    bool m_convertPlanes = false;      // format 1 converted here from the sequence's planes
    XPegVideoFile::WantedSize m_wanted;
    mpeg2dec_s* m_decoder = nullptr;
    uint32_t m_bufferWidth = 0;
    uint32_t m_bufferHeight = 0;
    std::vector<uint8_t> m_buffers[3];
};

} // namespace Mpeg2Decoder
