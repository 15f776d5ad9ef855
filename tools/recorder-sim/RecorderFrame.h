#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// When and by which camera a picture was taken.
struct SPictureStamp {
    int day = 1;
    int month = 1;
    int year = 2000;
    int32_t timeOfDayMs = 0; // less than a day
    std::string camera;
};

// A JPEG picture as the recorder sends it: FF D8, the JPEG's own APP0, then the recorder's
// segments (offsets from the segment's FF, numbers big-endian), then the rest of the JPEG:
//   FF E4, length 22  day +4, month +5, year +6 (16-bit), hour +8, minute +9, second +10,
//                     the frame's total length +20 (32-bit)
//   FF E6, length 6   timestamp +4 (32-bit): the time of day in ms × 125 / 256, at least 1
//   FF E7             the camera name from +4, zero-terminated, at most kMaxCameraText characters
// A picture made larger than it is, as a busy scene at high quality would be, carries
// comment segments (FF FE) right after these; the APP4 length counts them.
class CRecorderFrame {
public:
    static constexpr size_t kMaxCameraText = 23;
    // The APP4 length field holds 24 bits.
    static constexpr size_t kMaxFrameBytes = (size_t{1} << 24) - 1;

    // `jpeg` starts with FF D8; when its first segment is not an APP0 the recorder's
    // segments follow FF D8 straight away. With `paddedBytes` the frame is padded to that
    // many bytes, unless it is that large already or within 3 bytes of it (a comment
    // segment takes at least 4).
    static std::string Build(std::string_view jpeg, const SPictureStamp& stamp, size_t paddedBytes = 0);
    // The same frame appended to `out`, which keeps its capacity from frame to frame.
    static void Append(std::string& out, std::string_view jpeg, const SPictureStamp& stamp, size_t paddedBytes = 0);
    static uint32_t Timestamp(int32_t timeOfDayMs);
    // Comment segments of `bytes` bytes in all (at least 4).
    static std::string Padding(size_t bytes);
    static void AppendPadding(std::string& out, size_t bytes);
    // The smallest padding Padding makes.
    static constexpr size_t kMinPaddingBytes = 4;

private:
    // Where the recorder's segments go into `jpeg`.
    static size_t SegmentsAt(std::string_view jpeg);
    // The three segments, the frame length still 0.
    static void AppendSegments(std::string& out, const SPictureStamp& stamp);
    static size_t SegmentsBytes(const SPictureStamp& stamp);
};
