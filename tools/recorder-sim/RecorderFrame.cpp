#include "tools/recorder-sim/RecorderFrame.h"

#include <algorithm>

namespace {

constexpr size_t kSoiBytes = 2;
constexpr size_t kInfoBytes = 24;
constexpr size_t kFrameLengthAt = 20;
constexpr size_t kTimestampBytes = 8;
constexpr int64_t kTimestampScale = 125;
constexpr int64_t kTimestampDivisor = 256;
// A comment segment: FF FE, a 16-bit length counting itself, then up to 65533 bytes.
constexpr size_t kMinCommentBytes = CRecorderFrame::kMinPaddingBytes;
constexpr size_t kMaxCommentBytes = 2 + 65535;

void PutBe16(std::string& out, size_t at, uint32_t value)
{
    out[at] = static_cast<char>(value >> 8);
    out[at + 1] = static_cast<char>(value);
}

void PutBe32(std::string& out, size_t at, uint32_t value)
{
    PutBe16(out, at, value >> 16);
    PutBe16(out, at + 2, value & 0xFFFF);
}

std::string Segment(uint8_t marker, size_t totalBytes)
{
    std::string segment(totalBytes, '\0');
    segment[0] = static_cast<char>(0xFF);
    segment[1] = static_cast<char>(marker);
    PutBe16(segment, 2, static_cast<uint32_t>(totalBytes - 2));
    return segment;
}

} // namespace

std::string CRecorderFrame::Build(std::string_view jpeg, const SPictureStamp& stamp, size_t paddedBytes)
{
    const size_t at = SegmentsAt(jpeg);
    std::string segments = Segments(stamp);
    const size_t naturalBytes = jpeg.size() + segments.size();
    if (paddedBytes >= naturalBytes + kMinCommentBytes)
        segments += Padding(paddedBytes - naturalBytes);
    std::string frame;
    frame.reserve(jpeg.size() + segments.size());
    frame.append(jpeg.substr(0, at));
    frame += segments;
    frame.append(jpeg.substr(at));
    PutBe32(frame, at + kFrameLengthAt, static_cast<uint32_t>(frame.size()));
    return frame;
}

std::string CRecorderFrame::Padding(size_t bytes)
{
    std::string padding;
    padding.reserve(bytes);
    while (bytes > 0) {
        size_t segment = std::min(bytes, kMaxCommentBytes);
        if (bytes - segment > 0 && bytes - segment < kMinCommentBytes)
            segment = bytes - kMinCommentBytes; // leave enough for a last segment
        std::string comment = Segment(0xFE, segment);
        // Filler that differs along the segment, as picture data would.
        for (size_t i = 4; i < segment; ++i)
            comment[i] = static_cast<char>('a' + i % 26);
        padding += comment;
        bytes -= segment;
    }
    return padding;
}

uint32_t CRecorderFrame::Timestamp(int32_t timeOfDayMs)
{
    return static_cast<uint32_t>(std::max<int64_t>(1, int64_t{timeOfDayMs} * kTimestampScale / kTimestampDivisor));
}

size_t CRecorderFrame::SegmentsAt(std::string_view jpeg)
{
    const auto byte = [jpeg](size_t at) { return static_cast<uint8_t>(jpeg[at]); };
    if (jpeg.size() < kSoiBytes + 4 || byte(2) != 0xFF || byte(3) != 0xE0)
        return std::min(kSoiBytes, jpeg.size());
    const size_t app0End = kSoiBytes + 2 + (size_t{byte(4)} << 8 | byte(5));
    return std::min(app0End, jpeg.size());
}

std::string CRecorderFrame::Segments(const SPictureStamp& stamp)
{
    const int32_t seconds = stamp.timeOfDayMs / 1000;
    std::string info = Segment(0xE4, kInfoBytes);
    info[4] = static_cast<char>(stamp.day);
    info[5] = static_cast<char>(stamp.month);
    PutBe16(info, 6, static_cast<uint32_t>(stamp.year));
    info[8] = static_cast<char>(seconds / 3600);
    info[9] = static_cast<char>(seconds / 60 % 60);
    info[10] = static_cast<char>(seconds % 60);
    std::string timestamp = Segment(0xE6, kTimestampBytes);
    PutBe32(timestamp, 4, Timestamp(stamp.timeOfDayMs));
    const std::string_view camera = std::string_view(stamp.camera).substr(0, kMaxCameraText);
    std::string text = Segment(0xE7, 4 + camera.size() + 1);
    text.replace(4, camera.size(), camera);
    return info + timestamp + text;
}
