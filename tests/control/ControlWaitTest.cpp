#include "sequences/control/VTSequencesCtrl.h"
#include "sequences/protocol/VideoRecord.h"

#include "tests/protocol/CgiFixture.h"

#include <QCoreApplication>

#include <functional>

// A host's handler may run while a method of the control waits: for a listing reply, for a
// download to start, for the sockets of a cancelled download to close. These tests run
// Close, Cancel and further calls on the same connection from such a handler.

namespace {

const double kMarch5 = OleDate(2007, 3, 5);
// A record of a framed recorder that the connection has not listed yet: a download of it
// lists its day first.
const int64_t kUnlistedFramedRecord = CVideoRecord::MakeId(5, 3, 2007, 1001);
constexpr char kRefusedWhileWaiting[] = "another call waits for a reply on this connection";

enum class Protocol { Cgi, Framed };

// The call of the control that waits.
enum class Waiter {
    Listing,        // GetFirstDay waiting for the recorder's reply
    DownloadStart,  // DownloadSequence waiting for a framed recorder's login
    Cancel,         // Cancel waiting for the download's socket to close
    CancelDownload, // CancelDownloadSequence, the same
};

// What the handler does on the same connection while the call waits.
enum class Inside {
    Close,
    Cancel,
    Listing, // GetFirstRecord, then Close so that the waiting call ends
};

} // namespace

struct WaitCase {
    Protocol protocol;
    Waiter waiter;
    Inside inside;
    int result;        // of the waiting call
    int insideListing; // of the listing made inside (Inside::Listing)
    bool refused;      // the listing inside was refused because the call waits
};

class ControlWaitTest : public CgiFixture {
protected:
    // Cancelling waits only while the event thread of the socket closes it, which is often
    // done before the first message is looked at: such a case is run again.
    static constexpr int kAttempts = 200;

    void StartStallingSim()
    {
        StartSim({"--fault", "get-recdays.cgi=delay:3000", "--fault", "download-sequence.cgi=stall:20000",
                  "--framed-fault", "silent"});
    }
    int16_t Open(int32_t handle, Protocol protocol)
    {
        const bool cgi = protocol == Protocol::Cgi;
        return m_control.Open(handle, cgi ? 4 : 1, "127.0.0.1",
                              static_cast<int16_t>(cgi ? m_sim->Port() : m_sim->FramedPort()), "admin", "1234");
    }
    // Runs `call` with `handler` queued as the next message of this thread: the handler runs
    // when the call handles messages (and does nothing when it runs only afterwards). True
    // when it ran inside the call.
    bool RunWithHandlerInside(const std::function<int()>& call, const std::function<void()>& handler, int& result)
    {
        bool ranInside = false;
        bool inCall = false;
        QMetaObject::invokeMethod(
            &m_control,
            [&] {
                ranInside = inCall;
                if (ranInside)
                    handler();
            },
            Qt::QueuedConnection);
        inCall = true;
        result = call();
        inCall = false;
        QCoreApplication::processEvents(); // the handler is not left queued for the next call
        return ranInside;
    }
    // One attempt at a case on a fresh connection; false when the handler ran too late.
    bool RunCase(const WaitCase& c, int32_t handle);

    CVTSequencesCtrl m_control;
};

bool ControlWaitTest::RunCase(const WaitCase& c, int32_t handle)
{
    const bool cgi = c.protocol == Protocol::Cgi;
    EXPECT_EQ(Open(handle, c.protocol), 0);
    // Cancelling needs a download whose socket is open.
    if (c.waiter == Waiter::Cancel || c.waiter == Waiter::CancelDownload) {
        if (cgi) {
            EXPECT_EQ(m_control.GetFirstRecord(handle, "Entrada", kMarch5, 5000), 1001);
            EXPECT_EQ(m_control.DownloadSequence(handle, 1001, m_files.File("c.avi"), -1, -1, 0, ""), 0);
        } else {
            EXPECT_EQ(m_control.DownloadSnapshot(handle, kUnlistedFramedRecord, m_files.File("f.jpg"), 0), 0);
        }
    }
    int insideListing = 0;
    std::string insideText;
    const auto handler = [&] {
        switch (c.inside) {
        case Inside::Close:
            EXPECT_EQ(m_control.Close(handle), 0);
            break;
        case Inside::Cancel:
            EXPECT_EQ(m_control.Cancel(handle), -1);
            break;
        case Inside::Listing:
            insideListing = static_cast<int>(m_control.GetFirstRecord(handle, "Entrada", kMarch5, 5000));
            insideText = m_control.LastErrorText(handle);
            EXPECT_EQ(m_control.Close(handle), 0);
            break;
        }
    };
    const auto call = [&]() -> int {
        switch (c.waiter) {
        case Waiter::Listing:
            return m_control.GetFirstDay(handle, "Entrada", 3, 2007, 10000);
        case Waiter::DownloadStart:
            return m_control.DownloadSequence(handle, kUnlistedFramedRecord, m_files.File("d.avi"), -1, -1, 0, "");
        case Waiter::Cancel:
            return m_control.Cancel(handle);
        case Waiter::CancelDownload:
            return m_control.CancelDownloadSequence(handle, "");
        }
        return 0;
    };
    int result = 0;
    const bool inside = RunWithHandlerInside(call, handler, result);
    if (inside) {
        EXPECT_EQ(result, c.result);
        if (c.inside == Inside::Listing) {
            EXPECT_EQ(insideListing, c.insideListing);
            EXPECT_EQ(insideText == kRefusedWhileWaiting, c.refused) << insideText;
        }
    }
    m_control.Close(handle);
    return inside;
}

