/*
 * Tests the single-instance request channel. One process opens the channel and becomes the
 * instance; others open the same named shared-memory block and semaphores and send file or wizard
 * requests, which a CRequestReceiver passes to a main window through a message port. Each test
 * gets object names of its own through CLIPHARVEST_CHANNEL, and TearDown unlinks them. Other
 * processes are forked children that report through their exit status or lines on a pipe, and the
 * parent bounds every wait. The cases cover concurrent senders, an instance or sender killed
 * mid-exchange, a stopped receiver, refused task files, and objects shared across users when run
 * as root.
 */
#include "app/core/AppMessages.h"
#include "app/core/ChannelObjects.h"
#include "app/core/DownloaderRequest.h"
#include "app/core/RequestChannel.h"
#include "app/core/RequestReceiver.h"
#include "platform/Event.h"
#include "platform/MessageTarget.h"
#include "platform/PumpingWait.h"
#include "tests/support/TempDir.h"

#include <fcntl.h>
#include <poll.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// SIGALRM's default action ends the child. At 40 s this comes later than the parent's 20 s wait,
// so WaitChild normally gives up and kills the child first.
constexpr int kChildLimitSeconds = 40; // a child that outlives this is killed by its alarm
// Bounds each wait in these tests: the pumping wait, poll on a pipe, and WaitChild's polling loop.
constexpr int kWaitMs = 20000;

// Each test uses channel objects of its own, removed afterwards.
class RequestChannelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The pid and the test name keep the names apart across test binaries run at once and
        // across tests in one binary, e.g. ".test-1234-TwoSimultaneousSendersBothArrive".
        const std::string suffix = ".test-" + std::to_string(getpid()) + "-" +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Set before the names are read, and inherited by every child forked later, so parent and
        // children work with the same objects.
        setenv("CLIPHARVEST_CHANNEL", suffix.c_str(), 1);
        m_names = ChannelNames::FromEnvironment();
    }

    void TearDown() override
    {
        // The objects outlive the processes that used them, including killed children, so they are
        // removed here; a name that was never created just makes the call fail, and the result is
        // ignored.
        shm_unlink(m_names.block.c_str());
        sem_unlink(m_names.request.c_str());
        sem_unlink(m_names.ready.c_str());
        sem_unlink(m_names.sender.c_str());
        unsetenv("CLIPHARVEST_CHANNEL");
    }

    // Uses EXPECT rather than ASSERT because a fatal gtest assertion cannot sit in a function that
    // returns a value; the channel is returned even if Open failed, and later steps report their
    // own failures.
    static std::unique_ptr<CRequestChannel> OpenChannel()
    {
        auto channel = std::make_unique<CRequestChannel>();
        std::string error;
        EXPECT_TRUE(channel->Open(error)) << error;
        return channel;
    }

    // The value of one of the channel's semaphores, opened by its name.
    static int SemaphoreValue(const std::string& name)
    {
        // An oflag of 0 opens only an existing semaphore, so -1 marks a missing object rather than
        // a zero count; the value also stays -1 if sem_getvalue fails.
        sem_t* sem = sem_open(name.c_str(), 0);
        if (sem == SEM_FAILED)
            return -1;
        int value = -1;
        sem_getvalue(sem, &value);
        sem_close(sem);
        return value;
    }

    ChannelNames m_names;
};

// What reached the main window.
struct Delivered {
    uint32_t message;
    std::string taskFile;
    std::string cameraFile;
    std::string center;
    bool operator==(const Delivered&) const = default;
};

// Stands in for the main window: WaitFor pumps this thread's messages while waiting on m_arrived,
// which Take sets for each message the port receives.
class CMainWindowProbe {
public:
    // The handler ignores wParam and forwards the message and lParam to Take.
    CMainWindowProbe()
        : m_target([this](uint32_t message, uintptr_t, intptr_t lParam) { return Take(message, lParam); })
    {
    }

    CMessagePort Port() const { return m_target.Port(); }
    const std::vector<Delivered>& Got() const { return m_got; }

