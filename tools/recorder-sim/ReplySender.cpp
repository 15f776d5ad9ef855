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
    const size_t pauseAt = faults.slowMs ? std::min(reply.Body().FirstLineEnd(), end) : end;
    // Head and first part go in one piece, so the client sees them together.
    std::string first = reply.Head();
    first.append(body.substr(0, pauseAt));
    if (!SendAllBytes(m_fd, first))
        return false;
    if (pauseAt < end && !(Pause(*faults.slowMs) && SendAllBytes(m_fd, body.substr(pauseAt, end - pauseAt))))
        return false;
    return !faults.close && !reply.Closing();
}

bool CReplySender::Pause(int ms)
{
    return !m_stop.WaitFor(ms);
}
