/*
 * Turns each AVI payload into a decoded JPEG frame, stamped with the packet times and the
 * container's rate, text and picture time, then hands it on.
 */
#include "export/JpegFileDecoder.h"

namespace XPegVideoFile {

std::unique_ptr<CXpegVideoFrame> CJpegFileDecoder::DecodePayload(const uint8_t* data, uint32_t size)
{
    return m_decoder.Decode(data, size);
}

int32_t CJpegFileDecoder::NotifyData(int type, const uint8_t* data, uint32_t size, uint64_t pts, uint64_t dts)
{
    CAviFileParser::NotifyData(type, data, size, pts, dts);
    std::unique_ptr<CXpegVideoFrame> frame = DecodePayload(data, size);
    // A picture that fails to decode is dropped, after the parser's own handling has already run.
    if (!frame)
        return 0;
    frame->m_pts = pts;
    frame->m_dts = dts;
    frame->m_frameRate = FrameRate();
    frame->m_text = FrameText();
    frame->m_pictureTime = PictureTime();
    NotifyFrame(kStreamJpeg, std::move(frame));
    return 0;
}

} // namespace XPegVideoFile
