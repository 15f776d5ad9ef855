/*
 * Runs CSnapshotThread against a simulated recorder process and checks the messages it posts back
 * to the test thread. The fixture's message target copies every picture and wakes AwaitMessages.
 * The simulator logs the arrival time of each request, so Arrivals can measure the request period.
 * Tests cover the connect timeout table, periodic and one-shot fetching, Stop and Start during a
 * wait or a transfer, destruction with an undelivered message, odd replies, the picture size
 * bound, authentication and an unreachable recorder.
 */
#include "snapshot/SnapshotThread.h"

#include "platform/Event.h"
#include "platform/MessageTarget.h"
#include "platform/PumpingWait.h"
#include "tests/support/ClosedPort.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TempDir.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr uint32_t kCamera = 7;
// The request target the simulator must record for camera kCamera.
constexpr char kPath[] = "treal.jpg?60,1,7";

bool IsWholeJpeg(const std::string& bytes)
{
    // A whole JPEG starts with the FF D8 start-of-image marker and ends with the FF D9
    // end-of-image marker.
    return bytes.size() > 4 && bytes.compare(0, 2, "\xFF\xD8") == 0 && bytes.compare(bytes.size() - 2, 2, "\xFF\xD9") == 0;
}

bool IsCutJpeg(const std::string& bytes)
{
    // A cut JPEG has the start marker but not the end one, as left by a transfer ended part way.
    return bytes.size() > 4 && bytes.compare(0, 2, "\xFF\xD8") == 0 && !IsWholeJpeg(bytes);
}

