#include "export/Mpeg4FileDecoder.h"

namespace XPegVideoFile {

bool CMpeg4FileDecoder::DecodePayload(const uint8_t* data, uint32_t size, Mpeg4Decoder::FrameList& frames)
{
    return m_decoder.Decode(data, size, frames);
}

void CMpeg4FileDecoder::HandOn(uint64_t pts, uint64_t dts)
{
    for (auto& frame : m_frames) {
        frame->m_pts = pts;
        frame->m_dts = dts;
        NotifyFrame(kStreamMpeg4, std::move(frame));
    }
    m_frames.clear();
}

int32_t CMpeg4FileDecoder::NotifyData(int type, const uint8_t* data, uint32_t size, uint64_t pts, uint64_t dts)
{
    CMpeg4FileParser::NotifyData(type, data, size, pts, dts);
    m_lastPts = pts;
    m_lastDts = dts;
    if (!m_decoder.HasConfiguration(Configuration(), ConfigurationLength())) {
        // Another stream: the next decode opens the codec with this configuration.
        m_decoder.CloseCodec();
        m_decoder.SetConfiguration(Configuration(), ConfigurationLength());
    }
    DecodePayload(data, size, m_frames);
    HandOn(pts, dts);
    return 0;
}

int32_t CMpeg4FileDecoder::NotifyEnd(int type, bool aborted)
{
    if (!aborted) {
        m_decoder.Flush(m_frames);
        HandOn(m_lastPts, m_lastDts);
    }
    return CMpeg4FileParser::NotifyEnd(type, aborted);
}

} // namespace XPegVideoFile
