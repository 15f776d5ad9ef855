// The simulator's Motion-JPEG endpoint, fetched as a plain HTTP client fetches it: the
// pictures of a record back to back, each a whole JPEG of the configured size carrying the
// recorder's segments of its own time of day, 25 a second from each sequence's start.
#include "sequences/download/RecorderJpeg.h"
#include "tests/support/SimProcess.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr size_t kMaxReplyBytes = size_t{64} << 20;
constexpr int kReceiveTimeoutSeconds = 20;
constexpr int kWidth = 64;
constexpr int kHeight = 48;

struct Reply {
    int status = 0;
    std::string head;
    std::string body;
};

// GET `target` on 127.0.0.1:`port`, read to the end of the connection (at most
// kMaxReplyBytes, each read waiting at most kReceiveTimeoutSeconds).
Reply Fetch(uint16_t port, const std::string& target)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const std::unique_ptr<int, void (*)(int*)> closer(new int(fd), [](int* p) {
        close(*p);
        delete p;
    });
    const timeval timeout{kReceiveTimeoutSeconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return {};
    const std::string request = "GET /" + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
        return {};
    std::string all;
    char chunk[65536];
    while (all.size() < kMaxReplyBytes) {
        const ssize_t got = recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0)
            break;
        all.append(chunk, static_cast<size_t>(got));
    }
    Reply reply;
    const size_t headEnd = all.find("\r\n\r\n");
    if (all.compare(0, 9, "HTTP/1.1 ") != 0 || headEnd == std::string::npos)
        return reply;
    reply.status = std::atoi(all.c_str() + 9);
    reply.head = all.substr(0, headEnd);
    reply.body = all.substr(headEnd + 4);
    return reply;
}

// The JPEG pictures laid back to back in `stream`, found by walking their markers; a stream
// that is not whole pictures adds a failure.
std::vector<std::string_view> SplitPictures(std::string_view stream)
{
    const auto byte = [stream](size_t at) { return static_cast<uint8_t>(stream[at]); };
    std::vector<std::string_view> pictures;
    size_t start = 0;
    while (start < stream.size()) {
        if (stream.size() - start < 4 || byte(start) != 0xFF || byte(start + 1) != 0xD8) {
            ADD_FAILURE() << "no start of picture at byte " << start;
            return pictures;
        }
        size_t at = start + 2;
        // Each pass moves past one marker or segment, so the walk ends within the stream.
        while (at + 1 < stream.size() && byte(at) == 0xFF && byte(at + 1) != 0xD9) {
            const uint8_t marker = byte(at + 1);
            if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
                at += 2;
                continue;
            }
            if (at + 4 > stream.size())
                break;
            at += 2 + (size_t{byte(at + 2)} << 8 | byte(at + 3));
            if (marker != 0xDA)
                continue;
            // Entropy-coded data runs to the next marker that is neither a stuffed zero nor
            // a restart.
            while (at + 1 < stream.size() &&
                   !(byte(at) == 0xFF && byte(at + 1) != 0 && (byte(at + 1) < 0xD0 || byte(at + 1) > 0xD7)))
                ++at;
        }
        if (at + 1 >= stream.size() || byte(at) != 0xFF || byte(at + 1) != 0xD9) {
            ADD_FAILURE() << "picture " << pictures.size() << " has no end of picture";
            return pictures;
        }
        pictures.push_back(stream.substr(start, at + 2 - start));
        start = at + 2;
    }
    return pictures;
}

// Decodes the picture; false when libjpeg-turbo cannot, or its size is not the expected one.
bool DecodesAtSize(std::string_view picture)
{
    tjhandle decoder = tjInitDecompress();
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colours = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(picture.data());
    const unsigned long size = picture.size();
    std::vector<unsigned char> pixels(size_t{kWidth} * kHeight * 3);
    const bool decoded = tjDecompressHeader3(decoder, bytes, size, &width, &height, &subsampling, &colours) == 0 &&
                         width == kWidth && height == kHeight &&
                         tjDecompress2(decoder, bytes, size, pixels.data(), kWidth, 0, kHeight, TJPF_RGB, 0) == 0;
    tjDestroy(decoder);
    return decoded;
}

// A stretch of pictures 40 ms apart, from `startMs` (time of day) on.
struct PictureRun {
    int32_t startMs;
    int count;
};

constexpr int32_t At(int hour, int minute, int second)
{
    return ((hour * 60 + minute) * 60 + second) * 1000;
}

// The recorder's timestamp of a time of day (see the recorders' APP6 segment).
uint32_t TimestampOf(int32_t ms)
{
    return static_cast<uint32_t>(std::max<int64_t>(1, int64_t{ms} * 125 / 256));
}

struct PictureCase {
    const char* target;
    std::vector<PictureRun> runs; // the pictures expected, in order
};

