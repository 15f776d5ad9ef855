#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// What a recorder puts at the head of each JPEG frame, in segments after the start of
// image (FF D8). Numbers are big-endian; offsets count from the segment's marker byte FF:
//   FF E0  tag: "AVI" and a tag byte at +4 .. +7
//   FF C0  start of frame: height at +5, width at +7 (16-bit)
//   FF E4  recorder information: day +4, month +5, year +6 (16-bit), hour +8, minute +9,
//          second +10, the frame's total length in the low 24 bits of the 32-bit value at +20
//   FF E6  timestamp: 32-bit at +4
//   FF E7  camera text: NUL-terminated from +4, cut after 23 bytes (24 with the NUL), in the
//          recorder's encoding (UTF-8 or Windows-1252)
struct RecorderFrameInfo {
    bool hasTag = false;
    uint8_t tag = 0;
    bool hasSize = false;
    uint16_t width = 0;
    uint16_t height = 0;
    bool hasInfo = false;
    uint8_t day = 0;
    uint8_t month = 0;
    uint16_t year = 0;
    uint8_t hour = 0;
    uint8_t minute = 0;
    uint8_t second = 0;
    uint32_t frameLength = 0;
    bool hasTimestamp = false;
    uint32_t timestamp = 0;
    bool hasText = false;
    std::string text; // UTF-8

    // The time of day of the information segment in milliseconds since midnight.
    int32_t TimeOfDayMs() const { return ((hour * 60 + minute) * 60 + second) * 1000; }
};

namespace RecorderJpeg {

// Only segments that begin within this many bytes of the frame are looked at.
constexpr size_t kScanWindow = 512;
constexpr size_t kMaxTextLength = 23;

// Reads the segments of the frame at `frame`; `size` is how many bytes there are from
// `frame` on (nothing past it is read). The frame must begin with FF D8. The camera text
// takes at most maxText bytes of its segment and comes out as UTF-8 for showing
// (RecorderText::ToUtf8): a text cut inside a character keeps its whole characters, a
// Windows-1252 text is converted.
RecorderFrameInfo Scan(const uint8_t* frame, size_t size, size_t maxText = kMaxTextLength);

} // namespace RecorderJpeg