    // Pumps until `count` messages arrived (bounded).
    bool WaitFor(size_t count)
    {
        // Loops because one Set can cover several messages that arrived before the wake; each pass
        // is bounded by kWaitMs.
        while (m_got.size() < count) {
            if (WaitPumping(m_arrived, kWaitMs) == WaitOutcome::TimedOut)
                return false;
        }
        return true;
    }

private:
    // lParam is read as a std::string pointer for RunTaskFile and as a CDownloaderRequest pointer
    // for WizardRequest, and the values are copied at once, so nothing in m_got points into the
    // sender's object; any other message is not recorded but still wakes WaitFor, which then
    // re-checks the count.
    intptr_t Take(uint32_t message, intptr_t lParam)
    {
        if (message == AppMessage::RunTaskFile) {
            m_got.push_back({message, *reinterpret_cast<const std::string*>(lParam), {}, {}});
        } else if (message == AppMessage::WizardRequest) {
            const auto* request = reinterpret_cast<const CDownloaderRequest*>(lParam);
            m_got.push_back({message, {}, request->CameraFile(), request->Center()});
        }
        m_arrived.Set();
        return 0;
    }

    std::vector<Delivered> m_got;
    CEvent m_arrived;
    // Declared last, so it is built after m_got and m_arrived, which its handler uses, and
    // destroyed before them.
    CMessageTarget m_target;
};

Delivered FileDelivered(const std::string& path)
{
    return {AppMessage::RunTaskFile, path, {}, {}};
}

// Runs `body` in a forked child whose exit status is the body's result. Children use only
// the channel (no Qt) and end by _exit.
pid_t ForkChild(const std::function<int()>& body)
{
    // The parent runs Qt, so the child keeps to the channel and leaves by _exit, which skips
    // static destructors and atexit handlers copied from the parent; the exit status keeps only
    // the low 8 bits of body's result.
    const pid_t pid = fork();
    if (pid == 0) {
        alarm(kChildLimitSeconds);
        _exit(body());
    }
    return pid;
}

// The child's exit status, or -1 when it was killed or did not end in time (it is then
// killed).
int WaitChild(pid_t pid)
{
    int status = 0;
    // Polls every 10 ms; the counter adds only the sleep, so the loop makes up to 2000 passes. A
    // child ended by a signal, such as SIGALRM or SIGKILL, fails WIFEXITED and gives -1.
    for (int waited = 0; waited < kWaitMs; waited += 10) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (done < 0)
            return -1;
        usleep(10000);
    }
    // Reaps the killed child so it does not stay a zombie.
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

void KillChild(pid_t pid)
{
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// Reads one line the child wrote to the pipe (bounded).
bool ReadLine(int fd, std::string& line)
{
    // Reads byte by byte so nothing past the newline is consumed and the next call starts at the
    // next line; a line over 4096 bytes counts as a failure.
    line.clear();
    char c = 0;
    while (line.size() < 4096) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, kWaitMs) != 1 || read(fd, &c, 1) != 1)
            return false;
        if (c == '\n')
            return true;
        line += c;
    }
    return false;
}

void WriteLine(int fd, const std::string& line)
{
    const std::string text = line + "\n";
    // Short writes are not retried; the lines written here are short.
    [[maybe_unused]] ssize_t written = write(fd, text.data(), text.size());
}

constexpr uid_t kNobody = 65534;

// A forked child that runs `body` as another user.
pid_t ForkAsNobody(const std::function<int()>& body)
{
    // setgid comes first because after setuid gives up root the process may no longer change its
    // group; 101 marks a failed switch.
    return ForkChild([&] { return setgid(kNobody) == 0 && setuid(kNobody) == 0 ? body() : 101; });
}

// 100 means the channel could not be opened, or this child became the instance itself and so had
// no one to send to; otherwise the exit status is the Send status, which callers compare with
// static_cast<int>(SendStatus::...).
int SendFromChild(const CDownloaderRequest& request)
{
    CRequestChannel channel;
    std::string error;
    if (!channel.Open(error) || channel.BecomeInstance())
        return 100;
    return static_cast<int>(channel.Send(request).status);
}

} // namespace