// Runs this thread's events for `ms`.
void PumpFor(int ms)
{
    QEventLoop loop;
    // The loop quits on its own timer, so this thread's events run in the meantime.
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

// Plays the control: receives the worker's messages on the test thread and keeps a copy of
// every picture. The simulator logs when each request arrived.
class SnapshotThreadTest : public ::testing::Test {
protected:
    // A message number and, for pictures only, the copied bytes.
    struct SMessage {
        uint32_t message = 0;
        std::string bytes;
    };

    SnapshotThreadTest()
        : m_target([this](uint32_t message, uintptr_t wParam, intptr_t lParam) {
              SMessage received{message, {}};
              if (message == CSnapshotThread::kSnapshotPicture)
                  received.bytes.assign(reinterpret_cast<const char*>(wParam), static_cast<size_t>(lParam));
              m_messages.push_back(std::move(received));
              // Set wakes AwaitMessages after each message.
              m_received.Set();
              return intptr_t{0};
          })
    {
    }

    void StartSim(std::vector<std::string> options = {})
    {
        // Time logging is always added, so Arrivals has a file to read.
        options.insert(options.end(), {"--log-times", m_files.File("times.log")});
        m_sim = std::make_unique<CSimProcess>(options);
    }

    std::unique_ptr<CSnapshotThread> StartFetching(int32_t refreshMs, const std::string& user = "",
                                                   const std::string& password = "")
    {
        // Each thread posts to this fixture's port, and the camera is always kCamera.
        auto thread = std::make_unique<CSnapshotThread>(m_target.Port());
        EXPECT_TRUE(thread->Start("127.0.0.1", m_sim->Port(), user, password, kCamera, refreshMs));
        return thread;
    }

    // Pumps until `count` messages in all have arrived; false when they did not in time.
    bool AwaitMessages(size_t count, int timeoutMs = 10000)
    {
        QElapsedTimer clock;
        clock.start();
        while (m_messages.size() < count) {
            // The remaining time is worked out again each round, because one wake-up may come
            // before enough messages have arrived.
            const int left = timeoutMs - static_cast<int>(clock.elapsed());
            // On a timeout, or a wait that ends any other way, the count still decides, which
            // covers messages that arrived just before.
            if (left <= 0 || WaitPumping(m_received, left) != WaitOutcome::Signalled)
                return m_messages.size() >= count;
        }
        return true;
    }

    // Pumps until the simulator has received `count` requests in all.
    bool AwaitRequests(size_t count, int timeoutMs = 10000)
    {
        QElapsedTimer clock;
        clock.start();
        // Polls every 20 ms while running events, since the request list is kept by the simulator.
        while (m_sim->Requests().size() < count && clock.elapsed() < timeoutMs)
            PumpFor(20);
        return m_sim->Requests().size() >= count;
    }

    // When each snapshot request arrived at the simulator (steady clock, ms).
    std::vector<int64_t> Arrivals() const
    {
        std::vector<int64_t> arrivals;
        std::ifstream log(m_files.File("times.log"));
        std::string line;
        // Each line holds a time in ms and then a target; only snapshot targets count, and reading
        // stops at 100000 entries.
        while (std::getline(log, line) && arrivals.size() < 100000) {
            std::istringstream fields(line);
            int64_t ms = 0;
            std::string target;
            if (fields >> ms >> target && target.starts_with("treal.jpg"))
                arrivals.push_back(ms);
        }
        return arrivals;
    }

    std::vector<uint32_t> MessageNumbers() const
    {
        std::vector<uint32_t> numbers;
        for (const SMessage& message : m_messages)
            numbers.push_back(message.message);
        return numbers;
    }

    CTempDir m_files;
    std::unique_ptr<CSimProcess> m_sim;
    std::vector<SMessage> m_messages;
    CEvent m_received;
    // Declared last, so it is built after, and destroyed before, the vector and the event its
    // handler writes to.
    CMessageTarget m_target;
};

TEST(SnapshotConnectTimeout, WholeSecondsOfTheRefreshPeriod)
{
    const struct {
        int32_t refreshMs;
        uint32_t connectMs;
    } cases[] = {{5000, 5000}, {1500, 1000}, {1000, 1000}, {999, 2000}, {0, 2000}, {-1, 5000}, {-5000, 2000},
                 {60000, 60000}};
    // The table follows one rule: a period of 1000 ms or more is cut to whole seconds (1500 gives
    // 1000), -1 gives 5000, and anything else below 1000 gives 2000.
    for (const auto& c : cases)
        EXPECT_EQ(CSnapshotThread::ConnectTimeoutMs(c.refreshMs), c.connectMs) << c.refreshMs;
}

TEST_F(SnapshotThreadTest, RequestsKeepTheirPeriodWithoutDrift)
{
    // Refresh 1000: an answer taking 300 ms leaves the rest of the period to wait; one taking
    // 1500 ms is followed by the next request at once.
    const struct {
        int answerMs;
        int64_t minGapMs;
        int64_t maxGapMs;
    } cases[] = {{300, 900, 1350}, {1500, 1450, 2000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answerMs);
        m_messages.clear();
        m_sim.reset();
        // A fresh simulator and log for each case, so Arrivals sees only that case's requests.
        std::remove(m_files.File("times.log").c_str());
        StartSim({"--fault", "treal.jpg=delay:" + std::to_string(c.answerMs)});
        auto thread = StartFetching(1000);
        ASSERT_TRUE(AwaitMessages(4, 20000));
        // Destroying the thread ends further requests before the log is read.
        thread.reset();
        EXPECT_EQ(MessageNumbers(), std::vector<uint32_t>(4, CSnapshotThread::kSnapshotPicture));
        const std::vector<int64_t> arrivals = Arrivals();
        ASSERT_GE(arrivals.size(), 4u);
        // For 300 ms answers each gap may be 900 to 1350 ms, but the three gaps together may
        // exceed 2700 ms by at most 450, so 3150 ms in all.
        for (size_t i = 1; i < 4; ++i) {
            EXPECT_GE(arrivals[i] - arrivals[i - 1], c.minGapMs) << i;
            EXPECT_LE(arrivals[i] - arrivals[i - 1], c.maxGapMs) << i;
        }
        // Gaps that each ran a little long would add up: the period counts from each start.
        EXPECT_LE(arrivals[3] - arrivals[0], 3 * c.minGapMs + (c.maxGapMs - c.minGapMs)) << "drift";
    }
}

TEST_F(SnapshotThreadTest, OneShotGivesOnePictureAndLeavesTheWorkerReadyForTheNext)
{
    StartSim();
    // Both 0 and -1 make a one-shot fetch.
    for (const int32_t refreshMs : {0, -1}) {
        SCOPED_TRACE(refreshMs);
        m_messages.clear();
        const size_t requestsBefore = m_sim->Requests().size();
        // One thread object serves both orders, which shows that a finished one-shot can be
        // started again.
        CSnapshotThread thread(m_target.Port());
        for (int order = 0; order < 2; ++order) {
            ASSERT_TRUE(thread.Start("127.0.0.1", m_sim->Port(), "", "", kCamera, refreshMs)) << order;
            // Each Start adds a picture and a done message, so there are 2 messages after the
            // first order and 4 after the second.
            ASSERT_TRUE(AwaitMessages(2 * (order + 1)));
        }
        PumpFor(1500); // room for a request that should not come
        EXPECT_EQ(MessageNumbers(), (std::vector<uint32_t>{CSnapshotThread::kSnapshotPicture,
                                                           CSnapshotThread::kSnapshotOneShotDone,
                                                           CSnapshotThread::kSnapshotPicture,
                                                           CSnapshotThread::kSnapshotOneShotDone}));
        EXPECT_TRUE(IsWholeJpeg(m_messages[0].bytes));
        EXPECT_NE(m_messages[0].bytes, m_messages[2].bytes) << "each request gets a new picture";
        // Exactly two requests: no further fetch follows a done message.
        EXPECT_EQ(m_sim->Requests().size(), requestsBefore + 2);
        EXPECT_FALSE(thread.Stop()) << "a finished one-shot is not running";
    }
    EXPECT_EQ(m_sim->Requests().back(), kPath);
    const std::string heads = m_sim->Heads();
    // The head shows the request line, Accept field and User-Agent field the simulator received.
    EXPECT_NE(heads.find("GET /treal.jpg?60,1,7 HTTP/1.1"), std::string::npos) << heads;
    EXPECT_NE(heads.find("\nAccept: text/*\n"), std::string::npos) << heads;
    EXPECT_NE(heads.find("\nUser-Agent: Veltrisco Vududov\n"), std::string::npos) << heads;
}

TEST_F(SnapshotThreadTest, StopEndsTheWaitAndStartRequestsAtOnce)
{
    StartSim();
    CSnapshotThread thread(m_target.Port());
    EXPECT_FALSE(thread.Stop()) << "not running yet";
    // A long period: a request before it ends can only come from a new Start.
    ASSERT_TRUE(thread.Start("127.0.0.1", m_sim->Port(), "", "", kCamera, 30000));
    EXPECT_FALSE(thread.Start("127.0.0.1", m_sim->Port(), "", "", kCamera, 30000)) << "already running";
    ASSERT_TRUE(AwaitMessages(1));
    EXPECT_TRUE(thread.Stop());
    EXPECT_FALSE(thread.Stop());
    ASSERT_TRUE(thread.Start("127.0.0.1", m_sim->Port(), "", "", kCamera, 30000));
    // The new Start requests at once: the 10 s wait is far shorter than the 30 s period.
    ASSERT_TRUE(AwaitMessages(2, 10000));
    EXPECT_EQ(m_sim->Requests().size(), 2u);

    // With a short period, nothing is requested once stopped.
    EXPECT_TRUE(thread.Stop());
    ASSERT_TRUE(thread.Start("127.0.0.1", m_sim->Port(), "", "", kCamera, 500));
    ASSERT_TRUE(AwaitMessages(3));
    EXPECT_TRUE(thread.Stop());
    // 1500 ms spans three 500 ms periods, so a fetch still going on would show up here.
    PumpFor(1500);
    EXPECT_EQ(m_sim->Requests().size(), 3u);
    EXPECT_EQ(MessageNumbers(), std::vector<uint32_t>(3, CSnapshotThread::kSnapshotPicture));
}

TEST_F(SnapshotThreadTest, StalledTransferNeverBlocksTheCallersThread)
{
    StartSim({"--fault", "treal.jpg=stall-body:30000"});
    // The caller's thread keeps running its events: the longest gap between two ticks tells
    // how long any call blocked it.
    QTimer ticker;
    // Restarted at each tick, so the largest gap is the longest time this thread was kept from its
    // events.
    QElapsedTimer sinceTick;
    qint64 longestGapMs = 0;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestGapMs = std::max(longestGapMs, sinceTick.restart());
    });
    ticker.start(20);
    sinceTick.start();

    QElapsedTimer call;
    auto thread = std::make_unique<CSnapshotThread>(m_target.Port());
    ASSERT_TRUE(thread->Start("127.0.0.1", m_sim->Port(), "", "", kCamera, 1000));
    ASSERT_TRUE(AwaitRequests(1));
    PumpFor(200); // the reply is half way through its body now
    call.start();
    // Stop returns within a second even though the body stalls for 30 s, and it reports that the
    // thread was running.
    EXPECT_TRUE(thread->Stop());
    EXPECT_LT(call.elapsed(), 1000);
    PumpFor(300);
    call.start();
    EXPECT_TRUE(thread->Start("127.0.0.1", m_sim->Port(), "", "", kCamera, 1000));
    EXPECT_LT(call.elapsed(), 1000);
    EXPECT_TRUE(AwaitRequests(2)) << "the new Start requests again";
    PumpFor(200);
    call.start();
    // Destruction during a stalled transfer also returns within a second.
    thread.reset();
    EXPECT_LT(call.elapsed(), 1000);
    PumpFor(300);
    EXPECT_LT(longestGapMs, 1000);
    EXPECT_TRUE(m_messages.empty()) << "a transfer cut by Stop or destruction tells nothing";
}

