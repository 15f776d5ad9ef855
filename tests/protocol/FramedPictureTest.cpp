// Pictures larger than the framed reader's starting buffer, as a busy scene or a high quality
// gives: the reader keeps the frame data the writer has not taken in a buffer that grows up to
// its limit; past it the message is refused at once, naming its command and length.
#include "sequences/protocol/FramedReader.h"
#include "sequences/protocol/KivoraSequences.h"

#include "platform/ByteOrder.h"
#include "sequences/protocol/NotifyMessages.h"
#include "tests/protocol/LargePictureFixture.h"
#include "tests/support/MediaFixtures.h"

namespace {

constexpr size_t kBase = CFramedReader::kBufferSize;
constexpr size_t kLimit = CFramedReader::kMaxFrameData;
constexpr size_t kPiece = 65536; // what the protocol receives at a time

Bytes RecorderMessage(uint8_t command, const Bytes& payload)
{
    Bytes message = {0xA0, 0, 0, 0, 0, command};
    PutBe32(message.data() + 1, static_cast<uint32_t>(payload.size() + 1));
    message.insert(message.end(), payload.begin(), payload.end());
    message.push_back(0xA1);
    return message;
}

// A picture as the writer sees it: its first 4 bytes give its whole length (big-endian),
// as the recorder's information segment does.
Bytes Picture(size_t length, uint8_t first)
{
    Bytes picture = PatternBytes(length, first);
    PutBe32(picture.data(), static_cast<uint32_t>(length));
    return picture;
}

// Frame data of one picture behind the tag text "1Cam" and its zero.
Bytes FrameData(const Bytes& picture)
{
    Bytes payload = {'1', 'C', 'a', 'm', 0};
    payload.insert(payload.end(), picture.begin(), picture.end());
    return payload;
}
constexpr size_t kTextBytes = 5;

// Takes whole pictures only, as the AVI writer does.
class CPictureSink final : public IFramedMessageSink {
public:
    struct Refusal {
        uint8_t command;
        std::string text;
        bool operator==(const Refusal&) const = default;
    };

    void OnMessage(uint8_t command, const uint8_t*, size_t) override { messages.push_back(command); }
    size_t OnFrameData(uint8_t, uint8_t* data, size_t length) override
    {
        size_t taken = 0;
        while (length - taken >= 4) {
            const size_t picture = GetBe32(data + taken);
            if (picture < 4 || picture > length - taken)
                break;
            pictures.emplace_back(data + taken, data + taken + picture);
            taken += picture;
        }
        return taken;
    }
    void OnSequenceEntry(const uint8_t*) override {}
    void OnMessageRefused(uint8_t command) override { refusals.push_back({command, reader->RefusalText()}); }

    const CFramedReader* reader = nullptr;
    std::vector<uint8_t> messages;
    std::vector<Bytes> pictures;
    std::vector<Refusal> refusals;
};

// Feeds bytes [from, to) in the pieces the protocol receives.
void Feed(CFramedReader& reader, const Bytes& bytes, size_t from, size_t to)
{
    for (size_t at = from; at < to; at += kPiece)
        reader.Feed(bytes.data() + at, std::min(kPiece, to - at));
}

} // namespace

