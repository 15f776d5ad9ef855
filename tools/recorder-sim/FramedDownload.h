#pragma once

#include "tools/recorder-sim/FramedCatalogue.h"
#include "tools/recorder-sim/FramedContext.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class CFramedSender;
class CRecorderPictures;

// What a client asks to download (command 0xB4, 19 bytes): camera, record number, start
// and end time (hour, minute, second), sequence id, record flag, sequence attribute, mode
// and step. Only the record number, sequence id, times, mode and step are used.
struct SDownloadOrder {
    static constexpr size_t kBytes = 19;
    enum Mode : uint8_t { kFirstOnly = 0, kAll = 1, kEveryStep = 2 };

    uint32_t recordNumber = 0;
    uint32_t sequenceId = 0;
    int64_t startMs = 0; // time of day
    int64_t endMs = 0;   // time of day, the end of the second sent
    uint8_t mode = kAll;
    uint8_t step = 1;

    static std::optional<SDownloadOrder> Parse(std::string_view payload);
};

// Answers one download order: 0xB4 with the number of pictures, then one 0xB5 message a
// picture ("1", the camera name, a zero byte, the picture as a recorder JPEG frame). The
// pictures are those of the sequence (25 a second from its start) whose time of day lies
// within the order's times, all of them, every step-th or only the first, by the mode.
class CFramedDownload {
public:
    static constexpr uint8_t kCountReply = 0xB4;
    static constexpr uint8_t kPictureReply = 0xB5;
    static constexpr int64_t kMaxPictures = 30000;
    static constexpr char kTextTag = '1';

    CFramedDownload(const SFramedContext& context, CFramedSender& sender);

    // False when the connection must end: it failed, the drop fault ended it or a picture
    // could not be encoded.
    bool Answer(const SDownloadOrder& order);

private:
    struct SSelection {
        int64_t first = 0; // picture number in the sequence
        int64_t step = 1;
        int64_t count = 0;
    };

    static SSelection Select(const SSequence& sequence, const SDownloadOrder& order);
    bool SendPictures(const SFramedSequence& found, const SSelection& selection);
    // Makes `payload` the 0xB5 payload of picture `number` of the sequence; false when the
    // picture cannot be encoded.
    static bool PicturePayload(std::string& payload, const SFramedSequence& found, int64_t number,
                               CRecorderPictures& pictures);

    const SFramedContext& m_context;
    CFramedSender& m_sender;
};
