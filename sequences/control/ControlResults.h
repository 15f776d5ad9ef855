#pragma once

#include <cstdint>

// The results the sequences control's methods answer and its download end carries, for the
// control and for the hosts that act on them.
namespace ControlResult {

constexpr int16_t kOk = 0;
constexpr int16_t kDownloadInProgress = 2; // the connection has a download already
constexpr int16_t kNothingInInterval = 5;  // a download: no kept recording has a picture in the span
constexpr int16_t kHandleInUse = 6;        // Open: the handle is open already
constexpr int16_t kNoFreeSlot = 7;         // Open: every connection is taken
constexpr int16_t kUnknownHandle = 8;
constexpr int16_t kAlreadyPlaying = 9;
constexpr int16_t kNoPlayer = 10;
constexpr int16_t kNoDownloadWindow = 13;
constexpr int kFailed = -1;
constexpr int kAnswerComes = -2;  // the answer comes as a signal
constexpr int kCancelled = -3;    // the connection was cancelled or closed while waiting
constexpr int kTimedOut = -4;
constexpr int kWrongPassword = -5; // the recorder refused the credentials
constexpr int kDownloadCancelled = 3; // the end result of a cancelled download

} // namespace ControlResult
