/*
 * Decodes the first MPEG-2 picture found in a buffer of transport-stream packets or program-stream
 * packs, using libmpeg2 and converting to 24-bit BGR. Decode opens a fresh decoder and walks the
 * buffer one packet at a time. Each video payload becomes a piece that is held back and fed only
 * when the next piece arrives, or after the walk, followed by a sequence end code. OnSequence
 * checks the sizes and hands the decoder this object's conversion buffers. TakePicture copies a
 * displayed picture into m_scratch, which is swapped into the caller's picture only on success.
 */
#include "snapshot/MPEG2Frame.h"

#include "platform/ByteOrder.h"

#include <algorithm>
#include <cstring>
#include <utility>

extern "C" {
#include <mpeg2dec/mpeg2.h>
#include <mpeg2dec/mpeg2convert.h>
}

namespace {

constexpr size_t kTsPacketSize = 188;
constexpr uint8_t kTsSync = 0x47;
constexpr uint8_t kVideoStream = 0xE0;
constexpr uint8_t kPackHeader = 0xBA;
constexpr uint8_t kProgramEnd = 0xB9;
constexpr uint8_t kSystemHeader = 0xBB;
// The MPEG-2 PES header: start code, stream id, packet length, two flag bytes, header
// data length; the header data follows.
constexpr size_t kPesFixedHeader = 9;
constexpr size_t kPesPrefix = 6; // start code, stream id, packet length
constexpr size_t kMpeg2PackHeader = 14;
constexpr size_t kMpeg1PackHeader = 12;
// A video packet of length 0 takes its length from these bytes of the packet.
constexpr size_t kUnboundedLengthBytes = 27;
constexpr uint8_t kSequenceEnd[] = {0x00, 0x00, 0x01, 0xB7};

// Only packets with one of these three PIDs are read as video; all others are skipped.
bool IsVideoPid(uint32_t pid)
{
    return pid == 68 || pid == 48 || pid == 256;
}

// The caller must make sure at least 3 bytes are readable at p.
bool HasStartCodePrefix(const uint8_t* p)
{
    return p[0] == 0 && p[1] == 0 && p[2] == 1;
}

// The length the recorders' video packets of length 0 carry further in.
size_t UnboundedVideoLength(const uint8_t* packet)
{
    // The caller must make sure at least kUnboundedLengthBytes are available; ProgramPacket checks
    // this. A result of 0 ends the walk.
    const size_t b24 = packet[24];
    const size_t b25 = packet[25];
    const size_t b26 = packet[26];
    return ((b25 & 0xF0) + ((b24 & 0x7F) * 128 + (b25 & 7)) * 2) * 128 + b26;
}

// The size of the pack header at p (rest bytes available), 0 when its form is unknown.
size_t PackHeaderSize(const uint8_t* p, size_t rest)
{
    // The MPEG-2 form (top bits 01 in byte 4) is 14 bytes plus the stuffing count in the low 3
    // bits of byte 13, so p[13] = 0xF9 gives 15. The MPEG-1 form (top bits 0010) is 12 bytes. When
    // fewer than 14 bytes remain, 14 is returned without reading p[13], and the caller then ends
    // the walk.
    if (rest < 5)
        return 0;
    if ((p[4] & 0xC0) == 0x40)
        return rest < kMpeg2PackHeader ? kMpeg2PackHeader : kMpeg2PackHeader + (p[13] & 7);
    if ((p[4] & 0xF0) == 0x20)
        return kMpeg1PackHeader;
    return 0;
}

} // namespace

// A cursor over the caller's buffer. piece/pieceLength is the payload taken but not yet fed.
// seenPesHeader records whether a transport payload has opened with a video PES header.
struct CMPEG2Frame::Walk {
    const uint8_t* data;
    size_t length;
    size_t pos = 0;
    const uint8_t* piece = nullptr;
    size_t pieceLength = 0;
    bool seenPesHeader = false;