TEST_F(RequestChannelTest, FileAndWizardRequestsReachTheMainWindowAndTheSenderHearsAccepted)
{
    CTempDir dir;
    const std::string task = dir.Write("tarea 1.ini", "[GENERAL]\n");
    CMainWindowProbe window;
    auto instance = OpenChannel();
    ASSERT_TRUE(instance->BecomeInstance());
    // Declared after window and instance, so it is destroyed before both of them.
    CRequestReceiver receiver(*instance, window.Port());

    auto second = OpenChannel();
    ASSERT_FALSE(second->BecomeInstance());
    const SendResult file = second->Send(CDownloaderRequest::File(task));
    EXPECT_EQ(file.status, SendStatus::Accepted) << file.message;
    EXPECT_EQ(file.answer, RequestAnswer::Accepted);
    const SendResult wizard = second->Send(CDownloaderRequest::Wizard("/c/cámaras.ini", "Centro"));
    EXPECT_EQ(wizard.status, SendStatus::Accepted) << wizard.message;

    // Both messages arrive in the order they were sent.
    ASSERT_TRUE(window.WaitFor(2));
    EXPECT_EQ(window.Got(), (std::vector<Delivered>{FileDelivered(task),
                                                    {AppMessage::WizardRequest, {}, "/c/cámaras.ini", "Centro"}}));
}

TEST_F(RequestChannelTest, TwoSimultaneousSendersBothArrive)
{
    CTempDir dir;
    const std::string taskA = dir.Write("a.ini", "a");
    const std::string taskB = dir.Write("b.ini", "b");
    CMainWindowProbe window;
    auto instance = OpenChannel();
    ASSERT_TRUE(instance->BecomeInstance());
    CRequestReceiver receiver(*instance, window.Port());

    // Both children wait at the same gate and send the moment it opens.
    int gate[2];
    // Both children block on read until the parent closes the write end; read then returns EOF in
    // both at once.
    ASSERT_EQ(pipe(gate), 0);
    auto sender = [&](const std::string& task) {
        return ForkChild([&] {
            // Each child closes its inherited write end; if it stayed open, EOF would never come
            // and the gate would not open.
            close(gate[1]);
            char c;
            [[maybe_unused]] ssize_t r = read(gate[0], &c, 1);
            return SendFromChild(CDownloaderRequest::File(task));
        });
    };
    const pid_t a = sender(taskA);
    const pid_t b = sender(taskB);
    close(gate[0]);
    close(gate[1]);

    EXPECT_EQ(WaitChild(a), static_cast<int>(SendStatus::Accepted));
    EXPECT_EQ(WaitChild(b), static_cast<int>(SendStatus::Accepted));
    ASSERT_TRUE(window.WaitFor(2));
    // Compared as a set because the order of the two simultaneous sends is not fixed.
    const std::set<std::string> arrived = {window.Got()[0].taskFile, window.Got()[1].taskFile};
    EXPECT_EQ(arrived, (std::set<std::string>{taskA, taskB}));
}