TEST(FramedPictureTest, PicturesUpToTheLimitAreHandedOnWhole)
{
    const size_t sizes[] = {1000, kBase, 300 * 1024, 1024 * 1024, kLimit - kTextBytes};
    for (const size_t size : sizes) {
        const std::vector<Bytes> pictures = {Picture(size, 1), Picture(size, 2)};
        Bytes stream;
        for (const Bytes& picture : pictures) { // one picture a message, as recorders send them
            const Bytes message = RecorderMessage(181, FrameData(picture));
            stream.insert(stream.end(), message.begin(), message.end());
        }
        const Bytes after = RecorderMessage(0xC1, {0});
        stream.insert(stream.end(), after.begin(), after.end());

        CPictureSink sink;
        CFramedReader reader(sink);
        sink.reader = &reader;
        Feed(reader, stream, 0, stream.size());
        EXPECT_TRUE(sink.refusals.empty()) << size << ": " << reader.RefusalText();
        ASSERT_EQ(sink.pictures.size(), pictures.size()) << size;
        for (size_t i = 0; i < pictures.size(); ++i)
            EXPECT_TRUE(sink.pictures[i] == pictures[i]) << size << " picture " << i;
        EXPECT_EQ(sink.messages, (std::vector<uint8_t>{181, 181, 0xC1})) << size;
        // The buffer grows only for a picture that needs it, never past the limit, and is
        // given back when the reader is reset for the next session.
        EXPECT_EQ(reader.Capacity() > kBase, size + kTextBytes > kBase) << size;
        EXPECT_LE(reader.Capacity(), kLimit) << size;
        reader.Reset();
        EXPECT_EQ(reader.Capacity(), kBase) << size;
    }
}

TEST(FramedPictureTest, MessagesThatCannotBeHeldAreRefusedAtOnce)
{
    struct Case {
        uint8_t command;
        Bytes payload;
        size_t refusedWithin; // bytes of the message after which the refusal must be known
        std::string refusal;  // empty: the message is read
    };
    const Case cases[] = {
        // Frame data: a picture one byte past what the buffer may hold untaken.
        {181, FrameData(Picture(kLimit - kTextBytes + 1, 3)), 6 + kLimit + 1,
         "reply 181 (a message of 8388610 bytes) holds a picture larger than the 8 MiB limit"},
        {181, FrameData(Picture(9 * 1024 * 1024, 4)), 6 + kLimit + 1,
         "reply 181 (a message of 9437190 bytes) holds a picture larger than the 8 MiB limit"},
        // Other replies are kept whole: the length alone refuses them.
        {177, Bytes(kBase, 1), 0, ""},
        {177, Bytes(kBase + 1, 1), 6, "a reply 177 of 131074 bytes is longer than the receive buffer of 131072 bytes"},
    };
    for (const Case& c : cases) {
        Bytes stream = RecorderMessage(c.command, c.payload);
        const Bytes after = RecorderMessage(0xC1, {0});
        stream.insert(stream.end(), after.begin(), after.end());

        CPictureSink sink;
        CFramedReader reader(sink);
        sink.reader = &reader;
        const std::vector<CPictureSink::Refusal> expected =
            c.refusal.empty() ? std::vector<CPictureSink::Refusal>{} : std::vector<CPictureSink::Refusal>{{c.command, c.refusal}};
        if (!c.refusal.empty()) {
            reader.Feed(stream.data(), c.refusedWithin);
            EXPECT_EQ(sink.refusals, expected) << "known before the rest of the message";
        }
        Feed(reader, stream, c.refusal.empty() ? 0 : c.refusedWithin, stream.size());
        EXPECT_EQ(sink.refusals, expected) << "refused once";
        EXPECT_TRUE(sink.pictures.empty());
        const std::vector<uint8_t> read = c.refusal.empty() ? std::vector<uint8_t>{c.command, 0xC1} : std::vector<uint8_t>{0xC1};
        EXPECT_EQ(sink.messages, read) << "the message after is read";
    }
}

TEST(FramedPictureTest, AResetFromASinkCallDropsTheRestOfTheBytes)
{
    // A client whose download fails on a refusal or a picture may start its next session
    // from inside the call: what followed in the same receive belongs to the old connection.
    struct CResettingSink final : IFramedMessageSink {
        void OnMessage(uint8_t command, const uint8_t*, size_t) override { messages.push_back(command); }
        size_t OnFrameData(uint8_t, uint8_t*, size_t length) override
        {
            reader->Reset();
            return length;
        }
        void OnSequenceEntry(const uint8_t*) override { reader->Reset(); }
        void OnMessageRefused(uint8_t) override { reader->Reset(); }
        CFramedReader* reader = nullptr;
        std::vector<uint8_t> messages;
    };
    const Bytes next = RecorderMessage(0xC1, {0});
    const Bytes firsts[] = {RecorderMessage(181, FrameData(Picture(5000, 1))), RecorderMessage(183, Bytes(19, 2)),
                            RecorderMessage(177, Bytes(kBase + 1, 3))};
    for (const Bytes& first : firsts) {
        Bytes stream = first;
        stream.insert(stream.end(), next.begin(), next.end());
        CResettingSink sink;
        CFramedReader reader(sink);
        sink.reader = &reader;
        reader.Feed(stream.data(), stream.size());
        EXPECT_TRUE(sink.messages.empty()) << "command " << int{first[5]};
        reader.Feed(next.data(), next.size());
        EXPECT_EQ(sink.messages, std::vector<uint8_t>{0xC1}) << "command " << int{first[5]} << ": the new session is read";
    }
}