TEST_F(SnapshotThreadTest, PictureNotTakenByTheControlDoesNotHoldUpDestruction)
{
    StartSim();
    auto thread = StartFetching(1000);
    // The test thread runs no events: the worker's picture message stays untaken.
    for (int i = 0; i < 100 && m_sim->Requests().empty(); ++i)
        std::this_thread::sleep_for(50ms);
    // Sleeping instead of pumping keeps the picture message undelivered.
    ASSERT_EQ(m_sim->Requests().size(), 1u);
    // Leaves time for the reply to arrive and be posted before destruction.
    std::this_thread::sleep_for(500ms);
    thread.reset(); // would wait forever for the message to be handled
    // Pumping after destruction would deliver the message if it were still queued.
    PumpFor(300);
    EXPECT_TRUE(m_messages.empty()) << "the dropped message is never handled later";
}

TEST_F(SnapshotThreadTest, OddRepliesStillDeliverBytesOrFailAndFetchingGoesOn)
{
    // Files the simulator sends either as bodies or as whole raw replies.
    const std::string garbage = m_files.Write("garbage.bin", "\x01\x02garbage, not a picture\x7F");
    const std::string html = m_files.Write("page.html", "<html><body>Camara fuera de servicio</body></html>\r\n");
    const std::string empty = m_files.Write("empty.bin", "");
    const std::string notHttp = m_files.Write("nothttp.bin", "NONSENSE\r\n\r\nxx");
    const struct {
        std::string fault;
        uint32_t message;
        std::string bytes; // expected bytes; "cut": a JPEG cut short; "": none
    } cases[] = {
        {"body:" + garbage, CSnapshotThread::kSnapshotPicture, ReadWholeFile(garbage)},
        {"body:" + html, CSnapshotThread::kSnapshotPicture, ReadWholeFile(html)},
        {"close", CSnapshotThread::kSnapshotPicture, "cut"},          // peer closes half way
        {"stall-body:4000", CSnapshotThread::kSnapshotPicture, "cut"}, // the watchdog cuts it
        {"body:" + empty, CSnapshotThread::kSnapshotFailed, ""},
        {"status:404", CSnapshotThread::kSnapshotFailed, ""},
        {"status:503", CSnapshotThread::kSnapshotFailed, ""},
        {"raw:" + notHttp, CSnapshotThread::kSnapshotFailed, ""},
        {"delay:3000", CSnapshotThread::kSnapshotFailed, ""}, // no head before the watchdog
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        m_messages.clear();
        StartSim({"--fault", "treal.jpg=" + c.fault});
        // A 300 ms period together with two messages of the same kind shows that the worker
        // fetches again after each odd reply.
        auto thread = StartFetching(300);
        ASSERT_TRUE(AwaitMessages(2, 15000)) << "fetching goes on after the first reply";
        thread.reset();
        // An empty body, an error status, a reply that is not HTTP, or no head in time gives
        // failure; any other body is delivered as it arrived.
        EXPECT_EQ(m_messages[0].message, c.message);
        EXPECT_EQ(m_messages[1].message, c.message);
        // When the peer closes part way, or the watchdog ends a stalled body, the bytes received
        // so far are still delivered.
        if (c.bytes == "cut")
            EXPECT_TRUE(IsCutJpeg(m_messages[0].bytes)) << m_messages[0].bytes.size();
        else
            EXPECT_EQ(m_messages[0].bytes, c.bytes);
    }
}

