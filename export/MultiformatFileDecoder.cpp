/*
 * Adapts the file decoder for export by passing parser progress to the progress sink and filtering
 * each decoded picture by its own time. A picture that is kept is brought to the export size by
 * bilinear scaling, stamped when stamping is on, and handed to the frame sink. A picture that
 * cannot be brought to size is reported to the frame sink as failed, while one outside the kept
 * range is dropped without any sink call.
 */
#include "export/MultiformatFileDecoder.h"

#include "export/BitmapInterpolation.h"

#include <cmath>

namespace MultiFormatExporter {

using XPegVideoFile::CXpegVideoFrame;

namespace {

constexpr int kBilinear = 3;

// The frame's pixels as an image, sharing them.
QImage ImageOf(CXpegVideoFrame& frame)
{
    // The image uses the frame's buffer and stride without copying, so drawing into it changes the
    // frame, and it must not outlive the frame's pixels.
    return QImage(frame.m_pixels.get(), static_cast<int>(frame.m_width), static_cast<int>(frame.m_height),
                  static_cast<qsizetype>(frame.m_stride), QImage::Format_RGB32);
}

} // namespace

CMultiformatFileDecoder::CMultiformatFileDecoder(XPegVideoFile::IXpegParserProgressNotify* progressSink,
                                                 XPegVideoFile::IXpegDecoderNotify* frameSink, int exportWidth,
                                                 int exportHeight)
    : m_progressSink(progressSink), m_frameSink(frameSink), m_exportWidth(exportWidth), m_exportHeight(exportHeight)
{
    // Pictures twice the export size or more are decoded at half size straight away.
    SetWantedSize(static_cast<uint32_t>(exportWidth), static_cast<uint32_t>(exportHeight));
}

int32_t CMultiformatFileDecoder::OnParserData(int type, const uint8_t*, uint32_t, uint64_t, uint64_t)
{
    if (m_progressSink != nullptr)
        m_progressSink->OnParserProgress(type, GetProgress(), 0);
    return 0;
}

int32_t CMultiformatFileDecoder::OnParserEnd(int type, bool aborted)
{
    if (m_progressSink != nullptr)
        m_progressSink->OnParserFinished(type, aborted);
    return 0;
}

std::unique_ptr<CXpegVideoFrame> CMultiformatFileDecoder::ToExportSize(std::unique_ptr<CXpegVideoFrame> frame)
{
    const auto width = static_cast<uint32_t>(m_exportWidth);
    const auto height = static_cast<uint32_t>(m_exportHeight);
    // A picture already at the export size is passed through unchanged and is neither copied nor
    // scaled.
    if (frame->m_width == width && frame->m_height == height)
        return frame;
    // The target rows are packed at 4 bytes per pixel, e.g. an export width of 704 gives 2816
    // bytes per row.
    auto scaled = CXpegVideoFrame::Make(XPegVideoFile::kFormatBgrx32, width, height, 4 * width);
    if (!scaled)
        return nullptr;
    QImage target = ImageOf(*scaled);
    // A failed allocation or resize returns null, which OnFrameDecoded then reports as a failed
    // frame.
    if (!BitmapStamper::CBitmapInterpolation::ResizeInto(ImageOf(*frame), target, kBilinear))
        return nullptr;
    // Only the timing, picture time and text are carried over; the source frame and its pixels are
    // freed on return, which is why the text is moved.
    scaled->m_frameRate = frame->m_frameRate;
    scaled->m_pts = frame->m_pts;
    scaled->m_dts = frame->m_dts;
    scaled->m_pictureTime = frame->m_pictureTime;
    scaled->m_text = std::move(frame->m_text);
    return scaled;
}

void CMultiformatFileDecoder::Stamp(CXpegVideoFrame& frame)
{
    m_stamper.SetCenterText(frame.m_text);
    m_stamper.SetPictureTime(frame.m_pictureTime);
    const float rate = frame.m_frameRate;
    // A rate of 25 gives 0.04 seconds per frame; a rate that is zero, negative, NaN or infinite
    // gives 0.
    m_stamper.SetSecondsPerFrame(std::isfinite(rate) && rate > 0 ? 1.0f / rate : 0.0f);
    QImage image = ImageOf(frame);
    m_stamper.StampImage(image); // an unstamped picture is still written
}

bool CMultiformatFileDecoder::Kept(int64_t pictureTime) const
{
    constexpr int64_t kNone = CXpegVideoFrame::kNoPictureTime;
    // With from 100 and to 200, times 100 and 199 are kept and 200 is dropped; a picture with no
    // time is always kept.
    if (pictureTime == kNone)
        return true;
    return (m_keepFrom == kNone || pictureTime >= m_keepFrom) && (m_keepTo == kNone || pictureTime < m_keepTo);
}

int32_t CMultiformatFileDecoder::OnFrameDecoded(int, std::unique_ptr<CXpegVideoFrame> frame)
{
    // The range is checked first, so a dropped picture never reaches either sink and is not
    // counted as failed.
    if (frame && !Kept(frame->m_pictureTime))
        return 0; // outside the interval asked for: not part of the export
    // Only BGRX32 pictures are scaled; a null frame or any other format is reset and reported as
    // failed below.
    if (frame && frame->m_format == XPegVideoFile::kFormatBgrx32)
        frame = ToExportSize(std::move(frame));
    else
        frame.reset();
    if (!frame) {
        // Not brought to the export size: lost, and counted so.
        if (m_frameSink != nullptr)
            m_frameSink->OnFrameFailed(ActiveType());
        return 0;
    }
    if (m_stamping)
        Stamp(*frame);
    if (m_frameSink != nullptr)
        m_frameSink->OnFrameDecoded(ActiveType(), std::move(frame));
    return 0;
}

} // namespace MultiFormatExporter