// Downloads from the simulator's framed listener through the framed client.
class FramedPictureDownloadTest : public LargePictureFixture {
protected:
    static constexpr int kSlot = 5;

    // A record of one second: 25 pictures.
    static constexpr const char* kCatalogue = "channel|name=Entrada|group=1|description=Puerta\n"
                                              "record|id=1001|channel=Entrada|date=2007-03-05|group=1|format=2\n"
                                              "sequence|record=1001|ids=5001|start=08:00:00|duration=1000\n";
    static constexpr uint32_t kPictures = 25;

    // Downloads the record with every picture padded to `pictureBytes`; the result.
    int Download(size_t pictureBytes)
    {
        StartSim({"--catalogue", m_files.Write("second.txt", kCatalogue), "--framed-picture-bytes",
                  std::to_string(pictureBytes)});
        m_replies.clear();
        m_client = std::make_unique<CKivoraSequences>(kSlot);
        EXPECT_EQ(m_client->Open("127.0.0.1", m_sim->FramedPort(), "admin", "1234", m_target.Port(), 10000), 0);
        EXPECT_EQ(m_client->DownloadSequence(CVideoRecord::MakeId(5, 3, 2007, 1001), Path(), -1, -1, 0), 0);
        return AwaitResult(NotifyMessage::kDownloadFinished);
    }
    std::string Path() const { return m_files.File("record.avi"); }

    // The sizes of the AVI file's frame chunks, in order.
    std::vector<uint32_t> FrameSizes() const
    {
        const Bytes avi = ReadBytes(Path());
        std::vector<uint32_t> sizes;
        for (size_t at = 240; at + 8 <= avi.size() && std::string(avi.begin() + at, avi.begin() + at + 4) == "00db";) {
            const uint32_t size = GetLe32(avi.data() + at + 4);
            sizes.push_back(size);
            at += 8 + size + size % 2;
        }
        return sizes;
    }

    std::unique_ptr<CKivoraSequences> m_client;
};

TEST_F(FramedPictureDownloadTest, LargePicturesAreStoredFrameByFrame)
{
    for (const size_t size : {size_t{300} * 1024, size_t{1024} * 1024}) {
        ASSERT_EQ(Download(size), 0) << size << ": " << m_client->ListingErrorText();
        EXPECT_EQ(FrameSizes(), std::vector<uint32_t>(kPictures, static_cast<uint32_t>(size))) << size;
        const Bytes avi = ReadBytes(Path());
        EXPECT_EQ(GetLe32(avi.data() + 48), kPictures) << "the header's frame count";
        EXPECT_EQ(ProbeVideo(Path()), "mjpeg 176 144 25") << size;
        EXPECT_EQ(DecodeErrors(Path()), "") << size;
    }
}

TEST_F(FramedPictureDownloadTest, APicturePastTheLimitFailsTheDownloadNamingIt)
{
    EXPECT_EQ(Download(9 * 1024 * 1024), -1);
    EXPECT_NE(m_client->ListingErrorText().find("reply 181 (a message of 9437"), std::string::npos)
        << m_client->ListingErrorText();
    EXPECT_NE(m_client->ListingErrorText().find("8 MiB limit"), std::string::npos) << m_client->ListingErrorText();
    EXPECT_TRUE(FrameSizes().empty()) << "nothing of the refused picture";
}
