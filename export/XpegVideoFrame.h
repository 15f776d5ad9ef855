#pragma once

#include "export/StreamType.h"

#include <climits>
#include <cstdint>
#include <memory>
#include <string>

namespace XPegVideoFile {

// One decoded picture, rows top to bottom. Owned by whoever receives it.
struct CXpegVideoFrame {
    int32_t m_format = kFormatNone;
    std::unique_ptr<uint8_t[]> m_pixels;
    uint32_t m_size = 0;   // bytes in m_pixels
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_stride = 0; // bytes per row
    float m_frameRate = 0.0f; // as the container states it; 0 when it gives none
    uint64_t m_pts = 0;
    uint64_t m_dts = 0;
    std::string m_text;      // the recorder's text of an AVI frame
    // The recorder's own time of the picture (its information segment: date and time of
    // day to the second, on the recorder's clock) as seconds since 1970-01-01 00:00 of that
    // clock; kNoPictureTime when the picture carries none.
    static constexpr int64_t kNoPictureTime = INT64_MIN;
    int64_t m_pictureTime = kNoPictureTime;

    // Pictures larger than this are refused by the decoders (a damaged or hostile header
    // must not make them allocate gigabytes): 8192 x 8192 at 32 bits.
    static constexpr uint64_t kMaxPictureBytes = 256u * 1024 * 1024;

    // A frame with room for stride x height bytes (not cleared); none when that exceeds
    // kMaxPictureBytes or is empty.
    static std::unique_ptr<CXpegVideoFrame> Make(int32_t format, uint32_t width, uint32_t height, uint32_t stride)
    {
        const uint64_t bytes = uint64_t{stride} * height;
        if (bytes == 0 || bytes > kMaxPictureBytes || width == 0)
            return nullptr;
        auto frame = std::make_unique<CXpegVideoFrame>();
        frame->m_format = format;
        frame->m_width = width;
        frame->m_height = height;
        frame->m_stride = stride;
        frame->m_size = stride * height;
        frame->m_pixels = std::make_unique_for_overwrite<uint8_t[]>(frame->m_size);
        return frame;
    }
};

} // namespace XPegVideoFile
