#pragma once

#include "tools/recorder-sim/FaultPlan.h"
#include "tools/recorder-sim/HttpReply.h"
#include "tools/recorder-sim/StopSignal.h"

#include <string_view>

// Writes replies to one client socket and acts out the faults that concern the wire: a
// delay before the reply, a pause after its first data line or half way through its body,
// a connection closed halfway through the body.
class CReplySender {
public:
    CReplySender(int fd, CStopSignal& stop);

    // False when the connection must end: a send failed, the simulator is stopping, or
    // the reply or a fault closes it.
    bool Send(const CHttpReply& reply, const SFaults& faults);

private:
    // False when the simulator began to stop during the wait.
    bool Pause(int ms);

    const int m_fd;
    CStopSignal& m_stop;
};
