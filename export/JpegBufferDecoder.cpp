#include "export/JpegBufferDecoder.h"

#include "export/StreamType.h"

#include <turbojpeg.h>

#include <climits>

namespace JpegDecoder {

using XPegVideoFile::CXpegVideoFrame;

CJpegBufferDecoder::CJpegBufferDecoder()
{
    Init();
}

CJpegBufferDecoder::~CJpegBufferDecoder()
{
    Free();
}

bool CJpegBufferDecoder::Init()
{
    if (m_handle == nullptr)
        m_handle = tjInitDecompress();
    return m_handle != nullptr;
}

void CJpegBufferDecoder::Free()
{
    if (m_handle != nullptr)
        tjDestroy(m_handle);
    m_handle = nullptr;
}

std::unique_ptr<CXpegVideoFrame> CJpegBufferDecoder::Decode(const uint8_t* data, size_t size)
{
    if (m_handle == nullptr || data == nullptr || size == 0 || size > ULONG_MAX)
        return nullptr;
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colourspace = 0;
    if (tjDecompressHeader3(m_handle, data, static_cast<unsigned long>(size), &width, &height, &subsampling,
                            &colourspace) != 0 ||
        width <= 0 || height <= 0)
        return nullptr;
    if (m_wanted.AllowsHalf(static_cast<uint32_t>(width), static_cast<uint32_t>(height))) {
        const tjscalingfactor half = {1, 2};
        width = TJSCALED(width, half);
        height = TJSCALED(height, half);
    }
    const uint32_t stride = 4u * static_cast<uint32_t>(width);
    auto frame = CXpegVideoFrame::Make(XPegVideoFile::kFormatBgrx32, static_cast<uint32_t>(width),
                                       static_cast<uint32_t>(height), stride);
    if (!frame)
        return nullptr;
    // Chroma is upsampled by repeating samples, as most video decoders do: faster than the
    // smoothing filter, and pictures then agree with those of the other decoders.
    // A damaged picture still decodes as far as it goes (a warning): that is kept, as a
    // viewer would show it. Only a fatal error gives no frame.
    if (tjDecompress2(m_handle, data, static_cast<unsigned long>(size), frame->m_pixels.get(), width,
                      static_cast<int>(stride), height, TJPF_BGRX, TJFLAG_FASTUPSAMPLE) != 0 &&
        tjGetErrorCode(m_handle) == TJERR_FATAL)
        return nullptr;
    return frame;
}

} // namespace JpegDecoder
