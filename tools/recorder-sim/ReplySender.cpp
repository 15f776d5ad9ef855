#include "tools/recorder-sim/ReplySender.h"

#include "tools/recorder-sim/SocketSend.h"

#include <algorithm>

CReplySender::CReplySender(int fd, CStopSignal& stop)
    : m_fd(fd)
    , m_stop(stop)
{
}

bool CReplySender::Send(const CHttpReply& reply, const SFaults& faults)
{
    if (faults.delayMs && !Pause(*faults.delayMs))
        return false;
    const std::string_view body = reply.Body().Bytes();
    const size_t end = faults.close ? body.size() / 2 : body.size();
    // A stall in the body pauses half way through what is sent, a slow reply after its
    // first data line.
    const std::optional<int> pauseMs = faults.stallBodyMs ? faults.stallBodyMs : faults.slowMs;
    size_t pauseAt = end;
    if (faults.stallBodyMs)
        pauseAt = end / 2;
    else if (faults.slowMs)
        pauseAt = std::min(reply.Body().FirstLineEnd(), end);
    // Head and first part go in one piece, so the client sees them together.
    std::string first = reply.Head();
    first.append(body.substr(0, pauseAt));
    if (!SendAllBytes(m_fd, first))
        return false;
    if (pauseAt < end && !(Pause(*pauseMs) && SendAllBytes(m_fd, body.substr(pauseAt, end - pauseAt))))
        return false;
    return !faults.close && !reply.Closing();
}

bool CReplySender::Pause(int ms)
{
    return !m_stop.WaitFor(ms);
}
