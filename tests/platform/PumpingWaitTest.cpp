#include "platform/Event.h"
#include "platform/PumpingWait.h"

#include <QCoreApplication>
#include <QObject>

#include <gtest/gtest.h>

#include <thread>

// Waiting for the first of several events while the thread's messages are handled.

TEST(PumpingWaitAnyTest, TakesOnlyTheSignalOfTheEventThatEndsTheWait)
{
    struct Case {
        bool setFirst;
        bool setSecond;
        int index;
    };
    const Case cases[] = {
        {false, false, -1},
        {false, true, 1},
        {true, true, 0}, // the lowest index wins; the other keeps its signal
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.setFirst << c.setSecond);
        CEvent first;
        CEvent second;
        if (c.setFirst)
            first.Set();
        if (c.setSecond)
            second.Set();
        CEvent* const events[] = {&first, &second};
        EXPECT_EQ(WaitPumpingAny(events, 50), c.index);
        EXPECT_FALSE(first.IsSet());
        EXPECT_EQ(second.IsSet(), c.setSecond && c.index != 1);
    }
}

TEST(PumpingWaitAnyTest, AnotherThreadOrAHandlerEndsTheWait)
{
    CEvent reply;
    CEvent stop;
    CEvent* const events[] = {&reply, &stop};
    std::thread setter([&] { stop.Set(); });
    EXPECT_EQ(WaitPumpingAny(events, 10000), 1);
    setter.join();

    // A message handled during the wait sets an event.
    QObject context;
    QMetaObject::invokeMethod(&context, [&] { reply.Set(); }, Qt::QueuedConnection);
    EXPECT_EQ(WaitPumpingAny(events, 10000), 0);
}
