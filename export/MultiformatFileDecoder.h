#pragma once

#include "export/BitmapStamper.h"
#include "export/XpegFileDecoder.h"
#include "export/XpegParserProgressNotify.h"

#include <QImage>

namespace MultiFormatExporter {

// Decodes whole files for the exporter: reports the walk's progress, brings every picture
// to the export size (bilinear), stamps it when asked, and hands it to the frame sink.
class CMultiformatFileDecoder : public XPegVideoFile::CXpegFileDecoder {
public:
    CMultiformatFileDecoder(XPegVideoFile::IXpegParserProgressNotify* progressSink,
                            XPegVideoFile::IXpegDecoderNotify* frameSink, int exportWidth, int exportHeight);

    int32_t OnParserData(int type, const uint8_t* data, uint32_t size, uint64_t pts, uint64_t dts) override;
    int32_t OnParserEnd(int type, bool aborted) override;
    int32_t OnFrameDecoded(int type, std::unique_ptr<XPegVideoFile::CXpegVideoFrame> frame) override;

    void SetStamping(bool stamping) { m_stamping = stamping; }
    // Pictures whose own time lies outside [from, to) are dropped unseen by the sinks
    // (kNoPictureTime: that side open); pictures without a time of their own are kept.
    void SetKeptRange(int64_t from, int64_t to)
    {
        m_keepFrom = from;
        m_keepTo = to;
    }
    BitmapStamper::CBitmapStamper& Stamper() { return m_stamper; }

private:
    // The picture at the export size: the frame itself, or a new one scaled from it.
    std::unique_ptr<XPegVideoFile::CXpegVideoFrame> ToExportSize(std::unique_ptr<XPegVideoFile::CXpegVideoFrame> frame);
    void Stamp(XPegVideoFile::CXpegVideoFrame& frame);
    bool Kept(int64_t pictureTime) const;

    XPegVideoFile::IXpegParserProgressNotify* m_progressSink;
    XPegVideoFile::IXpegDecoderNotify* m_frameSink;
    bool m_stamping = false;
    BitmapStamper::CBitmapStamper m_stamper;
    int m_exportWidth;
    int m_exportHeight;
    int64_t m_keepFrom = XPegVideoFile::CXpegVideoFrame::kNoPictureTime;
    int64_t m_keepTo = XPegVideoFile::CXpegVideoFrame::kNoPictureTime;
};

} // namespace MultiFormatExporter