TEST_F(SnapshotThreadTest, LargePicturesArriveWholeUpToTheBound)
{
    // The bound is tested exactly, with and without Content-Length: bound bytes arrive whole and
    // bound + 1 fails.
    const size_t bound = CSnapshotThread::kMaxPictureBytes;
    // Replies without a Content-Length end when the recorder closes the connection.
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nConnection: close\r\n\r\n";
    // A body of exactly bytes bytes with the JPEG start and end markers, sent raw after the head.
    const auto unannounced = [&](const std::string& name, size_t bytes) {
        std::string body(bytes, 'p');
        body.replace(0, 2, "\xFF\xD8");
        body.replace(bytes - 2, 2, "\xFF\xD9");
        return "raw:" + m_files.Write(name, head + body);
    };
    const struct {
        std::string fault;
        size_t bytes; // 0: refused
    } cases[] = {
        {"big-picture:307200", 307200},
        {"big-picture:" + std::to_string(bound), bound},
        {"big-picture:" + std::to_string(bound + 1), 0},
        {unannounced("300k.bin", 307200), 307200},
        {unannounced("bound.bin", bound), bound},
        {unannounced("over.bin", bound + 1), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault.substr(0, 40) + " " + std::to_string(c.bytes));
        m_messages.clear();
        StartSim({"--fault", "treal.jpg=" + c.fault});
        // A one-shot fetch: a picture is followed by a done message, and a refusal by a failure
        // message.
        auto thread = StartFetching(0);
        ASSERT_TRUE(AwaitMessages(1));
        // For a refusal, only the first message is checked.
        if (c.bytes == 0) {
            EXPECT_EQ(m_messages[0].message, CSnapshotThread::kSnapshotFailed);
            continue;
        }
        ASSERT_TRUE(AwaitMessages(2));
        EXPECT_EQ(MessageNumbers(), (std::vector<uint32_t>{CSnapshotThread::kSnapshotPicture,
                                                           CSnapshotThread::kSnapshotOneShotDone}));
        EXPECT_EQ(m_messages[0].bytes.size(), c.bytes);
        EXPECT_TRUE(IsWholeJpeg(m_messages[0].bytes));
    }
}

