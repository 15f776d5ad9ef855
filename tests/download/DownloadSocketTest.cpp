/*
 * Drives CDownloadSocket against the recorder simulator from CgiFixture. Each test starts the
 * simulator with stream and fault options or a byte-exact reply, calls Start for slot 3, and pumps
 * messages until the finish message reaches m_target. That message's result says how the transfer
 * ended. The socket picks the output type from the reply's content type, turning the requested
 * clip.avi into .mp4, .mpg or .jpg, and writes an index beside stream files, which ReadIndex
 * parses. m_replies collects across runs, so loops clear it before each start.
 */
#include "sequences/download/DownloadSocket.h"

#include "platform/ByteOrder.h"
#include "platform/PathText.h"
#include "sequences/protocol/NotifyMessages.h"
#include "tests/protocol/CgiFixture.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/MediaFixtures.h"

#include <chrono>
#include <filesystem>

using namespace std::chrono_literals;

namespace {

constexpr int kSlot = 3;

// One frame of the recorders' download stream: a 12-byte header, then the payload.
Bytes Frame(uint32_t kind, uint32_t timestamp, const Bytes& payload)
{
    // The header's three fields are little-endian: the kind ORed into a fixed tag, the timestamp,
    // then the payload length.
    Bytes frame(12);
    PutLe32(frame.data(), 0x7E010000 | kind);
    PutLe32(frame.data() + 4, timestamp);
    PutLe32(frame.data() + 8, static_cast<uint32_t>(payload.size()));
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}


std::string Text(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

struct IndexRecord {
    uint8_t kind;
    uint64_t position;
    uint32_t delta;
    uint32_t length;
};

// Records are 26 bytes each, big-endian: kind at byte 0, a 64-bit file position at 2, the
// timestamp delta at 10 and the length at 14. Other bytes go unread, and a short tail is ignored.
std::vector<IndexRecord> ReadIndex(const std::string& path)
{
    const std::string data = ReadWholeFile(path);
    std::vector<IndexRecord> records;
    for (size_t at = 0; at + 26 <= data.size(); at += 26) {
        const auto* r = reinterpret_cast<const uint8_t*>(data.data() + at);
        records.push_back({r[0], (uint64_t{GetBe32(r + 2)} << 32) | GetBe32(r + 6), GetBe32(r + 10), GetBe32(r + 14)});
    }
    return records;
}

} // namespace

class DownloadSocketTest : public CgiFixture {
protected:
    // Starts a download of `request` into the test folder as "clip.avi".
    void StartDownload(const std::string& request, bool snapshot = false)
    {
        // Start returns 0 when it takes the download; the ASSERT only leaves this helper, so a
        // test goes on after a refusal.
        ASSERT_EQ(m_socket.Start("127.0.0.1", m_sim->Port(), kSlot, 1001, m_files.File("clip.avi"), request,
                                 m_target.Port(), snapshot),
                  0);
    }
    // Pumps until the finish message; returns its result.
    int AwaitFinish(uint32_t message = NotifyMessage::kDownloadFinished)
    {
        // Every pass scans all replies collected so far, and each wait lasts up to 10 s; -100
        // marks that no finish came.
        for (int i = 0; i < 1000; ++i) {
            for (const Reply& reply : m_replies) {
                if (reply.message == message) {
                    EXPECT_EQ(reply.slot, static_cast<uintptr_t>(kSlot));
                    return static_cast<int>(reply.result);
                }
            }
            if (WaitPumping(m_replied, 10000) != WaitOutcome::Signalled)
                break;
        }
        ADD_FAILURE() << "no finish message";
        return -100;
    }
    std::vector<int> Progress() const
    {
        std::vector<int> percents;
        for (const Reply& reply : m_replies) {
            if (reply.message == NotifyMessage::kDownloadProgress)
                percents.push_back(static_cast<int>(reply.result));
        }
        return percents;
    }
    // A reply the simulator sends byte for byte.
    void StartSimWithReply(const std::string& cgi, const std::string& head, const Bytes& body)
    {
        Bytes reply(head.begin(), head.end());
        reply.insert(reply.end(), body.begin(), body.end());
        // The simulator's raw fault sends the head and the body from one file, so frames can
        // arrive in the same read as the head.
        StartSim({"--fault", cgi + "=raw:" + BodyFile("reply.bin", Text(reply))});
    }