// Record 1001 of the built-in catalogue (channel "Entrada", 5 March 2007) has a sequence of
// 60 s at 08:00:00 and one of 30 s at 08:01:00.
const PictureCase kPictureCases[] = {
    {"mjpeg?record=1001", {{At(8, 0, 0), 1500}, {At(8, 1, 0), 750}}},
    {"mjpeg?record=1001&from=08:00:59&to=08:01:00", {{At(8, 0, 59), 25}, {At(8, 1, 0), 25}}},
    {"mjpeg?to=8:00:00&record=1001", {{At(8, 0, 0), 25}}},
    {"mjpeg?record=1001&from=08:01:29", {{At(8, 1, 29), 25}}},
    // Only the low 32 bits of an id count: 1001 + 2^32.
    {"mjpeg?record=4294968297&from=08:00:10&to=08:00:10", {{At(8, 0, 10), 25}}},
};

TEST(RecorderSimMjpeg, SendsEachPictureOfTheSpanAsAWholeJpegWithItsRecorderSegments)
{
    CSimProcess sim({"--picture-size", std::to_string(kWidth) + "x" + std::to_string(kHeight)});
    for (const PictureCase& c : kPictureCases) {
        SCOPED_TRACE(c.target);
        const Reply reply = Fetch(sim.Port(), c.target);
        ASSERT_EQ(reply.status, 200) << reply.head;
        EXPECT_NE(reply.head.find("Content-Type: video/x-motion-jpeg"), std::string::npos) << reply.head;
        const std::vector<std::string_view> pictures = SplitPictures(reply.body);
        std::vector<int32_t> expected;
        for (const PictureRun& run : c.runs) {
            for (int i = 0; i < run.count; ++i)
                expected.push_back(run.startMs + i * 40);
        }
        ASSERT_EQ(pictures.size(), expected.size());
        for (size_t i = 0; i < pictures.size(); ++i) {
            const RecorderFrameInfo info =
                RecorderJpeg::Scan(reinterpret_cast<const uint8_t*>(pictures[i].data()), pictures[i].size());
            ASSERT_TRUE(info.hasInfo && info.hasTimestamp) << "picture " << i;
            EXPECT_EQ(info.TimeOfDayMs(), expected[i] / 1000 * 1000) << "picture " << i;
            EXPECT_EQ(info.timestamp, TimestampOf(expected[i])) << "picture " << i;
            EXPECT_EQ(info.text, "Entrada") << "picture " << i;
            EXPECT_EQ(info.frameLength, pictures[i].size()) << "picture " << i;
        }
        // Decoding every picture of the long record adds nothing the first ones do not show.
        for (size_t i = 0; i < std::min<size_t>(pictures.size(), 60); ++i)
            EXPECT_TRUE(DecodesAtSize(pictures[i])) << "picture " << i;
    }
}

TEST(RecorderSimMjpeg, PadsPicturesToTheFramedPictureSize)
{
    constexpr size_t kPadded = 6000;
    CSimProcess sim({"--picture-size", std::to_string(kWidth) + "x" + std::to_string(kHeight),
                     "--framed-picture-bytes", std::to_string(kPadded)});
    const Reply reply = Fetch(sim.Port(), "mjpeg?record=1001&from=08:00:00&to=08:00:01");
    ASSERT_EQ(reply.status, 200) << reply.head;
    const std::vector<std::string_view> pictures = SplitPictures(reply.body);
    ASSERT_EQ(pictures.size(), 50u);
    for (const std::string_view picture : pictures) {
        EXPECT_EQ(picture.size(), kPadded);
        EXPECT_TRUE(DecodesAtSize(picture));
    }
}

TEST(RecorderSimMjpeg, RefusesBadOrdersAndRecordsWithoutPicturesInTheSpan)
{
    CSimProcess sim;
    const struct {
        const char* target;
        int status;
    } cases[] = {
        {"mjpeg", 400},
        {"mjpeg?from=08:00:00", 400},
        {"mjpeg?record=", 400},
        {"mjpeg?record=10x1", 400},
        {"mjpeg?record=1001&from=8:0:0", 400},
        {"mjpeg?record=1001&to=24:00:00", 400},
        {"mjpeg?record=1001&record=1002", 400},
        {"mjpeg?record=1001&from=08:00:00&from=08:00:01", 400},
        {"mjpeg?record=1001&speed=2", 400},
        {"mjpeg?record=1001&from=08:00:00&to=08:00:01&x=1", 400},
        {"mjpeg?record=999", 404},
        {"mjpeg?record=1001&from=09:00:00", 404},
        {"mjpeg?record=1001&from=08:00:30&to=08:00:29", 404},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(Fetch(sim.Port(), c.target).status, c.status);
    }
}

} // namespace