TEST_F(ControlWaitTest, CloseCancelAndListingsFromInsideEveryWait)
{
    const WaitCase cases[] = {
        {Protocol::Cgi, Waiter::Listing, Inside::Close, -3, 0, false},
        {Protocol::Cgi, Waiter::Listing, Inside::Cancel, -3, 0, false},
        {Protocol::Cgi, Waiter::Listing, Inside::Listing, -3, -1, true},
        {Protocol::Framed, Waiter::Listing, Inside::Close, -3, 0, false},
        {Protocol::Framed, Waiter::Listing, Inside::Cancel, -3, 0, false},
        {Protocol::Framed, Waiter::Listing, Inside::Listing, -3, -1, true},
        {Protocol::Framed, Waiter::DownloadStart, Inside::Close, -3, 0, false},
        {Protocol::Framed, Waiter::DownloadStart, Inside::Cancel, -3, 0, false},
        {Protocol::Framed, Waiter::DownloadStart, Inside::Listing, -3, -1, true},
        // Cancelling is no listing wait: a listing inside it runs (a framed recorder is busy
        // with the download being cancelled and refuses it itself).
        {Protocol::Cgi, Waiter::Cancel, Inside::Close, -1, 0, false},
        {Protocol::Cgi, Waiter::Cancel, Inside::Cancel, -1, 0, false},
        {Protocol::Cgi, Waiter::Cancel, Inside::Listing, -1, 1001, false},
        {Protocol::Framed, Waiter::Cancel, Inside::Close, -1, 0, false},
        {Protocol::Framed, Waiter::Cancel, Inside::Cancel, -1, 0, false},
        {Protocol::Framed, Waiter::Cancel, Inside::Listing, -1, -1, false},
        {Protocol::Cgi, Waiter::CancelDownload, Inside::Close, -1, 0, false},
        {Protocol::Cgi, Waiter::CancelDownload, Inside::Cancel, -1, 0, false},
        {Protocol::Cgi, Waiter::CancelDownload, Inside::Listing, -1, 1001, false},
        {Protocol::Framed, Waiter::CancelDownload, Inside::Close, -1, 0, false},
        {Protocol::Framed, Waiter::CancelDownload, Inside::Cancel, -1, 0, false},
        {Protocol::Framed, Waiter::CancelDownload, Inside::Listing, -1, -1, false},
    };
    StartStallingSim();
    int32_t handle = 0;
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(testing::Message() << "case " << i);
        bool inside = false;
        for (int attempt = 0; attempt < kAttempts && !inside; ++attempt)
            inside = RunCase(cases[i], ++handle);
        EXPECT_TRUE(inside) << "the handler never ran while the call waited";
    }
    EXPECT_EQ(m_control.OpenConnectionCount(), 0);
}

TEST_F(ControlWaitTest, AListingInsideAWaitingListingLeavesTheReplyToTheWaitingCall)
{
    StartSim({"--fault", "get-sequences.cgi=delay:1000"});
    ASSERT_EQ(Open(1, Protocol::Cgi), 0);
    int16_t days = 0;
    int16_t channels = 0;
    std::string why;
    int first = 0;
    ASSERT_TRUE(RunWithHandlerInside(
        [&] { return static_cast<int>(m_control.GetFirstRecord(1, "Entrada", kMarch5, 10000)); },
        [&] {
            days = m_control.GetFirstDay(1, "Entrada", 3, 2007, 5000);
            why = m_control.LastErrorText(1);
            channels = m_control.GetFirstRecorder(1, nullptr, nullptr, nullptr, -1);
        },
        first));
    EXPECT_EQ(days, -1);
    EXPECT_EQ(channels, -1) << "an answer that would come as a signal is refused too";
    EXPECT_EQ(why, kRefusedWhileWaiting);
    EXPECT_EQ(first, 1001) << "the waiting call got its own reply";
    EXPECT_EQ(m_control.GetNextRecord(1), 4294968302);
    EXPECT_TRUE(m_sim->RequestsStartingWith("get-recdays.cgi").empty());
    EXPECT_TRUE(m_sim->RequestsStartingWith("get-recorders.cgi").empty());
    EXPECT_EQ(m_control.GetFirstDay(1, "Entrada", 3, 2007, 5000), 5) << "once the wait is over, listings run again";
    EXPECT_NE(m_control.LastErrorText(1), kRefusedWhileWaiting);
}

TEST_F(ControlWaitTest, ADownloadInsideAStartingDownloadIsRefused)
{
    StartStallingSim();
    ASSERT_EQ(Open(1, Protocol::Framed), 0);
    int16_t second = 0;
    std::string why;
    int first = 0;
    ASSERT_TRUE(RunWithHandlerInside(
        [&] {
            return static_cast<int>(
                m_control.DownloadSequence(1, kUnlistedFramedRecord, m_files.File("a.avi"), -1, -1, 0, ""));
        },
        [&] {
            second = m_control.DownloadSequence(1, kUnlistedFramedRecord, m_files.File("b.avi"), -1, -1, 0, "");
            why = m_control.LastErrorText(1);
            m_control.Close(1);
        },
        first));
    EXPECT_EQ(first, -3);
    EXPECT_EQ(second, 2);
    EXPECT_EQ(why, "another call waits for a download on this connection to start");
}