    CDownloadSocket m_socket;
};

TEST_F(DownloadSocketTest, SendsTheRecordersRequestText)
{
    EXPECT_EQ(CDownloadSocket::RequestText("download-sequence.cgi?ids=5001,start=0", "127.0.0.1", 8080),
              "GET /download-sequence.cgi?ids=5001,start=0 HTTP/1.1.\r\nAccept: */*.\r\nHost: 127.0.0.1:8080\r\n\r\n");
    EXPECT_EQ(CDownloadSocket::RequestText("snapshot.cgi?id=1\r\nX: y", "h", 1),
              "GET /snapshot.cgi?id=1%0D%0AX:%20y HTTP/1.1.\r\nAccept: */*.\r\nHost: h:1\r\n\r\n");
}

TEST_F(DownloadSocketTest, Mpeg4WithInfoMakesAnMp4AndItsIndex)
{
    StartSim({"--stream", "mpg4-RTP", "--mpeg4-config", "info"});
    StartDownload("download-sequence.cgi?ids=5001");
    EXPECT_EQ(AwaitFinish(), 0);
    EXPECT_EQ(m_sim->Heads().find("GET /download-sequence.cgi?ids=5001 HTTP/1.1.\nAccept: */*.\nHost: 127.0.0.1:"),
              0u)
        << m_sim->Heads();
    EXPECT_EQ(m_socket.OutputPath(), m_files.File("clip.mp4"));
    EXPECT_EQ(m_socket.OutputKind(), CDownloadSocket::kMp4File);
    EXPECT_FALSE(m_socket.IsBusy());
    // The download is saved as clip.mp4 even though clip.avi was requested.
    EXPECT_EQ(ProbeVideo(m_files.File("clip.mp4")), "mpeg4 176 144 1500") << "60 s at 25 pictures a second";
    EXPECT_EQ(DecodeErrors(m_files.File("clip.mp4")), "");
    const std::string mp4 = ReadWholeFile(m_files.File("clip.mp4"));
    const std::vector<IndexRecord> index = ReadIndex(m_files.File("clip.mp4idx"));
    // There is one record per picture; the first has kind 1 and delta 3600, and each position
    // lands on a 00 00 01 B6 start code in the mp4.
    ASSERT_EQ(index.size(), 1500u);
    EXPECT_EQ(index[0].kind, 1);
    EXPECT_EQ(index[0].delta, 3600u);
    for (const IndexRecord& record : index)
        ASSERT_EQ(mp4.compare(record.position, 4, std::string("\0\0\1\xB6", 4)), 0) << record.position;
    EXPECT_EQ(Progress().back(), 100);
}

TEST_F(DownloadSocketTest, MpegStreamsAreStoredAsSentAndDecode)
{
    for (const char* format : {"mpg2-PS", "mpg2-TS"}) {
        StartSim({"--stream", format});
        m_replies.clear();
        StartDownload("download-sequence.cgi?ids=5002");
        EXPECT_EQ(AwaitFinish(), 0) << format;
        const std::string path = m_files.File("clip.mpg");
        EXPECT_EQ(m_socket.OutputKind(), CDownloadSocket::kMpegFile);
        EXPECT_EQ(DecodeErrors(path), "") << format;
        EXPECT_NE(ProbeVideo(path).find("mpeg2video 176 144 750"), std::string::npos) << format;
        // Every index record points at its payload: the records tile the file.
        const std::vector<IndexRecord> index = ReadIndex(path + "idx");
        // Each record must start where the previous one ended, and the last must end at the file
        // size, so the payloads fill the file with no gaps.
        uint64_t expected = 0;
        for (const IndexRecord& record : index) {
            ASSERT_EQ(record.position, expected);
            expected += record.length;
        }
        EXPECT_EQ(expected, std::filesystem::file_size(path));
    }
}

TEST_F(DownloadSocketTest, InBandConfigurationIsTakenFromTheFrame)
{
    // 30 bytes of configuration in front of the picture, then a second picture.
    Bytes first = {0x00, 0x00, 0x01, 0xB0, 0x01};
    while (first.size() < 30)
        first.push_back(static_cast<uint8_t>(0x40 + first.size()));
    const Bytes picture = {0x00, 0x00, 0x01, 0xB6, 0x10, 0x20, 0x30, 0x40, 0x50};
    first.insert(first.end(), picture.begin(), picture.end());
    Bytes body = Frame(1, 0, first);
    const Bytes second = Frame(2, 3600, {0x00, 0x00, 0x01, 0xB6, 0x50, 0x60});
    body.insert(body.end(), second.begin(), second.end());
    // Content-length counts only payload bytes, 39 + 6, not the 12-byte frame headers.
    StartSimWithReply("download-sequence.cgi",
                      "HTTP/1.1 200 OK\r\nContent-type: mpg4-RTP\r\nContent-length: " +
                          std::to_string(first.size() + 6) + "\r\n\r\n",
                      body);
    StartDownload("download-sequence.cgi?ids=5001");
    EXPECT_EQ(AwaitFinish(), 0);
    const std::string mp4 = ReadWholeFile(m_files.File("clip.mp4"));
    // The first sample starts at offset 32 with the picture, so the configuration was split off;
    // it is stored elsewhere, after a byte holding its length.
    EXPECT_EQ(mp4.substr(32, picture.size()), Text(picture)) << "the first sample starts at the picture";
    const size_t info = mp4.find(Text(Bytes(first.begin(), first.begin() + 30)));
    ASSERT_NE(info, std::string::npos) << "the 30 configuration bytes are in the file";
    EXPECT_EQ(static_cast<uint8_t>(mp4[info - 1]), 30) << "with their length";
}

TEST_F(DownloadSocketTest, FramesArrivingWithTheHeadAreAllWritten)
{
    const Bytes a = PatternBytes(700, 1);
    const Bytes b = PatternBytes(900, 2);
    Bytes body = Frame(1, 0, a);
    const Bytes second = Frame(2, 3600, b);
    body.insert(body.end(), second.begin(), second.end());
    // Content-length is 700 + 900, the payloads only; the whole reply is sent at once, so both
    // frames arrive with the head.
    StartSimWithReply("download-sequence.cgi", "HTTP/1.1 200 OK\r\nContent-type: mpg2-PS\r\nContent-length: 1600\r\n\r\n",
                      body);
    StartDownload("download-sequence.cgi?ids=5001");
    EXPECT_EQ(AwaitFinish(), 0);
    // The file holds only the payloads, back to back, so the second index record starts at 700.
    EXPECT_EQ(ReadWholeFile(m_files.File("clip.mpg")), Text(a) + Text(b));
    const std::vector<IndexRecord> index = ReadIndex(m_files.File("clip.mpgidx"));
    ASSERT_EQ(index.size(), 2u);
    EXPECT_EQ(index[1].kind, 2);
    EXPECT_EQ(index[1].position, 700u);
    EXPECT_EQ(index[1].length, 900u);
    EXPECT_EQ(index[1].delta, 3600u);
}

TEST_F(DownloadSocketTest, ProgressIsReportedOncePerPercentage)
{
    // Four 250-byte frames, each a quarter of the whole, give one progress message per 25 percent.
    StartSim({"--stream", "mpg2-PS", "--fault", "download-sequence.cgi=synthetic:4x250"});
    StartDownload("download-sequence.cgi?ids=5001");
    EXPECT_EQ(AwaitFinish(), 0);
    EXPECT_EQ(Progress(), (std::vector<int>{25, 50, 75, 100}));
}

TEST_F(DownloadSocketTest, RecorderErrorCodesEndTheTransfer)
{
    struct Case {
        std::string fault;
        int result;
    };
    // A recorder error code becomes the result as sent, 0 included; a zero length, a bad frame
    // header or a 404 status gives -1.
    const Case cases[] = {
        {"error-code:0", 0}, {"error-code:5", 5}, {"length-zero", -1}, {"bad-frame:2", -1}, {"status:404", -1}};
    for (const Case& c : cases) {
        StartSim({"--stream", "mpg2-PS", "--fault", "download-sequence.cgi=" + c.fault});
        m_replies.clear();
        StartDownload("download-sequence.cgi?ids=5001");
        EXPECT_EQ(AwaitFinish(), c.result) << c.fault;
        EXPECT_FALSE(m_socket.IsBusy()) << c.fault;
    }
}

TEST_F(DownloadSocketTest, DroppedConnectionKeepsTheCompleteFrames)
{
    // Ten 5000-byte frames, with the connection dropped after three: the result is still 0, and
    // the file and index keep only the three complete frames.
    StartSim({"--stream", "mpg2-PS", "--fault", "download-sequence.cgi=synthetic:10x5000", "--fault",
              "download-sequence.cgi=drop:3"});
    StartDownload("download-sequence.cgi?ids=5001");
    EXPECT_EQ(AwaitFinish(), 0);
    EXPECT_EQ(std::filesystem::file_size(m_files.File("clip.mpg")), 3u * 5000);
    EXPECT_EQ(ReadIndex(m_files.File("clip.mpgidx")).size(), 3u);
}

TEST_F(DownloadSocketTest, CancelEndsAStalledTransferWithThree)
{
    // The stall holds the stream; the loop waits on an event never set, 50 ms at a time, until
    // progress shows a frame has arrived.
    StartSim({"--stream", "mpg2-PS", "--fault", "download-sequence.cgi=synthetic:10x5000", "--fault",
              "download-sequence.cgi=stall:5000"});
    StartDownload("download-sequence.cgi?ids=5001");
    CEvent never;
    for (int i = 0; i < 200 && Progress().empty(); ++i)
        WaitPumping(never, 50); // until the first frame came
    const auto start = std::chrono::steady_clock::now();
    m_socket.Cancel();
    EXPECT_EQ(AwaitFinish(), 3);
    // Cancel must end the stalled read with result 3 well within 2 s, and leave neither the file
    // nor its .part.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2000ms);
    EXPECT_FALSE(std::filesystem::exists(m_files.File("clip.mpg"))) << "a cancelled download is not complete";
    EXPECT_FALSE(std::filesystem::exists(m_files.File("clip.mpg.part")));
    EXPECT_FALSE(m_socket.IsBusy());
    // Start returns 0 once the socket is idle; Stop ends this download, since the test does not
    // wait for it.
    EXPECT_EQ(m_socket.Start("127.0.0.1", m_sim->Port(), kSlot, 1, m_files.File("next.avi"), "download-sequence.cgi?ids=5001",
                             m_target.Port(), false),
              0)
        << "the socket serves the next download";
    m_socket.Stop();
}

TEST_F(DownloadSocketTest, SnapshotStopsAtItsContentLength)
{
    const Bytes picture = PatternBytes(6000, 9);
    // 6000 bytes are sent but the head says 5000, so only the first 5000 become clip.jpg, and a
    // snapshot gets no index.
    StartSimWithReply("snapshot.cgi", "HTTP/1.1 200 OK\r\nContent-type: jpeg\r\nContent-length: 5000\r\n\r\n", picture);
    StartDownload("snapshot.cgi?id=1001", true);
    EXPECT_EQ(AwaitFinish(NotifyMessage::kSnapshotFinished), 0);
    EXPECT_EQ(m_socket.OutputKind(), CDownloadSocket::kJpegFile);
    EXPECT_EQ(ReadWholeFile(m_files.File("clip.jpg")), Text(Bytes(picture.begin(), picture.begin() + 5000)));
    EXPECT_FALSE(std::filesystem::exists(m_files.File("clip.jpgidx")));
}

TEST_F(DownloadSocketTest, SnapshotCutBeforeItsLengthFails)
{
    const Bytes picture = PatternBytes(3000, 9);
    StartSimWithReply("snapshot.cgi", "HTTP/1.1 200 OK\r\nContent-type: jpeg\r\nContent-length: 5000\r\n\r\n", picture);
    StartDownload("snapshot.cgi?id=1001", true);
    EXPECT_EQ(AwaitFinish(NotifyMessage::kSnapshotFinished), -1);
    // The peer closes after 3000 of 5000 bytes: the result is -1, the error text gives both
    // counts, and no file or .part remains.
    EXPECT_NE(m_socket.ErrorText().find("3000 of its 5000 bytes"), std::string::npos) << m_socket.ErrorText();
    EXPECT_FALSE(std::filesystem::exists(m_files.File("clip.jpg")));
    EXPECT_FALSE(std::filesystem::exists(m_files.File("clip.jpg.part")));
}

// With the file size limited, writing fails as on a full disk, often only when the buffered
// rest is written at the end: the download fails and leaves no file that looks complete.
TEST_F(DownloadSocketTest, AFullDiskFailsTheDownloadAndLeavesNoFile)
{
    struct Case {
        const char* name;
        std::vector<std::string> sim;
        const char* request;
        bool snapshot;
        const char* file;
    };
    const Case cases[] = {
        {"snapshot", {"--picture-size", "352x288"}, "snapshot.cgi?id=1001", true, "clip.jpg"},
        {"mpeg-2", {"--stream", "mpg2-PS"}, "download-sequence.cgi?ids=5001", false, "clip.mpg"},
        {"mpeg-4", {"--stream", "mpg4-RTP"}, "download-sequence.cgi?ids=5001", false, "clip.mp4"},
    };
    for (const Case& c : cases) {
        StartSim(c.sim);
        m_replies.clear();
        // An earlier file is written under the output name first; with files capped at 1000 bytes
        // in scope, the failed download must leave it unchanged and leave no .part, index or stts
        // file.
        const std::string earlier = m_files.Write(c.file, "an earlier download");
        {
            CFileSizeLimit limit(1000);
            StartDownload(c.request, c.snapshot);
            EXPECT_NE(AwaitFinish(c.snapshot ? NotifyMessage::kSnapshotFinished : NotifyMessage::kDownloadFinished), 0)
                << c.name;
        }
        EXPECT_NE(m_socket.ErrorText(), "") << c.name;
        EXPECT_TRUE(ReadWholeFile(earlier) == "an earlier download") << c.name << ": the complete file is kept";
        const std::string file = m_files.File(c.file);
        for (const std::string& left : {file + ".part", file + "idx", file + "idx.part", WithoutExtension(file) + ".mp4.stts"})
            EXPECT_FALSE(std::filesystem::exists(left)) << c.name << ": " << left;
    }
}

TEST_F(DownloadSocketTest, RealSnapshotIsAJpeg)
{
    StartSim();
    StartDownload("snapshot.cgi?id=1001", true);
    EXPECT_EQ(AwaitFinish(NotifyMessage::kSnapshotFinished), 0);
    EXPECT_EQ(ProbeVideo(m_files.File("clip.jpg")), "mjpeg 176 144 1");
}

TEST_F(DownloadSocketTest, FailuresBeforeAnyDataAreFailures)
{
    // A frame larger than the 8 MiB limit cannot be held.
    Bytes huge(12);
    PutLe32(huge.data(), 0x7E010001);
    // The header claims 9 MiB of payload with no content length given, and the download ends with
    // -1.
    PutLe32(huge.data() + 8, 9 * 1024 * 1024);
    StartSimWithReply("download-sequence.cgi", "HTTP/1.1 200 OK\r\nContent-type: mpg2-PS\r\n\r\n", huge);
    StartDownload("download-sequence.cgi?ids=5001");
    EXPECT_EQ(AwaitFinish(), -1);

    // An output that cannot be created ends with the system's error code.
    StartSim({"--stream", "mpg2-PS"});
    m_replies.clear();
    // Start accepts a path in a missing folder; the error from creating the file comes back as the
    // finish result, ENOENT.
    ASSERT_EQ(m_socket.Start("127.0.0.1", m_sim->Port(), kSlot, 1, m_files.File("missing/clip.avi"),
                             "download-sequence.cgi?ids=5001", m_target.Port(), false),
              0);
    EXPECT_EQ(AwaitFinish(), ENOENT);

    // A connection that is refused, or closed before any reply, brought nothing.
    const uint16_t port = m_sim->Port();
    // Resetting the simulator closes its port, so the connection is refused and the result is -1.
    m_sim.reset();
    m_replies.clear();
    ASSERT_EQ(m_socket.Start("127.0.0.1", port, kSlot, 1, m_files.File("clip.avi"), "download-sequence.cgi?ids=5001",
                             m_target.Port(), false),
              0);
    EXPECT_EQ(AwaitFinish(), -1);
    // A host name that cannot be resolved is refused by Start itself, which returns EINVAL.
    EXPECT_EQ(m_socket.Start("no.such.host.invalid", port, kSlot, 1, m_files.File("clip.avi"), "x", m_target.Port(), false),
              EINVAL);
}
