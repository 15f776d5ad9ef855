/*
 * Owns one file decoder per stream type and routes each call to the one for the type being
 * decoded. That type is kept in an atomic so that Stop and GetProgress from another thread reach
 * the running reader. Decode runs open, parse and close on the calling thread. The parser and
 * decoder callbacks here do nothing and return 0.
 */
#include "export/XpegFileDecoder.h"

namespace XPegVideoFile {

CXpegFileDecoder::CXpegFileDecoder() : m_jpeg(this, this), m_mpeg2(this, this), m_mpeg4(this, this) {}

int32_t CXpegFileDecoder::OnParserData(int, const uint8_t*, uint32_t, uint64_t, uint64_t)
{
    return 0;
}

int32_t CXpegFileDecoder::OnParserEnd(int, bool)
{
    return 0;
}

int32_t CXpegFileDecoder::OnFrameDecoded(int, std::unique_ptr<CXpegVideoFrame>)
{
    return 0;
}

void CXpegFileDecoder::SetAbortCallback(AbortCallback callback, void* context)
{
    m_jpeg.SetAbortCallback(callback, context);
    m_mpeg2.SetAbortCallback(callback, context);
    m_mpeg4.SetAbortCallback(callback, context);
}

CXpegFileReader* CXpegFileDecoder::ReaderOf(int type)
{
    switch (type) {
    case kStreamMpeg2:
        return &m_mpeg2;
    case kStreamMpeg4:
        return &m_mpeg4;
    case kStreamJpeg:
        return &m_jpeg;
    default:
        return nullptr;
    }
}

const CXpegFileReader* CXpegFileDecoder::ReaderOf(int type) const
{
    return const_cast<CXpegFileDecoder*>(this)->ReaderOf(type);
}

bool CXpegFileDecoder::Decode(int type, int format, const std::string& path)
{
    CXpegFileReader* reader = ReaderOf(type);
    if (reader == nullptr)
        return false;
    // Set before the walk and kept after it, so GetProgress afterwards asks a closed reader, whose
    // file size of 0 gives 100.
    m_activeType.store(type);
    m_activeFormat = format;
    if (type == kStreamMpeg2)
        m_mpeg2.BufferDecoder().Init(format);
    else if (type == kStreamMpeg4)
        m_mpeg4.BufferDecoder().Init(format);
    bool result = false;
    // Close runs even when Open fails, so the reader is closed for the next Decode.
    if (reader->Open(path))
        result = reader->Parse();
    reader->Close();
    return result;
}

float CXpegFileDecoder::GetProgress() const
{
    const CXpegFileReader* reader = ReaderOf(m_activeType.load());
    return reader == nullptr ? 0.0f : reader->GetProgress();
}

void CXpegFileDecoder::Stop()
{
    if (CXpegFileReader* reader = ReaderOf(m_activeType.load()))
        reader->Stop();
}

} // namespace XPegVideoFile

namespace XPegVideoFile {

// One size for all three, used by whichever type decodes next.
void CXpegFileDecoder::SetWantedSize(uint32_t width, uint32_t height)
{
    const WantedSize wanted{width, height};
    m_jpeg.BufferDecoder().SetWantedSize(wanted);
    m_mpeg2.BufferDecoder().SetWantedSize(wanted);
    m_mpeg4.BufferDecoder().SetWantedSize(wanted);
}

} // namespace XPegVideoFile
