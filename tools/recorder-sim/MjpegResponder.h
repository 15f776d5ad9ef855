#pragma once

#include "tools/recorder-sim/FramedCatalogue.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

class CCgiResponder;
class CJpegPictureCache;
class CStopSignal;

// What a client asks of the Motion-JPEG endpoint: "mjpeg?record=ID[&from=HH:MM:SS][&to=HH:MM:SS]"
// (parameters in any order, each at most once). The record is matched by the low 32 bits of
// its id, as everywhere else.
struct SMjpegOrder {
    uint32_t recordNumber = 0;
    std::optional<int64_t> fromMs; // time of day, the start of that second
    std::optional<int64_t> toMs;   // time of day, the end of that second

    // Nothing when a parameter is unknown, repeated or malformed, or the record is missing.
    static std::optional<SMjpegOrder> Parse(std::string_view target);
};

// Serves the pictures of a record over plain HTTP as one Motion-JPEG stream, so that an
// ordinary HTTP client fetches what the framed protocol would send: the very same recorder
// JPEG frames (size, padding and segments alike, from the shared cache), those of each
// sequence of the record in the order of their starts, 25 a second from the sequence's
// start, cut to the order's seconds. The reply is "200 OK", "Content-Type:
// video/x-motion-jpeg" and the pictures back to back; it has no length, and the connection
// closes after the last picture. A bad order gets 400; an unknown record, one with nothing
// in the span or more than kMaxPictures pictures gets 404.
class CMjpegResponder {
public:
    static constexpr std::string_view kPath = "mjpeg";
    static constexpr std::string_view kContentType = "video/x-motion-jpeg";
    static constexpr int64_t kMaxPictures = 30000;
    static constexpr size_t kFlushBytes = 256 * 1024;

    CMjpegResponder(CCgiResponder& recorder, CJpegPictureCache& pictures, int width, int height, size_t paddedBytes,
                    CStopSignal& stop);

    // The pictures one reply sends, or the status of the page that refuses it.
    struct SPlan {
        struct SPart {
            SFramedSequence found;
            int64_t first = 0; // picture number in the sequence
            int64_t count = 0;
        };
        int status = 200;
        std::vector<SPart> parts;
    };

    // `target` is the request target without its leading '/'.
    SPlan Plan(std::string_view target);
    // Sends the reply of a plan whose status is 200 on `fd`; false when the client went
    // away, a picture could not be encoded or the simulator is stopping.
    bool Send(int fd, const SPlan& plan);

private:
    CCgiResponder& m_recorder;
    CJpegPictureCache& m_pictures;
    const int m_width;
    const int m_height;
    const size_t m_paddedBytes;
    CStopSignal& m_stop;
};
