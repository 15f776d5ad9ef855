#include "sequences/download/RecorderJpeg.h"

#include "platform/ByteOrder.h"
#include "platform/RecorderText.h"

#include <algorithm>

namespace RecorderJpeg {

namespace {

// True when `count` bytes from `offset` lie within `size`.
bool Fits(size_t offset, size_t count, size_t size)
{
    return offset <= size && count <= size - offset;
}

// The camera text: from +4 to its terminator, the end of the segment or `maxText` bytes,
// whichever comes first. It is only ever shown or stamped, so it is turned into UTF-8 here,
// where it is known whether it filled its field (the recorder cuts it after
// kMaxTextLength bytes, possibly inside a character).
void ReadText(const uint8_t* segment, size_t available, size_t maxText, std::string& text)
{
    constexpr size_t kTextAt = 4;
    const size_t segmentEnd = GetBe16(segment + 2) + 2u;
    const size_t fieldEnd = std::max(kTextAt, std::min({available, segmentEnd, kTextAt + maxText}));
    size_t end = kTextAt;
    while (end < fieldEnd && segment[end] != 0)
        ++end;
    const size_t length = end - kTextAt;
    const bool terminated = end < fieldEnd;
    const auto ending = !terminated || length >= kMaxTextLength ? RecorderText::Ending::AtLimit
                                                                 : RecorderText::Ending::Complete;
    text.clear();
    RecorderText::AppendUtf8(std::string_view(reinterpret_cast<const char*>(segment + kTextAt), length), ending,
                             text);
}

void ReadSegment(const uint8_t* segment, size_t available, size_t maxText, RecorderFrameInfo& info)
{
    switch (segment[1]) {
    case 0xE0:
        if (Fits(0, 8, available)) {
            info.hasTag = true;
            info.tag = segment[7];
        }
        break;
    case 0xC0:
        if (Fits(0, 9, available)) {
            info.hasSize = true;
            info.height = GetBe16(segment + 5);
            info.width = GetBe16(segment + 7);
        }
        break;
    case 0xE4:
        if (Fits(0, 24, available)) {
            info.hasInfo = true;
            info.day = segment[4];
            info.month = segment[5];
            info.year = GetBe16(segment + 6);
            info.hour = segment[8];
            info.minute = segment[9];
            info.second = segment[10];
            info.frameLength = GetBe32(segment + 20) & 0xFFFFFF;
        }
        break;
    case 0xE6:
        if (Fits(0, 8, available)) {
            info.hasTimestamp = true;
            info.timestamp = GetBe32(segment + 4);
        }
        break;
    case 0xE7:
        if (Fits(0, 5, available)) {
            info.hasText = true;
            ReadText(segment, available, maxText, info.text);
        }
        break;
    default:
        break;
    }
}

} // namespace

RecorderFrameInfo Scan(const uint8_t* frame, size_t size, size_t maxText)
{
    RecorderFrameInfo info;
    size_t offset = 2;
    while (offset < kScanWindow) {
        while (Fits(offset, 2, size) && frame[offset] == 0xFF && frame[offset + 1] == 0xFF)
            ++offset; // fill bytes before a marker
        if (offset >= kScanWindow || !Fits(offset, 4, size))
            break;
        ReadSegment(frame + offset, size - offset, maxText, info);
        offset += GetBe16(frame + offset + 2) + 2u;
    }
    return info;
}

} // namespace RecorderJpeg
