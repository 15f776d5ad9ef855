#pragma once

#include "export/Mpeg2BufferDecoder.h"
#include "export/Mpeg2FileParser.h"
#include "export/XpegDecoderCommon.h"

namespace XPegVideoFile {

// Walks an MPEG-2 program or transport stream and decodes its video (type 0). Every
// picture is handed on, the last one when the walk reaches the end of the file.
class CMpeg2FileDecoder : public CMpeg2FileParser, private CXpegDecoderCommon {
public:
    CMpeg2FileDecoder(IXpegParserNotify* parserSink, IXpegDecoderNotify* frameSink)
        : CMpeg2FileParser(parserSink), CXpegDecoderCommon(frameSink)
    {
    }

    int32_t NotifyData(int type, const uint8_t* data, uint32_t size, uint64_t pts, uint64_t dts) override;
    int32_t NotifyEnd(int type, bool aborted) override;
    bool DecodePayload(const uint8_t* data, uint32_t size, Mpeg2Decoder::FrameList& frames);

    Mpeg2Decoder::CMpeg2BufferDecoder& BufferDecoder() { return m_decoder; }

private:
    void HandOn(Mpeg2Decoder::FrameList& frames, uint64_t pts, uint64_t dts);

    Mpeg2Decoder::CMpeg2BufferDecoder m_decoder;
    Mpeg2Decoder::FrameList m_frames; // reused for every payload
    uint64_t m_lastPts = 0;
    uint64_t m_lastDts = 0;
};

} // namespace XPegVideoFile
