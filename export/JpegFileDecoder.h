#pragma once

#include "export/AviFileParser.h"
#include "export/JpegBufferDecoder.h"
#include "export/XpegDecoderCommon.h"

namespace XPegVideoFile {

// Walks a Motion-JPEG AVI and decodes each picture (type 2), with the container's frame
// rate and the recorder's frame text.
class CJpegFileDecoder : public CAviFileParser, public CXpegDecoderCommon {
public:
    CJpegFileDecoder(IXpegParserNotify* parserSink, IXpegDecoderNotify* frameSink)
        : CAviFileParser(parserSink), CXpegDecoderCommon(frameSink)
    {
    }

    int32_t NotifyData(int type, const uint8_t* data, uint32_t size, uint64_t pts, uint64_t dts) override;
    std::unique_ptr<CXpegVideoFrame> DecodePayload(const uint8_t* data, uint32_t size);

    JpegDecoder::CJpegBufferDecoder& BufferDecoder() { return m_decoder; }

private:
    JpegDecoder::CJpegBufferDecoder m_decoder;
};

} // namespace XPegVideoFile