    // Each step checks Rest before advancing pos, so pos never passes length.
    size_t Rest() const { return length - pos; }
    const uint8_t* At() const { return data + pos; }
};

CMPEG2Frame::~CMPEG2Frame()
{
    if (m_decoder != nullptr)
        mpeg2_close(m_decoder);
}

int CMPEG2Frame::Decode(const uint8_t* bytes, size_t length, CSnapshotPicture& picture)
{
    if (bytes == nullptr || length == 0)
        return -1;
    // A new decoder on each call carries nothing over from an earlier buffer. Resetting the coded
    // size makes OnSequence set up the buffers anew.
    m_decoder = mpeg2_init();
    if (m_decoder == nullptr)
        return -1;
    m_codedWidth = 0;
    m_codedHeight = 0;
    Walk walk{bytes, length};
    const Outcome outcome = WalkBuffer(walk);
    mpeg2_close(m_decoder);
    m_decoder = nullptr;
    // Both kEnd (no picture) and kRefused give -1 and leave picture untouched.
    if (outcome != Outcome::kFrame)
        return -1;
    // m_scratch receives the caller's old picture and is reused on the next call.
    std::swap(m_scratch, picture);
    return static_cast<int>(picture.Header().sizeImage);
}

CMPEG2Frame::Outcome CMPEG2Frame::WalkBuffer(Walk& walk)
{
    while (walk.pos < walk.length) {
        // A first byte of 0x47 starts a transport packet; anything else is read as program stream.
        const Outcome step = walk.data[walk.pos] == kTsSync ? TransportPacket(walk) : ProgramPacket(walk);
        if (step == Outcome::kEnd)
            break;
        if (step != Outcome::kGoOn)
            return step;
    }
    // The last piece, then the sequence end: libmpeg2 hands a lone picture out only there.
    if (walk.pieceLength > 0) {
        const Outcome last = Feed(walk.piece, walk.pieceLength);
        if (last != Outcome::kGoOn)
            return last;
    }
    // A walk that produced no picture answers kEnd.
    const Outcome end = Feed(kSequenceEnd, sizeof kSequenceEnd);
    return end == Outcome::kGoOn ? Outcome::kEnd : end;
}

CMPEG2Frame::Outcome CMPEG2Frame::TransportPacket(Walk& walk)
{
    // A cut-short last packet ends the walk instead of refusing the buffer.
    if (walk.Rest() < kTsPacketSize)
        return Outcome::kEnd;
    const uint8_t* packet = walk.At();
    walk.pos += kTsPacketSize;
    // The PID is 13 bits: the low 5 bits of byte 1, then byte 2. For example, 0x41 0x00 gives
    // 0x100 = 256.
    const uint32_t pid = (uint32_t{packet[1] & 0x1Fu} << 8) | packet[2];
    if (!IsVideoPid(pid))
        return Outcome::kGoOn;
    const uint32_t adaptation = (packet[3] >> 4) & 3;
    if (adaptation == 2) // adaptation field only, no payload
        return Outcome::kGoOn;
    // Control values 0 and 1 put the payload right after the 4-byte header. With value 3, byte 4
    // holds the adaptation length: 7 puts the payload at 12, leaving 176 bytes.
    const size_t payloadAt = adaptation < 2 ? 4 : size_t{packet[4]} + 5;
    if (payloadAt >= kTsPacketSize)
        return Outcome::kGoOn;
    const uint8_t* payload = packet + payloadAt;
    const size_t payloadLength = kTsPacketSize - payloadAt;
    // A payload that opens a video PES packet skips the 9 fixed bytes plus the header data length
    // in byte 8. For example, payload[8] = 5 skips 14 bytes.
    if (payloadLength >= 4 && HasStartCodePrefix(payload) && payload[3] == kVideoStream) {
        if (payloadLength < kPesFixedHeader || kPesFixedHeader + payload[8] > payloadLength)
            return Outcome::kRefused;
        walk.seenPesHeader = true;
        const size_t headerLength = kPesFixedHeader + payload[8];
        return TakePiece(walk, payload + headerLength, payloadLength - headerLength);
    }
    // A continuation payload that comes before any PES header is refused.
    if (!walk.seenPesHeader)
        return Outcome::kRefused;
    return TakePiece(walk, payload, payloadLength);
}

