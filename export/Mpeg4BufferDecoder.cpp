/*
 * Decodes MPEG-4 video units with libavcodec and turns 4:2:0 pictures into 32-bit frames.
 * OpenCodec builds a single-threaded codec context, primed as extradata with any configuration
 * stored beforehand. Decode opens the codec on first use, sends a unit and collects every picture
 * it releases; when the picture size changes, the codec is rebuilt and the unit sent again. Flush
 * drains the pictures still held.
 */
#include "export/Mpeg4BufferDecoder.h"

#include "export/StreamType.h"
#include "export/YuvToBgrx.h"

#include <climits>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/mem.h>
}

namespace Mpeg4Decoder {

using XPegVideoFile::CXpegVideoFrame;

CMpeg4BufferDecoder::~CMpeg4BufferDecoder()
{
    CloseCodec();
}

bool CMpeg4BufferDecoder::Init(int format)
{
    Close();
    if (!OpenCodec())
        return false;
    SetFormat(format);
    m_initialised = true;
    return true;
}

void CMpeg4BufferDecoder::Close()
{
    // Only an initialised decoder forgets its configuration here, so one set before the first Init
    // primes the codec that Init opens.
    if (m_initialised) {
        m_configurationLength = 0;
        CloseCodec();
    }
    m_initialised = false;
}

bool CMpeg4BufferDecoder::Reinit()
{
    return Init(m_format);
}

bool CMpeg4BufferDecoder::HasConfiguration(const uint8_t* configuration, size_t length) const
{
    return length == m_configurationLength &&
           (length == 0 || std::memcmp(configuration, m_configuration.data(), length) == 0);
}

bool CMpeg4BufferDecoder::SetConfiguration(const uint8_t* configuration, size_t length)
{
    // A configuration that is too long is refused and the old one kept. A stored one takes effect
    // only at the next OpenCodec.
    if (length > kMaxConfiguration)
        return false;
    if (length > 0)
        std::memcpy(m_configuration.data(), configuration, length);
    m_configurationLength = length;
    return true;
}

bool CMpeg4BufferDecoder::OpenCodec()
{
    CloseCodec();
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG4);
    if (codec == nullptr)
        return false;
    m_context = avcodec_alloc_context3(codec);
    m_picture = av_frame_alloc();
    m_packet = av_packet_alloc();
    if (m_context == nullptr || m_picture == nullptr || m_packet == nullptr) {
        CloseCodec();
        return false;
    }
    m_context->thread_count = 1;
    if (m_configurationLength > 0) {
        // The configuration primes the decoder as its extradata.
        m_context->extradata =
            static_cast<uint8_t*>(av_mallocz(m_configurationLength + AV_INPUT_BUFFER_PADDING_SIZE));
        if (m_context->extradata == nullptr) {
            CloseCodec();
            return false;
        }
        std::memcpy(m_context->extradata, m_configuration.data(), m_configurationLength);
        m_context->extradata_size = static_cast<int>(m_configurationLength);
    }
    if (avcodec_open2(m_context, codec, nullptr) < 0) {
        CloseCodec();
        return false;
    }
    return true;
}

void CMpeg4BufferDecoder::CloseCodec()
{
    // These calls accept null and set the members to null, so closing twice does nothing.
    avcodec_free_context(&m_context);
    av_frame_free(&m_picture);
    av_packet_free(&m_packet);
}

std::unique_ptr<CXpegVideoFrame> CMpeg4BufferDecoder::ConvertPicture(const AVFrame& picture, uint32_t width,
                                                                     uint32_t height) const
{
    // Only format 1 with planar 4:2:0 gives frames; other formats and pixel layouts produce
    // nothing.
    if (m_format != XPegVideoFile::kFormatBgrx32 || picture.format != AV_PIX_FMT_YUV420P || width == 0 ||
        height == 0 || width > static_cast<uint32_t>(picture.width) || height > static_cast<uint32_t>(picture.height))
        return nullptr;
    // Line sizes, not the width, give the row spacing, as libavcodec may pad rows.
    const YuvPlanes planes{picture.data[0],     picture.data[1],     picture.data[2],
                           picture.linesize[0], picture.linesize[1], picture.linesize[2]};
    return ConvertToBgrxFrame(planes, width, height, m_wanted);
}

void CMpeg4BufferDecoder::SendAndReceive(const uint8_t* data, size_t size, FrameList& frames)
{
    if (data != nullptr) {
        m_packet->data = const_cast<uint8_t*>(data);
        m_packet->size = static_cast<int>(size);
        const int sent = avcodec_send_packet(m_context, m_packet);
        // Unreferencing resets the packet so it can carry the next unit.
        av_packet_unref(m_packet);
        // EAGAIN means pictures are waiting to be received, so the loop below still runs.
        if (sent < 0 && sent != AVERROR(EAGAIN))
            return; // a unit that does not decode gives no picture
    } else if (avcodec_send_packet(m_context, nullptr) < 0) {
        return;
    }
    while (avcodec_receive_frame(m_context, m_picture) == 0) {
        auto frame = ConvertPicture(*m_picture, static_cast<uint32_t>(m_picture->width),
                                    static_cast<uint32_t>(m_picture->height));
        if (frame)
            frames.push_back(std::move(frame));
        av_frame_unref(m_picture);
    }
}

bool CMpeg4BufferDecoder::Decode(const uint8_t* data, size_t size, FrameList& frames)
{
    // The size must fit the packet's int size field, with room for the padding.
    if (data == nullptr || size == 0 || size > INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE)
        return false;
    if (m_context == nullptr && !OpenCodec())
        return false;
    const size_t before = frames.size();
    SendAndReceive(data, size, frames);
    const auto width = static_cast<uint32_t>(m_context->width);
    const auto height = static_cast<uint32_t>(m_context->height);
    // The codec knows its size after decoding a unit. A change from the last size seen, including
    // the first size after 0 by 0, reopens the codec and resends the unit, and the pictures of
    // both sends are appended.
    if (width != 0 && height != 0 && (width != m_lastWidth || height != m_lastHeight)) {
        // A new picture size: start again from a fresh codec with this unit.
        m_lastWidth = width;
        m_lastHeight = height;
        if (OpenCodec())
            SendAndReceive(data, size, frames);
    }
    return frames.size() > before;
}

bool CMpeg4BufferDecoder::Flush(FrameList& frames)
{
    if (m_context == nullptr)
        return false;
    const size_t before = frames.size();
    SendAndReceive(nullptr, 0, frames);
    // After draining, the codec must be flushed before it accepts new units.
    avcodec_flush_buffers(m_context);
    return frames.size() > before;
}

} // namespace Mpeg4Decoder