TEST_F(RequestChannelTest, AnInstanceKilledWithWhatItHeldIsTakenOverByTheNextStart)
{
    CTempDir dir;
    const std::string task = dir.Write("t.ini", "t");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    // The dying instance holds the sender turn (without naming a holder) and leaves
    // request and answer signals nobody will take.
    const pid_t child = ForkChild([&] {
        CRequestChannel channel;
        std::string error;
        if (!channel.Open(error) || !channel.BecomeInstance())
            return 1;
        sem_t* request = sem_open(m_names.request.c_str(), 0);
        sem_t* readySem = sem_open(m_names.ready.c_str(), 0);
        sem_t* sender = sem_open(m_names.sender.c_str(), 0);
        // Takes the sender turn, then leaves two request signals and one ready signal that no one
        // will consume. After the kill, the next BecomeInstance must reset these to request 0,
        // ready 0, sender 1, as checked below.
        sem_wait(sender);
        sem_post(request);
        sem_post(request);
        sem_post(readySem);
        WriteLine(ready[1], "instance");
        // Keeps the child holding the instance mark until SIGKILL, which runs no cleanup, as in a
        // crash.
        pause();
        return 0;
    });
    std::string line;
    ASSERT_TRUE(ReadLine(ready[0], line));
    {
        auto second = OpenChannel();
        EXPECT_FALSE(second->BecomeInstance()) << "the child holds the mark";
    }
    KillChild(child);

    auto instance = OpenChannel();
    ASSERT_TRUE(instance->BecomeInstance());
    EXPECT_EQ(SemaphoreValue(m_names.request), 0);
    EXPECT_EQ(SemaphoreValue(m_names.ready), 0);
    EXPECT_EQ(SemaphoreValue(m_names.sender), 1);

    CMainWindowProbe window;
    CRequestReceiver receiver(*instance, window.Port());
    auto second = OpenChannel();
    const SendResult result = second->Send(CDownloaderRequest::File(task));
    EXPECT_EQ(result.status, SendStatus::Accepted) << result.message;
    ASSERT_TRUE(window.WaitFor(1));
    EXPECT_EQ(window.Got(), std::vector<Delivered>{FileDelivered(task)});
    close(ready[0]);
    close(ready[1]);
}

TEST_F(RequestChannelTest, ASenderKilledHoldingItsTurnDoesNotBlockTheChannel)
{
    CTempDir dir;
    const std::string first = dir.Write("first.ini", "1");
    const std::string second = dir.Write("second.ini", "2");
    auto instance = OpenChannel();
    ASSERT_TRUE(instance->BecomeInstance());
    // Nobody receives yet: the child posts its request and waits for an answer, holding the
    // turn, when it is killed.
    const pid_t child = ForkChild([&] { return SendFromChild(CDownloaderRequest::File(first)); });
    bool posted = false;
    // Waits until the request count reads 1, meaning the child has posted its request and is
    // waiting for an answer while it holds the turn.
    for (int waited = 0; waited < kWaitMs && !posted; waited += 10) {
        posted = SemaphoreValue(m_names.request) == 1;
        if (!posted)
            usleep(10000);
    }
    KillChild(child);
    ASSERT_TRUE(posted);

    CMainWindowProbe window;
    CRequestReceiver receiver(*instance, window.Port());
    auto sender = OpenChannel();
    const SendResult result = sender->Send(CDownloaderRequest::File(second));
    EXPECT_EQ(result.status, SendStatus::Accepted) << result.message;
    // The dead child's posted request is still taken once a receiver starts, so two messages
    // arrive, with the new one last.
    ASSERT_TRUE(window.WaitFor(2));
    EXPECT_EQ(window.Got().back(), FileDelivered(second));
}

