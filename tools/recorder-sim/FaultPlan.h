#pragma once

#include "tools/recorder-sim/HttpReply.h"
#include "tools/recorder-sim/ReplyBody.h"
#include "tools/recorder-sim/SyntheticStream.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// The misbehaviour ordered for the replies of one CGI. The kinds marked "downloads" concern
// the download and snapshot CGIs only (frames: download-sequence.cgi and download.cgi).
struct SFaults {
    std::optional<int> delayMs;       // wait before sending anything
    std::optional<int> slowMs;        // pause after the first data line (downloads: the first frame)
    std::optional<int> stallBodyMs;   // pause half way through the body
    std::optional<int> status;        // reply with this status instead
    bool close = false;               // send half the body, then close the connection
    std::optional<CReplyBody> body;   // send these bytes as the body instead
    std::optional<CReplyBody> raw;    // send these bytes as the whole reply, then close
    std::optional<int> errorCode;     // downloads: an "Error-code: N" head line
    bool lengthZero = false;          // downloads: "Content-length: 0"
    std::optional<int> badFrame;      // frames: this frame (from 1) gets a wrong magic word
    std::optional<int> dropAfter;     // frames: after this many, half the next, then close
    std::optional<int> stallMs;       // frames: pause after the first frame
    std::shared_ptr<const CSyntheticStream> synthetic; // frames: these instead of video
    std::optional<int> pictureBytes;  // treal.jpg: the picture padded to this many bytes

    // Takes every kind `other` sets, keeping the kinds it does not set.
    void Override(const SFaults& other);
};

// The faults given on the command line as "CGI=KIND[:ARG]", CGI being a CGI name or "*"
// for every CGI. The kinds ordered for one CGI combine; the ones for a name win over "*".
class CFaultPlan {
public:
    static constexpr int kMaxWaitMs = 3600 * 1000;
    static constexpr int kMaxPictureBytes = 64 << 20;

    // Adds one rule; false with `error` when it cannot be used (files are read now).
    bool Add(std::string_view rule, std::string& error);
    SFaults For(std::string_view cgi) const;

    // The reply to send once the status and body faults replaced what they replace.
    // Success statuses keep the normal body; 204 and 304 have none; other statuses get a
    // short page, or the body fault's bytes when there is one. 301 points at "/".
    static CHttpReply Shape(CHttpReply normal, const SFaults& faults);
    // The reply a status fault gives in place of a reply that has no body of its own.
    static CHttpReply StatusPage(int status);

private:
    static bool ParseKind(std::string_view kind, std::string_view argument, bool hasArgument, SFaults& faults,
                          std::string& error);
    static bool ParseFlag(std::string_view kind, SFaults& faults);
    static bool ParseArgument(std::string_view kind, std::string_view argument, SFaults& faults, std::string& error);
    static bool ParseStreamArgument(std::string_view kind, std::string_view argument, SFaults& faults,
                                    std::string& error);
    static bool ParseWait(std::string_view argument, std::optional<int>& waitMs, std::string& error);
    static bool ParseStatus(std::string_view argument, std::optional<int>& status, std::string& error);
    static bool ParseCount(std::string_view argument, int min, std::optional<int>& count, std::string& error,
                           int max = INT32_MAX);
    static bool ParseSynthetic(std::string_view argument, SFaults& faults, std::string& error);
    static bool ReadFile(std::string_view path, std::optional<CReplyBody>& body, std::string& error);

    std::map<std::string, SFaults, std::less<>> m_rules;
};
