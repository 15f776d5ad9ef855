#include "platform/TimerService.h"
#include "sequences/control/VTSequencesCtrl.h"
#include "sequences/protocol/VideoRecord.h"

#include "tests/protocol/CgiFixture.h"
#include "tests/support/MediaFixtures.h"

#include <chrono>
#include <filesystem>

using namespace std::chrono_literals;

namespace {

size_t CountEntries(const char* folder)
{
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder))
        ++count;
    return count;
}

size_t Threads()
{
    return CountEntries("/proc/self/task");
}

size_t OpenFiles()
{
    return CountEntries("/proc/self/fd");
}

// The names of the process's threads, for a failure message.
std::string ThreadNames()
{
    std::string names;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string name = ReadWholeFile(entry.path().string() + "/comm");
        if (!name.empty() && name.back() == '\n')
            name.pop_back();
        names += name + " ";
    }
    return names;
}

// A thread that was told to end and waited for may take a moment to leave the system.
bool ThreadsDropTo(size_t count)
{
    for (int i = 0; i < 100 && Threads() > count; ++i)
        std::this_thread::sleep_for(20ms);
    return Threads() == count;
}

} // namespace

class ControlLifetimeTest : public CgiFixture {};

TEST_F(ControlLifetimeTest, DestroyingTheControlMidWayLeavesNoThreadNoFileNoCrash)
{
    StartSim({"--fault", "download-sequence.cgi=stall:20000", "--fault", "get-recdays.cgi=delay:5000",
              "--framed-fault", "silent"});
    const auto port = static_cast<int16_t>(m_sim->Port());
    // What lives as long as the process (the timer thread) is there before counting.
    CTimerService::Instance();
    { CVTSequencesCtrl warmUp; }
    const size_t threads = Threads();
    const size_t files = OpenFiles();

    auto control = std::make_unique<CVTSequencesCtrl>();
    short progress = -1;
    QObject::connect(control.get(), &CVTSequencesCtrl::OnDownloadProgress, [&](int, short p) { progress = p; });
    // A download that stalls after its first frame.
    ASSERT_EQ(control->Open(1, 4, "127.0.0.1", port, "admin", "1234"), 0);
    ASSERT_EQ(control->GetFirstRecord(1, "Entrada", OleDate(2007, 3, 5), 5000), 1001);
    ASSERT_EQ(control->DownloadSequence(1, 1001, m_files.File("a.avi"), -1, -1, 0, ""), 0);
    // A listing whose answer is still to come.
    ASSERT_EQ(control->Open(2, 5, "127.0.0.1", port, "admin", "1234"), 0);
    EXPECT_EQ(control->GetFirstDay(2, "Entrada", 3, 2007, -1), -2);
    // A live player.
    ASSERT_EQ(control->Open(3, 5, "127.0.0.1", port, "admin", "1234"), 0);
    int32_t frames = 0;
    ASSERT_EQ(control->PlayStart(3, 1001, "", 9000, -1, -1, &frames, &frames), 0);
    // A framed-protocol recorder that never answers its login.
    ASSERT_EQ(control->Open(4, 1, "127.0.0.1", static_cast<int16_t>(m_sim->FramedPort()), "admin", "1234"), 0);
    EXPECT_EQ(control->GetFirstDay(4, "", 3, 2007, -1), -2);
    CEvent never;
    for (int i = 0; i < 200 && progress < 0; ++i)
        WaitPumping(never, 25);
    ASSERT_GE(progress, 0) << "the download is under way";
    EXPECT_GT(Threads(), threads);

    const auto start = std::chrono::steady_clock::now();
    control.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    EXPECT_TRUE(ThreadsDropTo(threads)) << "threads left: " << ThreadNames();
    EXPECT_EQ(OpenFiles(), files) << "every socket and file is closed";
    for (const char* name : {"a.mp4", "a.mp4.part", "a.mp4.stts"})
        EXPECT_FALSE(std::filesystem::exists(m_files.File(name))) << name << ": the abandoned download left nothing";
    WaitPumping(never, 100); // nothing left over arrives for the dead control
}

// The host destroys the control from a handler that runs while one of the control's calls
// waits (a window closed meanwhile, say): the call returns -3 and touches nothing of it.
TEST_F(ControlLifetimeTest, DestroyingTheControlWhileACallWaits)
{
    StartSim({"--fault", "get-recdays.cgi=delay:1500", "--framed-fault", "silent"});
    struct Case {
        const char* wait;
        std::function<int(CVTSequencesCtrl&)> call;
    };
    const int16_t port = static_cast<int16_t>(m_sim->Port());
    const int16_t framedPort = static_cast<int16_t>(m_sim->FramedPort());
    const Case cases[] = {
        {"a listing",
         [&](CVTSequencesCtrl& control) {
             EXPECT_EQ(control.Open(1, 4, "127.0.0.1", port, "admin", "1234"), 0);
             return control.GetFirstDay(1, "Entrada", 3, 2007, 10000);
         }},
        {"the start of a download",
         [&](CVTSequencesCtrl& control) {
             EXPECT_EQ(control.Open(1, 1, "127.0.0.1", framedPort, "admin", "1234"), 0);
             return control.DownloadSequence(1, CVideoRecord::MakeId(5, 3, 2007, 1001), m_files.File("a.avi"), -1, -1,
                                              0, "");
         }},
    };
    for (const Case& c : cases) {
        auto control = std::make_unique<CVTSequencesCtrl>();
        CVTSequencesCtrl* const raw = control.get();
        bool inCall = true;
        bool destroyedInside = false;
        QObject context;
        QMetaObject::invokeMethod(
            &context,
            [&] {
                destroyedInside = inCall;
                control.reset();
            },
            Qt::QueuedConnection);
        const int result = c.call(*raw);
        inCall = false;
        EXPECT_TRUE(destroyedInside) << c.wait;
        EXPECT_EQ(result, -3) << c.wait;
    }
}