TEST_F(RequestChannelTest, AStoppedReceiverMakesTheSenderFailAndWithdrawTheRequest)
{
    CTempDir dir;
    const std::string withdrawn = dir.Write("withdrawn.ini", "w");
    const std::string later = dir.Write("later.ini", "l");
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    // The instance in the child reports each request it accepts as a line.
    const pid_t child = ForkChild([&] {
        CRequestChannel channel;
        std::string error;
        if (!channel.Open(error) || !channel.BecomeInstance())
            return 1;
        WriteLine(out[1], "instance");
        std::atomic<bool> stop{false};
        // stop is never set, so the child keeps receiving until it is killed.
        while (std::optional<CDownloaderRequest> request = channel.ReceiveNext(stop))
            WriteLine(out[1], request->TaskFile());
        return 0;
    });
    std::string line;
    ASSERT_TRUE(ReadLine(out[0], line));
    ASSERT_EQ(line, "instance");

    // Waiting with WUNTRACED confirms the child has stopped before the send, so no receiver can
    // take the request. Send must then give up with NotTaken and bring the request count back to
    // 0.
    ASSERT_EQ(kill(child, SIGSTOP), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
    ASSERT_TRUE(WIFSTOPPED(status));
    auto sender = OpenChannel();
    const SendResult stopped = sender->Send(CDownloaderRequest::File(withdrawn));
    EXPECT_EQ(stopped.status, SendStatus::NotTaken) << stopped.message;
    EXPECT_EQ(SemaphoreValue(m_names.request), 0);

    ASSERT_EQ(kill(child, SIGCONT), 0);
    const SendResult resumed = sender->Send(CDownloaderRequest::File(later));
    EXPECT_EQ(resumed.status, SendStatus::Accepted) << resumed.message;
    // The next line from the resumed instance is the later file, which shows the withdrawn request
    // never reached it.
    ASSERT_TRUE(ReadLine(out[0], line));
    EXPECT_EQ(line, later) << "the withdrawn request must not run";
    KillChild(child);
    close(out[0]);
    close(out[1]);
}

TEST_F(RequestChannelTest, TaskFilesOthersCouldChangeAreRefusedWithTheReason)
{
    CTempDir dir;
    const std::string good = dir.Write("good.ini", "g");
    // Set explicitly because the mode dir.Write leaves depends on the umask.
    ASSERT_EQ(chmod(good.c_str(), 0600), 0);
    // A folder in which other users may rename, replace or re-point entries: what the check
    // saw is not what the window would open later.
    const std::string open = dir.File("open");
    ASSERT_EQ(mkdir(open.c_str(), 0700), 0);
    // chmod after mkdir because the umask would mask 0777 at creation.
    ASSERT_EQ(chmod(open.c_str(), 0777), 0);
    const std::string inOpen = open + "/task.ini";
    ASSERT_EQ(rename(dir.Write("moved.ini", "m").c_str(), inOpen.c_str()), 0);
    const std::string linkInOpen = open + "/link.ini";
    ASSERT_EQ(symlink(good.c_str(), linkInOpen.c_str()), 0);
    struct RefusalCase {
        const char* what;
        std::string path;
        mode_t mode;
        bool otherOwner;
        RequestAnswer expected;
    };
    std::vector<RefusalCase> cases = {
        {"group-writable", dir.Write("group.ini", "g"), 0664, false, RequestAnswer::WritableByOthers},
        {"writable by others", dir.Write("others.ini", "o"), 0646, false, RequestAnswer::WritableByOthers},
        {"a folder", dir.Path(), 0, false, RequestAnswer::NotRegularFile},
        {"missing", dir.File("missing.ini"), 0, false, RequestAnswer::FileMissing},
        {"in a folder others may write", inOpen, 0600, false, RequestAnswer::UnsafeFolder},
    };
    // Changing a file's owner to another uid needs root.
    if (geteuid() == 0) {
        cases.push_back({"owned by another user", dir.Write("nobody.ini", "n"), 0644, true, RequestAnswer::WrongOwner});
        // Another user's folder: its owner may replace the entries whatever their modes.
        const std::string foreign = dir.File("foreign");
        ASSERT_EQ(mkdir(foreign.c_str(), 0755), 0);
        ASSERT_EQ(rename(dir.Write("ours.ini", "o").c_str(), (foreign + "/task.ini").c_str()), 0);
        ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
        cases.push_back({"in another user's folder", foreign + "/task.ini", 0600, false, RequestAnswer::UnsafeFolder});
    }
    else
        std::fprintf(stderr, "not root: the case of a file owned by another user is left out\n");
    for (const RefusalCase& c : cases) {
        // A mode of 0 leaves the path as it is: the folder keeps its mode and the missing file has
        // none.
        if (c.mode != 0) {
            ASSERT_EQ(chmod(c.path.c_str(), c.mode), 0);
        }
        if (c.otherOwner) {
            ASSERT_EQ(chown(c.path.c_str(), 65534, 65534), 0);
        }
    }

    CMainWindowProbe window;
    auto instance = OpenChannel();
    ASSERT_TRUE(instance->BecomeInstance());
    CRequestReceiver receiver(*instance, window.Port());
    auto sender = OpenChannel();
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.what);
        const SendResult result = sender->Send(CDownloaderRequest::File(c.path));
        EXPECT_EQ(result.status, SendStatus::Refused) << result.message;
        EXPECT_EQ(result.answer, c.expected);
    }
    // A default-built request asks for nothing and is answered Malformed.
    const SendResult empty = sender->Send(CDownloaderRequest());
    EXPECT_EQ(empty.status, SendStatus::Refused) << "a request that asks for nothing";
    EXPECT_EQ(empty.answer, RequestAnswer::Malformed);
    // Only the good file reaches the window, though it was sent last; sent through a link
    // that others may re-point, it reaches the window by its own path.
    EXPECT_EQ(sender->Send(CDownloaderRequest::File(good)).status, SendStatus::Accepted);
    // The link resolves to good, so the window receives good's own path twice and nothing from the
    // refused cases.
    EXPECT_EQ(sender->Send(CDownloaderRequest::File(linkInOpen)).status, SendStatus::Accepted);
    ASSERT_TRUE(window.WaitFor(2));
    EXPECT_EQ(window.Got(), (std::vector<Delivered>{FileDelivered(good), FileDelivered(good)}));
}

