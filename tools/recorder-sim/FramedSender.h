#pragma once

#include "tools/recorder-sim/FramedFaults.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class CStopSignal;

// Writes the recorder's messages to one client socket: 0xA0, N (4 bytes, big-endian, the
// payload length + 1), the command, the payload, 0xA1. Counts the messages of the
// connection and acts out the garbage and bad-end faults on them. Messages are gathered
// and written in pieces of about kFlushBytes; Flush writes what is left.
class CFramedSender {
public:
    static constexpr uint8_t kStart = 0xA0;
    static constexpr uint8_t kEnd = 0xA1;
    static constexpr size_t kFlushBytes = 256 * 1024;

    CFramedSender(int fd, const SFramedFaults& faults, CStopSignal& stop);

    // False when the connection failed or the simulator is stopping.
    bool Send(uint8_t command, std::string_view payload);
    // Sends the first half of the message's bytes (faults included), then flushes: the
    // connection is meant to close after it.
    bool SendHalf(uint8_t command, std::string_view payload);
    bool Flush();

private:
    // The next message with its faults, appended to m_pending.
    void Queue(uint8_t command, std::string_view payload);

    const int m_fd;
    const SFramedFaults& m_faults;
    CStopSignal& m_stop;
    int64_t m_sent = 0; // messages queued so far
    std::string m_pending;
};
