#pragma once

#include <span>

class CEvent;

enum class WaitOutcome { Signalled, TimedOut };

// Waits for the event while processing the calling thread's queued messages, so that
// replies handed to a CMessageTarget of this thread are handled during the wait. Input of
// the user (keys, mouse) is left queued until the wait is over: a click must not start
// another call of the waiting component meanwhile. timeoutMs < 0 waits without limit. A
// thread without an event loop waits plainly.
WaitOutcome WaitPumping(CEvent& event, int timeoutMs);

// The same for several events: the index of the one that was set (the lowest when more
// are), or -1 when the time is up. Only that event's signal is taken.
int WaitPumpingAny(std::span<CEvent* const> events, int timeoutMs);
