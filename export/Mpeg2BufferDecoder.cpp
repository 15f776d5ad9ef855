/*
 * Decodes MPEG-1/2 video with libmpeg2 into CXpegVideoFrame pictures. Init installs process-wide
 * allocation hooks once, creates the decoder and picks the output format. DecodeBuffer feeds a
 * piece, and Run drives libmpeg2's states until it wants more input. At each sequence header,
 * OnSequence chooses between converting libmpeg2's planes here (ConvertPlanes) and letting
 * libmpeg2 convert into the three member buffers; TakePicture then converts or copies each
 * displayed picture. m_ended tracks whether a picture is held back, so Finish feeds a sequence end
 * code only when one is.
 */
#include "export/Mpeg2BufferDecoder.h"

#include "export/StreamType.h"
#include "export/YuvToBgrx.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>

extern "C" {
#include <mpeg2dec/mpeg2.h>
#include <mpeg2dec/mpeg2convert.h>
}

namespace Mpeg2Decoder {

using XPegVideoFile::CXpegVideoFrame;

namespace {

// libmpeg2's allocation hooks are process-wide. Picture buffers are allocated here and
// cleared, so that a picture predicted from a missing reference shows no stale memory.
struct PictureAllocations {
    std::mutex mutex;
    std::unordered_set<void*> blocks;
};

PictureAllocations& Allocations()
{
    static PictureAllocations allocations;
    return allocations;
}

void* AllocateHook(unsigned size, mpeg2_alloc_t reason)
{
    if (reason != MPEG2_ALLOC_YUV && reason != MPEG2_ALLOC_CONVERTED)
        return nullptr; // libmpeg2's own allocator
    void* block = nullptr;
    // Blocks are 64-byte aligned. A zero size still gets one byte, so each block is a distinct
    // pointer that FreeHook can find in the set.
    if (posix_memalign(&block, 64, size == 0 ? 1 : size) != 0)
        return nullptr;
    std::memset(block, 0, size);
    std::lock_guard lock(Allocations().mutex);
    Allocations().blocks.insert(block);
    return block;
}

int FreeHook(void* block)
{
    {
        std::lock_guard lock(Allocations().mutex);
        // Returning 0 leaves the free of a block this hook did not make to libmpeg2.
        if (Allocations().blocks.erase(block) == 0)
            return 0; // not ours
    }
    std::free(block);
    return 1;
}

void InstallHooks()
{
    static std::once_flag once;
    std::call_once(once, [] { mpeg2_malloc_hooks(AllocateHook, FreeHook); });
}

const uint8_t kSequenceEnd[4] = {0x00, 0x00, 0x01, 0xB7};

// The picture rate the sequence header states (its period counts a 27 MHz clock).
float FrameRate(const mpeg2_sequence_t& sequence)
{
    // For example, a period of 1080000 gives 27000000 / 1080000 = 25 pictures per second; a zero
    // period gives 0 rather than dividing by zero.
    return sequence.frame_period == 0 ? 0.0f : static_cast<float>(27000000.0 / sequence.frame_period);
}

} // namespace

CMpeg2BufferDecoder::~CMpeg2BufferDecoder()
{
    Close();
}

void CMpeg2BufferDecoder::SetFormat(int format)
{
    m_format = format;
    switch (format) {
    case XPegVideoFile::kFormatRgb24:
        m_converter = reinterpret_cast<const void*>(mpeg2convert_rgb(MPEG2CONVERT_BGR, 24));
        m_bitsPerPixel = 24;
        break;
    case XPegVideoFile::kFormatBgrx32:
        m_converter = reinterpret_cast<const void*>(mpeg2convert_rgb(MPEG2CONVERT_RGB, 32));
        m_bitsPerPixel = 32;
        break;
    case XPegVideoFile::kFormatUyvy:
    case XPegVideoFile::kFormatYuyv:
        m_bitsPerPixel = 16;
        break;
    default:
        m_converter = nullptr;
        m_bitsPerPixel = 8;
        break;
    }
}

bool CMpeg2BufferDecoder::Init(int format)
{
    Close();
    InstallHooks();
    m_decoder = mpeg2_init();
    if (m_decoder == nullptr)
        return false;
    SetFormat(format);
    m_ended = true;
    m_initialised = true;
    return true;
}

void CMpeg2BufferDecoder::Close()
{
    if (m_decoder != nullptr)
        mpeg2_close(m_decoder);
    m_decoder = nullptr;
    // Swapping with an empty vector releases the memory, which clear would keep. The zeroed sizes
    // make the next sequence allocate afresh.
    for (auto& buffer : m_buffers)
        std::vector<uint8_t>().swap(buffer);
    m_bufferWidth = m_bufferHeight = 0;
    m_initialised = false;
}

bool CMpeg2BufferDecoder::Reinit()
{
    return Init(m_format);
}

bool CMpeg2BufferDecoder::Reset()
{
    if (m_decoder == nullptr)
        return false;
    mpeg2_reset(m_decoder, 0);
    m_ended = true;
    return true;
}

void CMpeg2BufferDecoder::OnSequence()
{
    const mpeg2_sequence_t* sequence = mpeg2_info(m_decoder)->sequence;
    SetFormat(m_format);
    // For example, a 720-wide sequence with 360-wide chroma (4:2:0 or 4:2:2) is converted here in
    // format 1, while 4:4:4 with 720-wide chroma goes to libmpeg2's converter.
    const bool halfWidthChroma = sequence->chroma_width * 2 == sequence->width;
    m_convertPlanes = m_format == XPegVideoFile::kFormatBgrx32 && halfWidthChroma;
    if (m_converter == nullptr || m_convertPlanes)
        return; // libmpeg2 keeps its own picture buffers
    auto* convert = reinterpret_cast<mpeg2_convert_t*>(const_cast<void*>(m_converter));
    // When libmpeg2 refuses the converter, no buffers are handed to it.
    if (mpeg2_convert(m_decoder, convert, nullptr) != 0)
        return;
    // For example, 720 by 576 at 24 bits needs 720 * 576 * 3 = 1,244,160 bytes per buffer; buffers
    // are reallocated and zeroed only when the size changes.
    const size_t bytes = size_t{sequence->width} * sequence->height * (m_bitsPerPixel / 8);
    if (sequence->width != m_bufferWidth || sequence->height != m_bufferHeight) {
        for (auto& buffer : m_buffers)
            buffer.assign(bytes, 0);
        m_bufferWidth = sequence->width;
        m_bufferHeight = sequence->height;
    }
    // With custom buffer management off, libmpeg2 picks among the buffers given below. Each gets
    // only a first plane, as the converted output is packed.
    mpeg2_custom_fbuf(m_decoder, 0);
    for (auto& buffer : m_buffers) {
        uint8_t* planes[3] = {buffer.data(), nullptr, nullptr};
        mpeg2_set_buf(m_decoder, planes, nullptr);
    }
}

std::unique_ptr<CXpegVideoFrame> CMpeg2BufferDecoder::ConvertPlanes(const uint8_t* const planes[3]) const
{
    const mpeg2_sequence_t* sequence = mpeg2_info(m_decoder)->sequence;
    const uint32_t width = sequence->picture_width;
    const uint32_t height = sequence->picture_height;
    // The displayed area must lie within the coded planes; for example, 1080 displayed rows of
    // 1088 coded ones pass.
    if (width > sequence->width || height > sequence->height)
        return nullptr;
    // Luma rows are sequence->width bytes apart and chroma rows chroma_width apart. The last value
    // is 0 when chroma has as many rows as luma (4:2:2) and 1 when it has fewer (4:2:0).
    const YuvPlanes yuv{planes[0], planes[1], planes[2], sequence->width, sequence->chroma_width,
                        sequence->chroma_width, sequence->chroma_height == sequence->height ? 0u : 1u};
    auto frame = ConvertToBgrxFrame(yuv, width, height, m_wanted);
    if (!frame)
        return nullptr;
    frame->m_frameRate = FrameRate(*sequence);
    return frame;
}

void CMpeg2BufferDecoder::TakePicture(FrameList& frames)
{
    const mpeg2_info_t* info = mpeg2_info(m_decoder);
    if (info->display_fbuf == nullptr || info->sequence == nullptr)
        return;
    if (m_convertPlanes) {
        auto frame = ConvertPlanes(info->display_fbuf->buf);
        if (frame)
            frames.push_back(std::move(frame));
        return;
    }
    const mpeg2_sequence_t* sequence = info->sequence;
    const uint32_t bytesPerPixel = m_bitsPerPixel / 8;
    const bool converted = m_converter != nullptr;
    if (m_format != XPegVideoFile::kFormatDefault && !converted)
        return; // formats without a converter give no picture
    // The picture is skipped when the buffers were sized for another sequence, so the copy below
    // never reads past them.
    if (converted && (sequence->width != m_bufferWidth || sequence->height != m_bufferHeight))
        return;
    const uint32_t width = sequence->picture_width;
    const uint32_t height = sequence->picture_height;
    // Source rows are the coded width apart, but only the displayed width is copied: a coded 720
    // and a displayed 704 at 3 bytes give 2160 and 2112 bytes.
    const size_t sourceStride = size_t{sequence->width} * bytesPerPixel;
    const uint32_t stride = width * bytesPerPixel;
    auto frame = CXpegVideoFrame::Make(m_format, width, height, stride);
    if (!frame || width > sequence->width || height > sequence->height)
        return;
    const uint8_t* source = info->display_fbuf->buf[0];
    for (uint32_t row = 0; row < height; ++row)
        std::memcpy(frame->m_pixels.get() + size_t{row} * stride, source + row * sourceStride, stride);
    frame->m_frameRate = FrameRate(*sequence);
    frames.push_back(std::move(frame));
}

void CMpeg2BufferDecoder::Run(FrameList& frames)
{
    for (;;) {
        // Each mpeg2_parse call reports the next event. The loop ends only when libmpeg2 has used
        // up the piece and asks for more data.
        switch (mpeg2_parse(m_decoder)) {
        case STATE_BUFFER:
            return;
        case STATE_SEQUENCE:
            OnSequence();
            m_ended = false;
            break;
        case STATE_PICTURE:
            m_ended = false;
            break;
        case STATE_SLICE:
            TakePicture(frames);
            break;
        case STATE_END:
        case STATE_INVALID_END:
            TakePicture(frames);
            m_ended = true;
            break;
        default:
            break;
        }
    }
}

bool CMpeg2BufferDecoder::DecodeBuffer(const uint8_t* data, size_t size, FrameList& frames)
{
    if (m_decoder == nullptr || data == nullptr || size == 0)
        return false;
    const size_t before = frames.size();
    // libmpeg2 reads the piece in place, and Run returns only after it asks for more, so the data
    // need not outlive this call.
    mpeg2_buffer(m_decoder, const_cast<uint8_t*>(data), const_cast<uint8_t*>(data) + size);
    Run(frames);
    return frames.size() > before;
}

std::unique_ptr<CXpegVideoFrame> CMpeg2BufferDecoder::Decode(const uint8_t* data, size_t size)
{
    FrameList frames;
    if (!DecodeBuffer(data, size, frames))
        return nullptr;
    return std::move(frames.back());
}

std::unique_ptr<CXpegVideoFrame> CMpeg2BufferDecoder::DecodeChecked(const uint8_t* data, size_t size, int format)
{
    if (m_decoder == nullptr && !Init(format))
        return nullptr;
    return Decode(data, size);
}

bool CMpeg2BufferDecoder::Finish(FrameList& frames)
{
    if (m_decoder == nullptr || m_ended)
        return false;
    const size_t before = frames.size();
    // The sequence end code makes libmpeg2 release the picture it still holds.
    mpeg2_buffer(m_decoder, const_cast<uint8_t*>(kSequenceEnd), const_cast<uint8_t*>(kSequenceEnd) + sizeof kSequenceEnd);
    Run(frames);
    m_ended = true;
    return frames.size() > before;
}

} // namespace Mpeg2Decoder
