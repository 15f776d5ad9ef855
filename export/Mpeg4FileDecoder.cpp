/*
 * Passes each sample the parser walks to the buffer decoder, then hands on the resulting pictures
 * with the sample's times and a rate from the gap since the previous sample. After a walk that was
 * not aborted, the decoder is flushed and the pictures it held back get the last sample's times.
 */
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
        frame->m_frameRate = m_frameRate;
        NotifyFrame(kStreamMpeg4, std::move(frame));
    }
    // The pictures were moved out, so the emptied list is ready for the next payload.
    m_frames.clear();
}

bool CMpeg4FileDecoder::Parse()
{
    // Cleared so that a new parse never measures its first gap from the previous file's last time.
    m_lastPts = 0;
    m_lastDts = 0;
    m_frameRate = 0.0f;
    return CMpeg4FileParser::Parse();
}

int32_t CMpeg4FileDecoder::NotifyData(int type, const uint8_t* data, uint32_t size, uint64_t pts, uint64_t dts)
{
    CMpeg4FileParser::NotifyData(type, data, size, pts, dts);
    // The rate the file states for this sample: its time from the previous one.
    const uint64_t delta = pts - m_lastPts;
    const uint32_t timescale = MediaTimescale();
    // For example, timescale 30000 with times 1001 then 2002 gives 30000 / 1001, about 29.97; a
    // time not past the last gives 0.
    m_frameRate = timescale != 0 && delta != 0 && pts > m_lastPts ? static_cast<float>(timescale) / delta : 0.0f;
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
