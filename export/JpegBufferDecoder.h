#pragma once

#include "export/WantedSize.h"
#include "export/XpegVideoFrame.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace JpegDecoder {

// Decodes one JPEG picture to 32-bit pixels (blue, green, red, 0xFF) with libjpeg-turbo,
// whatever the picture's channel count (grey pictures too).
class CJpegBufferDecoder {
public:
    CJpegBufferDecoder();
    ~CJpegBufferDecoder();
    CJpegBufferDecoder(const CJpegBufferDecoder&) = delete;
    CJpegBufferDecoder& operator=(const CJpegBufferDecoder&) = delete;

    bool Init();
    void Free();
    bool IsInitialised() const { return m_handle != nullptr; }
    // No frame when the data is not a picture libjpeg-turbo can decode.
    std::unique_ptr<XPegVideoFile::CXpegVideoFrame> Decode(const uint8_t* data, size_t size);
    // Pictures are decoded at half size (scaled in the transform, far cheaper than a whole
    // decode) when that still covers `wanted`.
    void SetWantedSize(XPegVideoFile::WantedSize wanted) { m_wanted = wanted; }

private:
    void* m_handle = nullptr; // the TurboJPEG decompressor
    XPegVideoFile::WantedSize m_wanted;
};

} // namespace JpegDecoder
