#pragma once

#include "export/XpegBuffer.h"
#include "export/XpegFileReader.h"

namespace XPegVideoFile {

// Reads an MPEG-2 program stream or transport stream and hands on the video elementary
// stream piece by piece (type 0): the payload of each video PES packet, and in a transport
// stream the payload of each packet of the video PIDs (48 and 68) once a packet starting a
// PES packet has been seen. Packets that cannot be understood are stepped over.
class CMpeg2FileParser : public CXpegFileReader {
public:
    // What a packet step found.
    enum Found { kNothing = 0, kPayload = 1, kNeedMore = 2 };

    // The place of a payload in the data given to a step; times are not read (zero).
    struct Packet {
        size_t used = 0;
        uint64_t pts = 0;
        uint64_t dts = 0;
        size_t payloadStart = 0;
        size_t payloadEnd = 0;
    };

    static constexpr size_t kTransportPacketSize = 188;
    static constexpr size_t kPackHeaderSize = 14;

    explicit CMpeg2FileParser(IXpegParserNotify* sink) : CXpegFileReader(sink), m_buffer(4096) {}
    ~CMpeg2FileParser() override = default;

    bool Parse() override;

    // The packet steps, on `length` bytes from `data`. Each sets packet.used to the bytes
    // it took (FindPacket: at least one per step it makes) and, with kPayload, the payload.
    Found FindPacket(const uint8_t* data, size_t length, Packet& packet);
    Found ParseTransportPacket(const uint8_t* data, size_t length, Packet& packet);
    Found ParsePackHeader(const uint8_t* data, size_t length, Packet& packet);
    Found ParsePesPacket(const uint8_t* data, size_t length, Packet& packet);
    // Steps over a padding packet (00 00 01 BE) when at least 2034 bytes are given.
    bool SkipPaddingPacket(const uint8_t* data, size_t length, size_t& used);
    virtual bool IsVideoPid(uint32_t pid) const { return pid == 48 || pid == 68; }

    // Whether the header data of a PES packet is acceptable: one of the lengths 0, 5, 10,
    // 23 and 95, or exactly the optional fields its flags announce followed by stuffing.
    static bool IsAcceptedPesHeader(const uint8_t* pes, size_t headerLength);

private:
    // Hands on the payloads of the data at the front of the buffer; returns the bytes used
    // (what is left is an incomplete packet).
    size_t ProcessChunk(const uint8_t* data, size_t length);

    CXpegBuffer m_buffer;
    bool m_transportStarted = false; // a video packet starting a PES packet was seen
    bool m_atEnd = false;            // the file is read to its end: no more data will come
};

} // namespace XPegVideoFile