TEST_F(RequestChannelTest, RootTakesOverObjectsOfAnotherUserAndUsersDoNotCrossInstances)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root: a child must switch to another user (uid 65534)";
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    // Another user's instance creates the objects.
    const pid_t other = ForkAsNobody([&] {
        CRequestChannel channel;
        std::string error;
        if (!channel.Open(error) || !channel.BecomeInstance())
            return 1;
        WriteLine(ready[1], "instance");
        pause();
        return 0;
    });
    std::string line;
    ASSERT_TRUE(ReadLine(ready[0], line));
    struct stat st {};
    // POSIX shared memory objects appear under /dev/shm on Linux, so their owner shows which user
    // created the block.
    ASSERT_EQ(stat(("/dev/shm" + m_names.block).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kNobody);

    CTempDir dir;
    const std::string task = dir.Write("root.ini", "r");
    {
        auto second = OpenChannel();
        ASSERT_FALSE(second->BecomeInstance());
        const SendResult result = second->Send(CDownloaderRequest::File(task));
        // OtherUser: the running instance belongs to another user.
        EXPECT_EQ(result.status, SendStatus::OtherUser) << result.message;
    }
    KillChild(other);

    auto instance = OpenChannel();
    ASSERT_TRUE(instance->BecomeInstance());
    ASSERT_EQ(stat(("/dev/shm" + m_names.block).c_str(), &st), 0);
    // Once the owner is gone, root's new instance reuses the existing objects, so the owner stays
    // uid 65534.
    EXPECT_EQ(st.st_uid, kNobody) << "the existing objects are used, not made anew";
    CMainWindowProbe window;
    CRequestReceiver receiver(*instance, window.Port());
    auto second = OpenChannel();
    EXPECT_EQ(second->Send(CDownloaderRequest::File(task)).status, SendStatus::Accepted);
    // The other user's send to root's instance is answered OtherUser, so only root's file reaches
    // the window.
    EXPECT_EQ(WaitChild(ForkAsNobody([&] { return SendFromChild(CDownloaderRequest::Wizard("", "")); })),
              static_cast<int>(SendStatus::OtherUser));
    ASSERT_TRUE(window.WaitFor(1));
    EXPECT_EQ(window.Got(), std::vector<Delivered>{FileDelivered(task)});
    close(ready[0]);
    close(ready[1]);
}

TEST_F(RequestChannelTest, ObjectsMadeByOneUserCanBeUsedByAnother)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root: a child must switch to another user (uid 65534)";
    const mode_t old = umask(022); // the usual umask must not make the objects private
    auto instance = OpenChannel();
    // Restored right after Open so the umask of later tests is unchanged.
    umask(old);
    ASSERT_TRUE(instance->BecomeInstance());
    // The other user opens every object and reads who runs the instance.
    EXPECT_EQ(WaitChild(ForkAsNobody([&] { return SendFromChild(CDownloaderRequest::Wizard("", "")); })),
              static_cast<int>(SendStatus::OtherUser));
}
