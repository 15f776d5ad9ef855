#pragma once

#include "export/Mpeg4BufferDecoder.h"
#include "export/Mpeg4FileParser.h"
#include "export/XpegDecoderCommon.h"

namespace XPegVideoFile {

// Walks an MP4 file and decodes its MPEG-4 video (type 1), reopening the codec when the
// file's decoder configuration differs from the one in use. Each picture carries the rate
// its sample's duration gives (media timescale / duration).
class CMpeg4FileDecoder : public CMpeg4FileParser, public CXpegDecoderCommon {
public:
    CMpeg4FileDecoder(IXpegParserNotify* parserSink, IXpegDecoderNotify* frameSink)
        : CMpeg4FileParser(parserSink), CXpegDecoderCommon(frameSink)
    {
    }

    bool Parse() override;
    int32_t NotifyData(int type, const uint8_t* data, uint32_t size, uint64_t pts, uint64_t dts) override;
    int32_t NotifyEnd(int type, bool aborted) override;
    bool DecodePayload(const uint8_t* data, uint32_t size, Mpeg4Decoder::FrameList& frames);

    Mpeg4Decoder::CMpeg4BufferDecoder& BufferDecoder() { return m_decoder; }

private:
    void HandOn(uint64_t pts, uint64_t dts);

    Mpeg4Decoder::CMpeg4BufferDecoder m_decoder;
    Mpeg4Decoder::FrameList m_frames; // reused for every payload
    uint64_t m_lastPts = 0;
    uint64_t m_lastDts = 0;
    float m_frameRate = 0.0f; // of the sample under way, from the file's sample times
};

} // namespace XPegVideoFile