TEST_F(SnapshotThreadTest, CredentialsAnswerBasicAndDigest)
{
    // Each scheme gets its own simulator, which requires the same user and password.
    for (const char* scheme : {"basic", "digest"}) {
        SCOPED_TRACE(scheme);
        StartSim({"--auth", scheme, "--user", "operador", "--password", "s3creto"});
        const struct {
            std::string user;
            std::string password;
            uint32_t message;
        } cases[] = {{"", "", CSnapshotThread::kSnapshotFailed},
                     {"operador", "otra", CSnapshotThread::kSnapshotFailed},
                     {"operador", "s3creto", CSnapshotThread::kSnapshotPicture}};
        // No credentials and a wrong password both fail; only the right pair gives a picture.
        for (const auto& c : cases) {
            m_messages.clear();
            // One one-shot fetch for each credential pair.
            auto thread = StartFetching(0, c.user, c.password);
            ASSERT_TRUE(AwaitMessages(1));
            EXPECT_EQ(m_messages[0].message, c.message) << c.user << "/" << c.password;
        }
    }
}

TEST_F(SnapshotThreadTest, UnreachableRecorderIsReportedByMessageAndRetried)
{
    CSnapshotThread thread(m_target.Port());
    // Start only stores the order: the connection fails on the worker.
    ASSERT_TRUE(thread.Start("127.0.0.1", ClosedPort(), "", "", kCamera, 300));
    // Two failures show that the worker tries again at the 300 ms period after a failed
    // connection.
    ASSERT_TRUE(AwaitMessages(2));
    EXPECT_EQ(MessageNumbers(), std::vector<uint32_t>(2, CSnapshotThread::kSnapshotFailed));
    // Stop still returns true, because failed connections leave the worker running.
    EXPECT_TRUE(thread.Stop());
}
