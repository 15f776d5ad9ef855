#include "export/JpegBufferDecoder.h"

#include "export/StreamType.h"

#include <turbojpeg.h>

#include <climits>
#include <cstring>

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
    const auto decode = [&] {
        return tjDecompress2(m_handle, data, static_cast<unsigned long>(size), frame->m_pixels.get(), width,
                             static_cast<int>(stride), height, TJPF_BGRX, TJFLAG_FASTUPSAMPLE);
    };
    if (decode() != 0) {
        // A damaged picture still shows what could be decoded, as a viewer would show it, but
        // over a cleared picture: rows the decoder never reached must not carry stale memory
        // (the library may report a fatal stop as a mere warning).
        if (tjGetErrorCode(m_handle) == TJERR_FATAL)
            return nullptr;
        std::memset(frame->m_pixels.get(), 0, frame->m_size);
        decode();
    }
    return frame;
}

} // namespace JpegDecoder
