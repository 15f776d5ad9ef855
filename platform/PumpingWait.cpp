#include "platform/PumpingWait.h"

#include "platform/Event.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QTimer>

namespace {

// Wakes the thread's event dispatcher when an event is set, so that a blocking
// processEvents() returns.
class CDispatcherWaker final : public IEventWaker {
public:
    explicit CDispatcherWaker(QAbstractEventDispatcher* dispatcher) : m_dispatcher(dispatcher) {}
    void Wake() override { m_dispatcher->wakeUp(); }

private:
    QAbstractEventDispatcher* m_dispatcher;
};

// The index of the first event whose signal could be taken, -1 when none is set.
int TakeFirstSet(std::span<CEvent* const> events)
{
    for (size_t i = 0; i < events.size(); ++i) {
        if (events[i]->TryWait())
            return static_cast<int>(i);
    }
    return -1;
}

} // namespace

WaitOutcome WaitPumping(CEvent& event, int timeoutMs)
{
    CEvent* const events[] = {&event};
    return WaitPumpingAny(events, timeoutMs) == 0 ? WaitOutcome::Signalled : WaitOutcome::TimedOut;
}

int WaitPumpingAny(std::span<CEvent* const> events, int timeoutMs)
{
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(QThread::currentThread());
    if (!dispatcher || !QCoreApplication::instance())
        return CEvent::WaitAny(events, timeoutMs);

    QDeadlineTimer deadline(timeoutMs < 0 ? QDeadlineTimer::Forever : QDeadlineTimer(timeoutMs));
    CDispatcherWaker waker(dispatcher);
    for (CEvent* event : events)
        event->AddWaker(&waker);
    // A timer of this thread ends the blocking dispatch at the deadline.
    QTimer alarm;
    alarm.setSingleShot(true);
    alarm.setTimerType(Qt::PreciseTimer);
    if (!deadline.isForever())
        alarm.start(static_cast<int>(deadline.remainingTime()));

    int signalled = -1;
    for (;;) {
        signalled = TakeFirstSet(events);
        if (signalled >= 0 || deadline.hasExpired())
            break;
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
    }
    for (CEvent* event : events)
        event->RemoveWaker(&waker);
    return signalled;
}
