#pragma once

#include "export/JpegFileDecoder.h"
#include "export/Mpeg2FileDecoder.h"
#include "export/Mpeg4FileDecoder.h"
#include "export/XpegDecoderNotify.h"
#include "export/XpegParserNotify.h"

#include <string>

namespace XPegVideoFile {

// Decodes whole files of any of the three stream types. Payloads arrive at OnParserData
// and pictures at OnFrameDecoded, both on the thread that calls Decode; subclasses
// override them to use what comes (the base drops the pictures).
class CXpegFileDecoder : public IXpegParserNotify, public IXpegDecoderNotify {
public:
    CXpegFileDecoder();
    ~CXpegFileDecoder() override = default;
    CXpegFileDecoder(const CXpegFileDecoder&) = delete;
    CXpegFileDecoder& operator=(const CXpegFileDecoder&) = delete;

    int32_t OnParserData(int type, const uint8_t* data, uint32_t size, uint64_t pts, uint64_t dts) override;
    int32_t OnParserEnd(int type, bool aborted) override;
    int32_t OnFrameDecoded(int type, std::unique_ptr<CXpegVideoFrame> frame) override;

    // Installed in all three file decoders.
    void SetAbortCallback(AbortCallback callback, void* context);
    // Decodes the file at `path` of stream type `type` (0 MPEG-2, 1 MPEG-4, 2 JPEG) into
    // pictures of output `format`. The walk's result: false for another type, a file
    // that does not open or a walk that fails.
    bool Decode(int type, int format, const std::string& path);
    // The progress of the file under way in percent; 0 when none.
    float GetProgress() const;
    // Ends a running Decode at its next abort check (from any thread).
    void Stop();
    // The size the pictures are wanted at: decoders that can produce them at half size
    // directly do so when that still covers it (0 x 0: the stream's own size).
    void SetWantedSize(uint32_t width, uint32_t height);

    int ActiveType() const { return m_activeType; }
    int ActiveFormat() const { return m_activeFormat; }
    CMpeg4FileDecoder& Mpeg4() { return m_mpeg4; }

private:
    CXpegFileReader* ReaderOf(int type);
    const CXpegFileReader* ReaderOf(int type) const;

    std::atomic<int> m_activeType{-1};
    int m_activeFormat = kFormatNone;
    CJpegFileDecoder m_jpeg;
    CMpeg2FileDecoder m_mpeg2;
    CMpeg4FileDecoder m_mpeg4;
};

} // namespace XPegVideoFile