CMPEG2Frame::Outcome CMPEG2Frame::ProgramPacket(Walk& walk)
{
    const uint8_t* p = walk.At();
    const size_t rest = walk.Rest();
    if (rest < 4)
        return Outcome::kEnd;
    if (!HasStartCodePrefix(p))
        return Outcome::kRefused;
    const uint8_t code = p[3];
    if (code == kPackHeader) {
        const size_t size = PackHeaderSize(p, rest);
        if (size == 0)
            return Outcome::kRefused;
        if (rest < size)
            return Outcome::kEnd;
        walk.pos += size;
        return Outcome::kGoOn;
    }
    if (code == kProgramEnd)
        return Outcome::kEnd;
    // Codes from kSystemHeader upward are packets with a length field. Non-video ones are skipped
    // whole; for example, length 20 advances 26 bytes.
    if (code < kSystemHeader)
        return Outcome::kRefused; // a bare elementary stream or an unknown code
    if (rest < kPesPrefix)
        return Outcome::kEnd;
    size_t length = GetBe16(p + 4);
    if (code != kVideoStream) {
        if (length == 0)
            return Outcome::kRefused;
        if (rest < kPesPrefix + length)
            return Outcome::kEnd;
        walk.pos += kPesPrefix + length;
        return Outcome::kGoOn;
    }
    // A video packet with length 0 takes its length from further inside the packet, and must have
    // that many bytes present.
    if (length == 0) {
        if (rest < kUnboundedLengthBytes)
            return Outcome::kEnd;
        length = UnboundedVideoLength(p);
        if (length == 0)
            return Outcome::kEnd;
    }
    const size_t total = kPesPrefix + length;
    if (rest < total)
        return Outcome::kEnd;
    // The PES fixed header and its header data must fit inside the packet before the payload is
    // taken.
    if (total < kPesFixedHeader || kPesFixedHeader + p[8] > total)
        return Outcome::kRefused;
    walk.pos += total;
    const size_t headerLength = kPesFixedHeader + p[8];
    return TakePiece(walk, p + headerLength, total - headerLength);
}

// Feeds the piece held so far, then holds this one. The pointers point into the caller's buffer,
// which stays valid until Decode returns.
CMPEG2Frame::Outcome CMPEG2Frame::TakePiece(Walk& walk, const uint8_t* piece, size_t length)
{
    if (walk.pieceLength > 0) {
        const Outcome fed = Feed(walk.piece, walk.pieceLength);
        if (fed != Outcome::kGoOn)
            return fed;
    }
    walk.piece = piece;
    walk.pieceLength = length;
    return Outcome::kGoOn;
}

CMPEG2Frame::Outcome CMPEG2Frame::Feed(const uint8_t* piece, size_t length)
{
    auto* start = const_cast<uint8_t*>(piece);
    mpeg2_buffer(m_decoder, start, start + length);
    // Every state but the buffer's consumes input, and a start code takes at least 4 bytes:
    // the loop ends long before this bound, which only guards against a library fault.
    const size_t maxStates = length + 64;
    for (size_t state = 0; state < maxStates; ++state) {
        switch (mpeg2_parse(m_decoder)) {
        // The decoder has used up the piece and needs more input.
        case STATE_BUFFER:
            return Outcome::kGoOn;
        case STATE_SEQUENCE:
        case STATE_SEQUENCE_MODIFIED:
            if (OnSequence() == Outcome::kRefused)
                return Outcome::kRefused;
            break;
        case STATE_SLICE:
        // A picture may be ready in these states; TakePicture answers kFrame only for one it can
        // take.
        case STATE_END:
        case STATE_INVALID_END:
            if (TakePicture() == Outcome::kFrame)
                return Outcome::kFrame;
            break;
        default:
            break;
        }
    }
    // Reaching the bound counts as refused.
    return Outcome::kRefused;
}

