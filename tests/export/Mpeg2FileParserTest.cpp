/*
 * Checks the MPEG-2 file parser against program and transport streams built byte by byte here, and
 * against files that ffmpeg writes. Helpers build PES packets, a pack header and 188-byte
 * transport packets. WalkBytes writes such bytes to a temporary file, and Walk opens the file,
 * parses it to the end and returns what the parser handed to a CPayloadRecorder sink. The cases
 * cover which packets reach the sink and how damaged bytes are stepped over. They also call the
 * single-packet steps (ParsePesPacket, FindPacket and others) directly; these answer kNeedMore
 * until a whole packet is in the buffer.
 */
#include "export/Mpeg2FileParser.h"

#include "platform/ByteOrder.h"
#include "tests/export/ExportFixtures.h"
#include "tests/support/RunProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace XPegVideoFile;

namespace {


// The video elementary stream of a file, as ffmpeg extracts it.
Bytes FfmpegElementaryStream(const std::string& path)
{
    // Copies the first video stream unchanged into a raw MPEG-2 video stream on standard output.
    // The parser's joined payloads must equal these bytes exactly.
    const ProcessResult result = RunProcess("/usr/bin/ffmpeg", {"-v", "error", "-i", path, "-map", "0:v", "-c", "copy", "-f",
                                                       "mpeg2video", "-"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return Bytes(result.out.begin(), result.out.end());
}

// A program-stream video PES packet with `headerData` as its header data and `payload`.
Bytes PesPacket(const Bytes& headerData, const Bytes& payload, uint8_t streamId = 0xE0, uint8_t flags = 0x00)
{
    // Bytes 4–5 hold the packet length, filled in below once the size is known. Byte 7 carries the
    // flags (0x80 for a PTS, 0xC0 for a PTS and a DTS in the cases below), and byte 8 holds the
    // header data length, so the payload starts at 9 plus that length.
    Bytes pes = {0, 0, 1, streamId, 0, 0, 0x80, flags, static_cast<uint8_t>(headerData.size())};
    pes.insert(pes.end(), headerData.begin(), headerData.end());
    pes.insert(pes.end(), payload.begin(), payload.end());
    // The length counts every byte after the length field: for 300 payload bytes and no header
    // data it is 9 + 300 − 6 = 303.
    PutBe16(&pes[4], static_cast<uint16_t>(pes.size() - 6));
    return pes;
}

Bytes PackHeader()
{
    // Fourteen bytes; the parser needs all of them before it steps over the header, and thirteen
    // give kNeedMore in PacketStepsNeedWholePackets.
    return {0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 0, 0, 3, 0xF8};
}

// A transport packet of `pid` holding `payload` (padded with an adaptation field).
Bytes TransportPacket(uint16_t pid, bool unitStart, const Bytes& payload)
{
    // Byte 1 carries the unit-start bit and the PID's high bits, and byte 2 carries its low byte;
    // 0x10 in byte 3 means payload only.
    Bytes packet = {0x47, static_cast<uint8_t>((unitStart ? 0x40 : 0) | (pid >> 8)), static_cast<uint8_t>(pid), 0x10};
    // Every packet comes out at 188 bytes: 4 header bytes, `room` adaptation bytes and the
    // payload. For 50 payload bytes room is 134, giving a length byte of 133, a flags byte and 132
    // stuffing bytes. A full 184-byte payload leaves room 0 and no adaptation field.
    const size_t room = 184 - payload.size();
    if (room > 0) {
        // 0x30 marks an adaptation field before the payload.
        packet[3] = 0x30;
        packet.push_back(static_cast<uint8_t>(room - 1));
        if (room > 1) {
            packet.push_back(0);
            packet.insert(packet.end(), room - 2, 0xFF);
        }
    }
    packet.insert(packet.end(), payload.begin(), payload.end());
    return packet;
}

Bytes Filled(size_t size, uint8_t value)
{
    return Bytes(size, value);
}

} // namespace

class Mpeg2FileParserTest : public ::testing::Test {
protected:
    // Walks a file and returns what was handed on.
    CPayloadRecorder Walk(const std::string& path, bool expectOpen = true)
    {
        CPayloadRecorder sink;
        CMpeg2FileParser parser(&sink);
        // When Open fails nothing is parsed; when it succeeds, the whole file must be walked,
        // leaving progress at exactly 100.
        EXPECT_EQ(parser.Open(path), expectOpen);
        if (expectOpen) {
            EXPECT_TRUE(parser.Parse());
            EXPECT_EQ(parser.GetProgress(), 100.0f);
        }
        return sink;
    }
    CPayloadRecorder WalkBytes(const Bytes& bytes)
    {
        // Each call overwrites the same file, so a walk sees only the bytes of its own case.
        const std::string path = m_dir.File("stream.mpg");
        WriteBytes(path, bytes);
        return Walk(path);
    }

    CTempDir m_dir;
};

TEST_F(Mpeg2FileParserTest, FfmpegStreamsGiveTheirVideoStream)
{
    struct Case {
        const char* muxer;
        int pid;
        bool yieldsVideo;
    };
    // The program stream (vob) uses no PID. The parser takes 48 and 68 as video PIDs but not 256
    // (IsVideoPid(0x100) is false below), so that file hands on nothing.
    const Case cases[] = {{"vob", 0, true}, {"mpegts", 48, true}, {"mpegts", 68, true}, {"mpegts", 256, false}};
    for (const Case& c : cases) {
        const std::string path = m_dir.File("ffmpeg.mpg");
        WriteFfmpegMpeg2(path, 176, 144, 15, c.muxer, c.pid);
        const CPayloadRecorder sink = Walk(path);
        ASSERT_EQ(sink.ends.size(), 1u) << c.muxer << c.pid;
        // One end notice per walk, with the same arguments whatever the muxer.
        EXPECT_EQ(sink.ends[0], std::make_pair(0, false));
        if (!c.yieldsVideo) {
            EXPECT_TRUE(sink.payloads.empty()) << c.pid;
            continue;
        }
        const Bytes video = FfmpegElementaryStream(path);
        ASSERT_GT(video.size(), 1000u);
        EXPECT_EQ(sink.Joined(), video) << c.muxer << " pid " << c.pid;
        // Every payload from these files goes out with pts 0.
        for (const auto& payload : sink.payloads)
            EXPECT_EQ(payload.pts, 0u);
    }
}

TEST_F(Mpeg2FileParserTest, ProgramStreamHeaderLengthFilter)
{
    // Five bytes of time stamp as the header data of a PES carrying a PTS, and ten for one
    // carrying a PTS and a DTS; the flags of each case say which is present.
    const Bytes pts = {0x21, 0, 1, 0, 1};
    const Bytes ptsDts = {0x31, 0, 1, 0, 1, 0x11, 0, 1, 0, 1};
    struct Case {
        const char* name;
        Bytes header;
        uint8_t flags;
        bool handedOn;
    };
    // The parser accepts header data that is exactly what the flags announce, that plus 0xFF
    // stuffing, or 23 or 95 bytes of anything. It drops the packet for 7 bytes of other data, or
    // for a byte after a PTS that is not 0xFF.
    const Case cases[] = {
        {"no header data", {}, 0x00, true},
        {"PTS", pts, 0x80, true},
        {"PTS and DTS", ptsDts, 0xC0, true},
        {"23 bytes", Filled(23, 0x55), 0x00, true},
        {"95 bytes", Filled(95, 0x55), 0x00, true},
        {"7 bytes of something else", Filled(7, 0x55), 0x00, false},
        {"PTS and DTS then one stuffing byte", [&] { Bytes b = ptsDts; b.push_back(0xFF); return b; }(), 0xC0, true},
        {"PTS then a byte that is not stuffing", [&] { Bytes b = pts; b.push_back(0x00); return b; }(), 0x80, false},
        {"stuffing only", Filled(3, 0xFF), 0x00, true},
    };
    for (const Case& c : cases) {
        const Bytes payload = {0, 0, 1, 0xB3, 1, 2, 3, 4};
        Bytes stream = PackHeader();
        const Bytes pes = PesPacket(c.header, payload, 0xE0, c.flags);
        stream.insert(stream.end(), pes.begin(), pes.end());
        stream.resize(400, 0); // room for the search
        const CPayloadRecorder sink = WalkBytes(stream);
        if (c.handedOn) {
            ASSERT_EQ(sink.payloads.size(), 1u) << c.name;
            EXPECT_EQ(sink.payloads[0].data, payload) << c.name;
        } else {
            EXPECT_TRUE(sink.payloads.empty()) << c.name;
        }
    }
}

TEST_F(Mpeg2FileParserTest, OnlyVideoPacketsAreHandedOn)
{
    Bytes stream = PackHeader();
    // 0xC0, 0xBD, 0xBE and 0xBF are passed over; only 0xE0 and 0xE1 come out, in file order. Each
    // payload repeats its id, so the output shows which packet it came from.
    for (const uint8_t id : {0xC0, 0xBD, 0xBE, 0xBF, 0xE0, 0xE1}) {
        const Bytes pes = PesPacket({}, {id, id, id}, id);
        stream.insert(stream.end(), pes.begin(), pes.end());
    }
    stream.resize(400, 0);
    const CPayloadRecorder sink = WalkBytes(stream);
    ASSERT_EQ(sink.payloads.size(), 2u);
    EXPECT_EQ(sink.payloads[0].data, (Bytes{0xE0, 0xE0, 0xE0}));
    EXPECT_EQ(sink.payloads[1].data, (Bytes{0xE1, 0xE1, 0xE1}));
}

TEST_F(Mpeg2FileParserTest, TransportLatchWaitsForAStartingPacket)
{
    const Bytes start = PesPacket({}, Filled(20, 0xA1));
    Bytes pesHead(start.begin(), start.end());
    PutBe16(&pesHead[4], 0); // unbounded, as in transport streams
    Bytes stream;
    auto add = [&stream](const Bytes& packet) { stream.insert(stream.end(), packet.begin(), packet.end()); };
    add(TransportPacket(48, false, Filled(50, 0x10)));   // before any start: dropped
    add(TransportPacket(100, true, pesHead));            // another PID: dropped
    add(TransportPacket(68, true, pesHead));             // the first start
    add(TransportPacket(48, false, Filled(184, 0x20)));  // continuation, whole
    add(TransportPacket(48, true, Filled(30, 0x30)));    // starts, but no video PES: dropped
    // Once a video PID has started a PES, a continuation packet hands on all of its 184 bytes,
    // even on a different video PID from the one that started (68, then 48). With length 0 the
    // starting packet hands on the 20 bytes after its PES header.
    const CPayloadRecorder sink = WalkBytes(stream);
    ASSERT_EQ(sink.payloads.size(), 2u);
    EXPECT_EQ(sink.payloads[0].data, Filled(20, 0xA1));
    EXPECT_EQ(sink.payloads[1].data, Filled(184, 0x20));
}

TEST_F(Mpeg2FileParserTest, TransportPesWithStatedLengthRunsOnInLaterPackets)
{
    // A PES packet of 400 payload bytes with its length stated spans three packets.
    const Bytes pes = PesPacket({}, Filled(400, 0x77));
    Bytes stream;
    // The 409-byte PES (9 header bytes and 400 payload bytes) is cut at 0, 184 and 368 into parts
    // of 184, 184 and 41 bytes. Only the first packet is marked as a unit start, and
    // TransportPacket pads the last.
    for (size_t at = 0; at < pes.size(); at += 184) {
        const Bytes part(pes.begin() + static_cast<ptrdiff_t>(at),
                         pes.begin() + static_cast<ptrdiff_t>(std::min(pes.size(), at + 184)));
        const Bytes packet = TransportPacket(48, at == 0, part);
        stream.insert(stream.end(), packet.begin(), packet.end());
    }
    const CPayloadRecorder sink = WalkBytes(stream);
    // The joined payloads give back exactly the 400 bytes: neither the PES header nor the last
    // packet's padding is handed on.
    EXPECT_EQ(sink.Joined(), Filled(400, 0x77));
}

TEST_F(Mpeg2FileParserTest, DamagedDataIsSteppedOver)
{
    struct Case {
        const char* name;
        Bytes junk;
    };
    const Case cases[] = {
        {"zeros", Filled(1000, 0)},
        {"a false start code", {0, 0, 1, 0xE0, 0xFF, 0xFF, 0x80, 0, 0}},
        {"an adaptation field longer than its packet",
         [] { Bytes b = TransportPacket(48, true, {}); b[4] = 200; return b; }()},
    };
    // Each case puts its junk before a valid pack and PES, and the walk must still hand on the
    // PES's 10 bytes and nothing from the junk. The junk is a run of zeros, a video start code
    // whose length 0xFFFF reaches past the file, or a transport packet whose adaptation length of
    // 200 exceeds the 183 bytes after its length byte.
    for (const Case& c : cases) {
        Bytes stream = c.junk;
        const Bytes pack = PackHeader();
        const Bytes pes = PesPacket({}, Filled(10, 0x42));
        stream.insert(stream.end(), pack.begin(), pack.end());
        stream.insert(stream.end(), pes.begin(), pes.end());
        const CPayloadRecorder sink = WalkBytes(stream);
        EXPECT_EQ(sink.Joined(), Filled(10, 0x42)) << c.name;
    }
}

TEST_F(Mpeg2FileParserTest, PacketStepsNeedWholePackets)
{
    // No sink and no file: these calls step over single packets held in memory.
    CMpeg2FileParser parser(nullptr);
    CMpeg2FileParser::Packet packet;
    const Bytes transport = TransportPacket(48, false, Filled(184, 1));
    // One byte short of a 188-byte transport packet.
    EXPECT_EQ(parser.ParseTransportPacket(transport.data(), 187, packet), CMpeg2FileParser::kNeedMore);
    EXPECT_EQ(parser.ParsePackHeader(transport.data(), 13, packet), CMpeg2FileParser::kNeedMore);
    const Bytes pes = PesPacket({}, Filled(300, 2));
    EXPECT_EQ(parser.ParsePesPacket(pes.data(), pes.size() - 1, packet), CMpeg2FileParser::kNeedMore);
    // With no header data, the payload starts at 9 (6 bytes up to and including the length, then
    // the two flag bytes and the header length byte), and the step uses the packet to its last
    // byte.
    ASSERT_EQ(parser.ParsePesPacket(pes.data(), pes.size(), packet), CMpeg2FileParser::kPayload);
    EXPECT_EQ(packet.payloadStart, 9u);
    EXPECT_EQ(packet.payloadEnd, pes.size());
    EXPECT_EQ(packet.used, pes.size());
    EXPECT_EQ(parser.FindPacket(pes.data(), 100, packet), CMpeg2FileParser::kNeedMore)
        << "fewer than 188 bytes could still be a transport packet";
    // A 0xBE packet of 9 + 2100 = 2109 bytes is skipped whole when all its bytes are present, and
    // refused when only 2033 are.
    Bytes padding = PesPacket({}, Filled(2100, 0xFF), 0xBE);
    size_t used = 0;
    EXPECT_TRUE(parser.SkipPaddingPacket(padding.data(), padding.size(), used));
    EXPECT_EQ(used, padding.size());
    EXPECT_FALSE(parser.SkipPaddingPacket(padding.data(), 2033, used));
    EXPECT_FALSE(parser.IsVideoPid(0x100));
}

TEST_F(Mpeg2FileParserTest, ShortLastPacketAtTheEndOfTheFile)
{
    // No pack header and no padding: the file ends exactly where the second PES ends, 13 bytes
    // after the first PES's 1009. That is fewer than the 188 bytes FindPacket otherwise waits for.
    Bytes stream = PesPacket({}, Filled(1000, 0x11));
    const Bytes last = PesPacket({}, {0, 0, 1, 0xB7});
    stream.insert(stream.end(), last.begin(), last.end());
    const CPayloadRecorder sink = WalkBytes(stream);
    ASSERT_EQ(sink.payloads.size(), 2u);
    // The end-code packet must still be handed on whole at the end of the file, not held back
    // waiting for more bytes.
    EXPECT_EQ(sink.payloads[1].data, (Bytes{0, 0, 1, 0xB7}));
}
