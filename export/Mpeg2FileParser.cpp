/*
 * Finds the video payload in MPEG-2 transport packets, program-stream packs and bare PES packets.
 * Parse reads the file into m_buffer and lets ProcessChunk hand on every payload FindPacket finds;
 * bytes of a packet not yet complete stay in the buffer for the next read. FindPacket chooses a
 * step by the first bytes. Each step reports kNothing with the bytes to skip, kPayload with the
 * payload's place, or kNeedMore. Once the file is read to its end, m_atEnd turns every kNeedMore
 * into a one-byte skip, so the last bytes are still searched.
 */
#include "export/Mpeg2FileParser.h"

#include "export/StreamType.h"
#include "platform/ByteOrder.h"

#include <algorithm>

namespace XPegVideoFile {

namespace {

constexpr size_t kPesHeaderSize = 9; // start code, id, length, two flag bytes, header length
constexpr size_t kPaddingPacketMinimum = 2034;

bool IsStartCode(const uint8_t* data, size_t length, uint8_t id)
{
    return length >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 1 && data[3] == id;
}

bool HasStartCodePrefix(const uint8_t* data, size_t length)
{
    return length >= 3 && data[0] == 0 && data[1] == 0 && data[2] == 1;
}

// Stream ids whose packets carry no elementary stream header: used whole, nothing handed on.
bool IsHeaderlessStream(uint8_t id)
{
    switch (id) {
    case 0xBC: case 0xBE: case 0xBF: case 0xF0: case 0xF1: case 0xF2: case 0xF8: case 0xFF:
        return true;
    default:
        return false;
    }
}

bool IsVideoStream(uint8_t id)
{
    // Stream ids 0xE0 to 0xEF are video; for example, 0xE3 passes and 0xC0 does not.
    return (id & 0xF0) == 0xE0;
}

// The bytes of the PES extension announced by its flag byte at `ext` (within `room` bytes);
// SIZE_MAX when it does not fit.
size_t PesExtensionLength(const uint8_t* ext, size_t room)
{
    if (room < 1)
        return SIZE_MAX;
    const uint8_t flags = ext[0];
    size_t length = 1;
    if (flags & 0x80)
        length += 16; // private data
    if (flags & 0x40) {
        if (length >= room)
            return SIZE_MAX;
        // The length byte is read only after checking that it lies within room. For example, flags
        // 0x40 with a field length byte of 12 give 1 + 1 + 12 = 14 bytes.
        length += 1 + ext[length]; // pack header field
    }
    if (flags & 0x20)
        length += 2; // program packet sequence counter
    if (flags & 0x10)
        length += 2; // P-STD buffer
    if (flags & 0x01) {
        if (length >= room)
            return SIZE_MAX;
        length += 1 + (ext[length] & 0x7F); // extension 2
    }
    return length <= room ? length : SIZE_MAX;
}

} // namespace

bool CMpeg2FileParser::IsAcceptedPesHeader(const uint8_t* pes, size_t headerLength)
{
    switch (headerLength) {
    case 0: case 5: case 10: case 23: case 95:
        return true;
    default:
        break;
    }
    // Other lengths are taken when the header holds just the fields its flags announce,
    // padded with stuffing bytes, as standard multiplexers write it.
    const uint8_t flags = pes[7];
    const uint8_t* fields = pes + kPesHeaderSize;
    size_t length = 0;
    static constexpr size_t kTimeFields[4] = {0, SIZE_MAX, 5, 10};
    // The top two flag bits give the time fields: none, a forbidden value, PTS (5 bytes) or PTS
    // and DTS (10 bytes).
    if (kTimeFields[flags >> 6] == SIZE_MAX)
        return false;
    length += kTimeFields[flags >> 6];
    length += (flags & 0x20) ? 6 : 0; // ESCR
    length += (flags & 0x10) ? 3 : 0; // ES rate
    length += (flags & 0x08) ? 1 : 0; // trick mode
    length += (flags & 0x04) ? 1 : 0; // copy information
    length += (flags & 0x02) ? 2 : 0; // CRC
    // Fields longer than the stated header are rejected, which also keeps headerLength - length
    // below from wrapping.
    if (length > headerLength)
        return false;
    if (flags & 0x01) {
        const size_t extension = PesExtensionLength(fields + length, headerLength - length);
        if (extension == SIZE_MAX)
            return false;
        length += extension;
    }
    // For example, headerLength 8 with flags 0x80 holds a 5-byte PTS and must end in 3 bytes of
    // 0xFF.
    return std::all_of(fields + length, fields + headerLength, [](uint8_t b) { return b == 0xFF; });
}

CMpeg2FileParser::Found CMpeg2FileParser::ParsePesPacket(const uint8_t* data, size_t length, Packet& packet)
{
    if (length < 6)
        return kNeedMore;
    if (!HasStartCodePrefix(data, length)) {
        packet.used = 1; // not a packet: look for the next start code
        return kNothing;
    }
    // The length counts the bytes after itself, so the packet spans 6 + packetLength bytes; zero
    // means unbounded, as video packets in transport streams may be.
    const size_t packetLength = GetBe16(data + 4);
    if (length < 6 + packetLength)
        return kNeedMore;
    const uint8_t id = data[3];
    if (IsHeaderlessStream(id)) {
        packet.used = 6 + packetLength;
        return kNothing;
    }
    if (length < kPesHeaderSize)
        return kNeedMore;
    const size_t headerLength = data[8];
    const size_t start = kPesHeaderSize + headerLength;
    size_t payloadLength = 0;
    if (packetLength == 0) {
        if (start > length)
            return kNeedMore;
        payloadLength = length - start;
    } else {
        if (packetLength < headerLength + 3) {
            packet.used = 6 + packetLength; // header longer than the packet
            return kNothing;
        }
        // The 3 bytes are the two flag bytes and the header length byte. For example, packetLength
        // 2000 with headerLength 5 gives 1992 payload bytes from offset 14, ending at 2006 = 6 +
        // 2000.
        payloadLength = packetLength - headerLength - 3;
    }
    if (start + payloadLength > length)
        return kNeedMore;
    // Non-video packets and unaccepted headers are stepped over whole, keeping the search on
    // packet boundaries.
    if (!IsVideoStream(id) || !IsAcceptedPesHeader(data, headerLength)) {
        packet.used = packetLength == 0 ? start + payloadLength : 6 + packetLength;
        return kNothing;
    }
    packet.payloadStart = start;
    packet.payloadEnd = start + payloadLength;
    packet.used = packet.payloadEnd;
    packet.pts = 0;
    packet.dts = 0;
    return kPayload;
}

CMpeg2FileParser::Found CMpeg2FileParser::ParsePackHeader(const uint8_t* data, size_t length, Packet& packet)
{
    // The pack header is taken as a fixed 14 bytes, and the packet right behind it is parsed in
    // the same step.
    if (length < kPackHeaderSize)
        return kNeedMore;
    if (!IsStartCode(data, length, 0xBA)) {
        packet.used = 1;
        return kNothing;
    }
    Packet inner;
    const Found found = ParsePesPacket(data + kPackHeaderSize, length - kPackHeaderSize, inner);
    if (found == kNeedMore)
        return kNeedMore; // the pack is read again with more data
    packet = inner;
    packet.used = kPackHeaderSize + inner.used;
    packet.payloadStart += kPackHeaderSize;
    packet.payloadEnd += kPackHeaderSize;
    return found;
}

CMpeg2FileParser::Found CMpeg2FileParser::ParseTransportPacket(const uint8_t* data, size_t length, Packet& packet)
{
    if (length < kTransportPacketSize)
        return kNeedMore;
    // A transport step takes the whole 188-byte packet unless the sync byte is missing.
    packet.used = kTransportPacketSize;
    if (data[0] != 0x47) {
        packet.used = 1;
        return kNothing;
    }
    // The PID is the low 5 bits of byte 1 followed by byte 2; for example, bytes 0x40 0x30 give
    // PID 48 with the unit start bit set.
    const uint32_t pid = ((data[1] & 0x1Fu) << 8) | data[2];
    // Packets of other PIDs, or with no payload (bit 0x10 of byte 3 clear), are skipped.
    if (!IsVideoPid(pid) || (data[3] & 0x10) == 0)
        return kNothing;
    size_t start = 4;
    if (data[3] & 0x20) {
        // Byte 4 gives the adaptation field's length, so the payload starts after it; a length of
        // 7 puts it at 12.
        start = 5 + size_t{data[4]};
        if (start > kTransportPacketSize)
            return kNothing; // adaptation field longer than the packet: malformed
    }
    const bool unitStart = (data[1] & 0x40) != 0;
    // Packets before the first unit start are dropped, so the decoder starts at the beginning of a
    // PES packet.
    if (!m_transportStarted)
        m_transportStarted = unitStart;
    if (!m_transportStarted)
        return kNothing;
    if (!unitStart) {
        packet.payloadStart = start;
        packet.payloadEnd = kTransportPacketSize;
        return start < kTransportPacketSize ? kPayload : kNothing;
    }
    // A unit start is taken only when it opens stream 0xE0.
    if (!IsStartCode(data + start, kTransportPacketSize - start, 0xE0))
        return kNothing;
    Packet inner;
    const Found found = ParsePesPacket(data + start, kTransportPacketSize - start, inner);
    if (found == kPayload) {
        packet.payloadStart = start + inner.payloadStart;
        packet.payloadEnd = start + inner.payloadEnd;
        return kPayload;
    }
    // A PES packet of stated length runs on in the next packets: its first part is what
    // this packet holds behind the header.
    const uint8_t* pes = data + start;
    const size_t room = kTransportPacketSize - start;
    // The header must lie whole within this packet, with at least one payload byte behind it,
    // before pes[8] is used.
    if (found == kNeedMore && room >= kPesHeaderSize && kPesHeaderSize + pes[8] < room &&
        IsAcceptedPesHeader(pes, pes[8])) {
        packet.payloadStart = start + kPesHeaderSize + pes[8];
        packet.payloadEnd = kTransportPacketSize;
        return kPayload;
    }
    return kNothing;
}

bool CMpeg2FileParser::SkipPaddingPacket(const uint8_t* data, size_t length, size_t& used)
{
    if (length < kPaddingPacketMinimum || !IsStartCode(data, length, 0xBE))
        return false;
    used = 6 + size_t{GetBe16(data + 4)};
    return true;
}

CMpeg2FileParser::Found CMpeg2FileParser::FindPacket(const uint8_t* data, size_t length, Packet& packet)
{
    size_t offset = 0;
    while (offset < length) {
        const uint8_t* at = data + offset;
        const size_t left = length - offset;
        Packet step;
        Found found = kNothing;
        if (at[0] == 0x47) {
            found = ParseTransportPacket(at, left, step);
        } else if (IsStartCode(at, left, 0xBA)) {
            found = ParsePackHeader(at, left, step);
        } else if (length < kTransportPacketSize && !m_atEnd) {
            found = kNeedMore;
        } else {
            found = ParsePesPacket(at, left, step);
        }
        if (found == kNeedMore && m_atEnd) {
            // No more data will come: what claims to need more is not a packet.
            offset += 1;
            continue;
        }
        if (found == kNeedMore) {
            // Bytes already skipped count as used, so the caller drops them and resumes at this
            // packet.
            packet.used = offset;
            return kNeedMore;
        }
        if (found == kPayload) {
            packet = step;
            // Step offsets are relative to `at`, so they are shifted by the bytes skipped before
            // it.
            packet.used = offset + step.used;
            packet.payloadStart += offset;
            packet.payloadEnd += offset;
            return kPayload;
        }
        // Every step advances at least one byte, so the loop ends.
        offset += std::max<size_t>(step.used, 1);
    }
    packet.used = std::min(offset, length);
    return kNothing;
}

size_t CMpeg2FileParser::ProcessChunk(const uint8_t* data, size_t length)
{
    size_t offset = 0;
    while (offset < length) {
        Packet packet;
        const Found found = FindPacket(data + offset, length - offset, packet);
        offset += packet.used;
        AddPosition(packet.used);
        if (found == kNeedMore)
            break;
        if (found == kPayload) {
            // offset has already moved past the packet, so the packet's start is offset -
            // packet.used.
            const uint8_t* payload = data + offset - packet.used + packet.payloadStart;
            NotifyData(kStreamMpeg2, payload, static_cast<uint32_t>(packet.payloadEnd - packet.payloadStart), packet.pts,
                       packet.dts);
        }
    }
    return offset;
}

bool CMpeg2FileParser::Parse()
{
    if (!CXpegFileReader::Parse())
        return false;
    m_transportStarted = false;
    m_atEnd = false;
    SetPosition(0);
    SeekTo(0);
    m_buffer.Clear();
    // The buffer holds up to kPayloadBufferSize bytes of file, plus padding behind them.
    if (!m_buffer.Reserve(kPayloadBufferSize + kPayloadPadding)) {
        EndParse();
        return false;
    }
    bool result = true;
    uint64_t streamPosition = 0;
    while (true) {
        if (IsAborted()) {
            result = false;
            break;
        }
        bool failed = false;
        const size_t room = kPayloadBufferSize - std::min(m_buffer.Size(), kPayloadBufferSize);
        const size_t got = ReadSome(m_buffer.End(), room, failed);
        if (failed) {
            result = false;
            break;
        }
        if (got == 0) {
            // The end of the file: what is left may still hold a short last packet.
            m_atEnd = true;
            ProcessChunk(m_buffer.Data(), m_buffer.Size());
            break;
        }
        m_buffer.Commit(got);
        // The padding behind the new data is zeroed again after every read.
        std::fill_n(m_buffer.End(), kPayloadPadding, uint8_t{0});
        const size_t consumed = ProcessChunk(m_buffer.Data(), m_buffer.Size());
        m_buffer.Drop(consumed);
        streamPosition += consumed;
        // Once every byte of the file has been consumed, no further read is made.
        if (streamPosition >= FileSize())
            break;
    }
    SetPosition(FileSize());
    // NotifyEnd is sent on every path past the buffer reservation, reporting whether the walk was
    // aborted.
    NotifyEnd(kStreamMpeg2, AbortedFlag());
    m_buffer.Free();
    EndParse();
    return result;
}

} // namespace XPegVideoFile
