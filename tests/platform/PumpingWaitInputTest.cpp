#include "platform/Event.h"
#include "platform/PumpingWait.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

#include <gtest/gtest.h>

#include <thread>

// A wait that handles the thread's messages must not hand the user's keys and clicks to the
// host meanwhile: a click could start another call of the component that waits. They stay
// queued and arrive once the wait is over.

namespace {

class CKeyWindow : public QWindow {
public:
    int keys = 0;

protected:
    void keyPressEvent(QKeyEvent*) override { ++keys; }
};

} // namespace

TEST(PumpingWaitInputTest, KeysPressedDuringAWaitArriveAfterIt)
{
    CKeyWindow window;
    window.resize(64, 64);
    window.show();
    CEvent replied;
    bool pressed = false;
    int keysDuringWait = -1;
    // While the wait runs: a key is pressed, then the reply comes a little later.
    QTimer::singleShot(20, [&] {
        pressed = QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(
            &window, QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
        QTimer::singleShot(200, [&] {
            keysDuringWait = window.keys;
            replied.Set();
        });
    });
    ASSERT_EQ(WaitPumping(replied, 10000), WaitOutcome::Signalled);
    ASSERT_TRUE(pressed);
    EXPECT_EQ(keysDuringWait, 0) << "the key reached the window during the wait";
    for (int i = 0; i < 100 && window.keys == 0; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(window.keys, 1) << "the key arrives after the wait";
}
