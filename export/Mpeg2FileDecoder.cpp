/*
 * Decodes the video payloads the MPEG-2 file walk hands on and passes each completed picture on
 * with the times of the payload that completed it. At the end, the held-back last picture is
 * flushed.
 */
#include "export/Mpeg2FileDecoder.h"

namespace XPegVideoFile {

bool CMpeg2FileDecoder::DecodePayload(const uint8_t* data, uint32_t size, Mpeg2Decoder::FrameList& frames)
{
    return m_decoder.DecodeBuffer(data, size, frames);
}

void CMpeg2FileDecoder::HandOn(Mpeg2Decoder::FrameList& frames, uint64_t pts, uint64_t dts)
{
    for (auto& frame : frames) {
        frame->m_pts = pts;
        frame->m_dts = dts;
        NotifyFrame(kStreamMpeg2, std::move(frame));
    }
    frames.clear();
}

int32_t CMpeg2FileDecoder::NotifyData(int type, const uint8_t* data, uint32_t size, uint64_t pts, uint64_t dts)
{
    // While aborted, both notification paths are switched off and the payload is dropped;
    // NotifyEnd switches them back on.
    const bool aborted = IsAborted();
    SetNotifyEnabled(!aborted);
    SetFrameNotifyEnabled(!aborted);
    if (aborted)
        return 0;
    CMpeg2FileParser::NotifyData(type, data, size, pts, dts);
    m_lastPts = pts;
    m_lastDts = dts;
    DecodePayload(data, size, m_frames);
    HandOn(m_frames, pts, dts);
    return 0;
}

int32_t CMpeg2FileDecoder::NotifyEnd(int type, bool aborted)
{
    if (!aborted) {
        m_decoder.Finish(m_frames);
        // The flushed picture gets the last payload's times, as no later payload exists.
        HandOn(m_frames, m_lastPts, m_lastDts);
    }
    SetNotifyEnabled(true);
    SetFrameNotifyEnabled(true);
    return CMpeg2FileParser::NotifyEnd(type, aborted);
}

} // namespace XPegVideoFile