CMPEG2Frame::Outcome CMPEG2Frame::OnSequence()
{
    const mpeg2_sequence_t* sequence = mpeg2_info(m_decoder)->sequence;
    // The visible size must not exceed the coded size and must fit a CSnapshotPicture.
    if (sequence == nullptr || sequence->picture_width > sequence->width ||
        sequence->picture_height > sequence->height ||
        !CSnapshotPicture::Fits(static_cast<int32_t>(sequence->picture_width),
                                static_cast<int32_t>(sequence->picture_height)))
        return Outcome::kRefused;
    if (m_codedWidth != 0) {
        // A sequence header again: the buffers stay as they are, for the same picture size only.
        return sequence->width == m_codedWidth && sequence->height == m_codedHeight ? Outcome::kGoOn
                                                                                    : Outcome::kRefused;
    }
    // Output is converted to packed BGR, 3 bytes per pixel.
    if (mpeg2_convert(m_decoder, mpeg2convert_rgb(MPEG2CONVERT_BGR, 24), nullptr) != 0)
        return Outcome::kRefused;
    // Each buffer holds a whole coded picture; for example, 720×576 takes 1,244,160 bytes.
    const size_t bytes = size_t{sequence->width} * sequence->height * 3;
    for (std::vector<uint8_t>& buffer : m_converted) {
        if (buffer.size() != bytes)
            buffer.assign(bytes, 0);
    }
    m_codedWidth = sequence->width;
    m_codedHeight = sequence->height;
    // The decoder is set to use the buffers given through mpeg2_set_buf, and mpeg2_skip(…, 0)
    // keeps it from skipping pictures.
    mpeg2_custom_fbuf(m_decoder, 0);
    for (std::vector<uint8_t>& buffer : m_converted) {
        uint8_t* planes[3] = {buffer.data(), nullptr, nullptr};
        mpeg2_set_buf(m_decoder, planes, nullptr);
    }
    mpeg2_skip(m_decoder, 0);
    return Outcome::kGoOn;
}

CMPEG2Frame::Outcome CMPEG2Frame::TakePicture()
{
    const mpeg2_info_t* info = mpeg2_info(m_decoder);
    // With no displayed picture yet, decoding goes on.
    if (info->display_fbuf == nullptr || info->display_fbuf->buf[0] == nullptr || info->sequence == nullptr)
        return Outcome::kGoOn;
    const mpeg2_sequence_t& sequence = *info->sequence;
    const uint8_t* source = info->display_fbuf->buf[0];
    // Only a picture in one of the buffers handed over for the current sequence is taken.
    const bool ours = std::any_of(m_converted.begin(), m_converted.end(),
                                  [source](const std::vector<uint8_t>& buffer) { return buffer.data() == source; });
    if (!ours || sequence.width != m_codedWidth || sequence.height != m_codedHeight)
        return Outcome::kGoOn;
    const auto width = static_cast<int32_t>(sequence.picture_width);
    const auto height = static_cast<int32_t>(sequence.picture_height);
    // The scratch picture takes the visible size; if it cannot be resized, the buffer is refused.
    if (!m_scratch.Resize(width, height))
        return Outcome::kRefused;
    // The converter writes rows of the coded width.
    const size_t sourceStride = size_t{sequence.width} * 3;
    // Only the visible width of each row is copied. For example, coded width 720 and picture width
    // 704 give a 2,160-byte stride, of which 2,112 bytes per row are copied.
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(m_scratch.Row(y), source + static_cast<size_t>(y) * sourceStride, static_cast<size_t>(width) * 3);
    return Outcome::kFrame;
}
