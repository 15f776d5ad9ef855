#include "app/core/RequestChannel.h"

#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

namespace {

constexpr int kSettlePollMs = 20;
constexpr int kTurnSliceMs = 200;
// A semaphore is drained at most this far: any user may post it, and the loop must end.
constexpr int kMaxDrain = 1 << 16;

timespec MonotonicAfter(int ms)
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    ts.tv_sec += ms / 1000;
    ts.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (ts.tv_nsec >= 1000000000L) {
        ts.tv_sec += 1;
        ts.tv_nsec -= 1000000000L;
    }
    return ts;
}

bool Passed(const timespec& deadline)
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec > deadline.tv_sec || (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec);
}

// Takes the semaphore before the deadline (CLOCK_MONOTONIC: a clock change cannot stretch
// or cut the wait).
bool WaitUntil(sem_t* sem, const timespec& deadline)
{
    while (sem_clockwait(sem, CLOCK_MONOTONIC, &deadline) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

void WaitForever(sem_t* sem)
{
    while (sem_wait(sem) != 0 && errno == EINTR) {
    }
}

void SleepMs(int ms)
{
    const timespec ts{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
}

bool IsAlive(pid_t pid)
{
    return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM);
}

bool IsGone(pid_t pid)
{
    return pid > 0 && kill(pid, 0) != 0 && errno == ESRCH;
}

// Takes signals until `keep` remain (or none is left to take).
void DrainTo(sem_t* sem, int keep)
{
    int value = 0;
    for (int i = 0; i < kMaxDrain && sem_getvalue(sem, &value) == 0 && value > keep; ++i)
        sem_trywait(sem);
}

// Whether only the instance's user (or root) can change the folder's entries: a folder
// that others may write is safe only when sticky (they cannot remove or rename our file).
bool IsSafeFolder(const std::filesystem::path& folder)
{
    struct stat st {};
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    if (st.st_uid != getuid() && st.st_uid != 0)
        return false;
    return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (st.st_mode & S_ISVTX) != 0;
}

// A forwarded task file is run with the instance's rights, later, on the window's thread:
// it must be a regular file that only the instance's user (or root) owns and can change,
// reached through folders that nobody else can change either, so that the file the window
// opens is the one checked here. `resolved` is its path without links.
RequestAnswer CheckTaskFile(const std::string& path, std::string& resolved)
{
    if (path.empty() || path.front() != '/')
        return RequestAnswer::RelativePath;
    const std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr), &std::free);
    if (!real)
        return RequestAnswer::FileMissing;
    resolved = real.get();
    struct stat st {};
    if (lstat(resolved.c_str(), &st) != 0)
        return RequestAnswer::FileMissing;
    if (!S_ISREG(st.st_mode))
        return RequestAnswer::NotRegularFile;
    if (st.st_uid != getuid() && st.st_uid != 0)
        return RequestAnswer::WrongOwner;
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return RequestAnswer::WritableByOthers;
    // Up to the root; a path without links has a bounded number of folders.
    for (std::filesystem::path folder = std::filesystem::path(resolved).parent_path();;
         folder = folder.parent_path()) {
        if (!IsSafeFolder(folder))
            return RequestAnswer::UnsafeFolder;
        if (folder == folder.root_path())
            return RequestAnswer::Accepted;
    }
}

} // namespace

CRequestChannel::~CRequestChannel()
{
    // The lock goes with the descriptor; the header stops naming this process first.
    if (m_instance) {
        int32_t self = getpid();
        m_objects.InstancePid().compare_exchange_strong(self, 0);
    }
}

bool CRequestChannel::Open(std::string& error)
{
    m_open = m_objects.Open(ChannelNames::FromEnvironment(), error);
    return m_open;
}

bool CRequestChannel::BecomeInstance()
{
    if (!m_open)
        return false;
    if (m_instance)
        return true;
    int result = 0;
    while ((result = flock(m_objects.Descriptor(), LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (result != 0)
        return false;
    TakeOver();
    m_instance = true;
    return true;
}

// Whatever a crashed instance or sender left is reset: tokens of requests nobody will
// answer, an answer nobody will read, a sender turn held by a process that is gone.
void CRequestChannel::TakeOver()
{
    m_objects.InstancePid().store(0);
    DrainTo(m_objects.Request(), 0);
    DrainTo(m_objects.Ready(), 0);
    RestoreSenderTurn();
    const CDownloaderRequest::Block block = m_objects.Block();
    std::memset(block.data(), 0, block.size());
    m_lastSequence = m_objects.Sequence().load();
    m_objects.InstanceUid().store(getuid());
    m_objects.InstancePid().store(getpid()); // last: senders wait for it
}

void CRequestChannel::RestoreSenderTurn()
{
    DrainTo(m_objects.Sender(), 1);
    int value = 1;
    if (sem_getvalue(m_objects.Sender(), &value) != 0 || value != 0)
        return;
    // A live holder is a sender still waiting for the previous instance; it gives the turn
    // back itself. Nobody else will.
    int32_t holder = m_objects.SenderPid().load();
    if (IsAlive(holder))
        return;
    if (m_objects.SenderPid().compare_exchange_strong(holder, 0))
        sem_post(m_objects.Sender());
}

SendResult CRequestChannel::Send(const CDownloaderRequest& request)
{
    if (!m_open || m_instance)
        return {SendStatus::Failed, RequestAnswer::Pending,
                m_open ? "this process is the running instance" : "the channel is not open"};
    std::array<uint8_t, CDownloaderRequest::kBlockSize> encoded{};
    CDownloaderRequest pending = request;
    pending.SetAnswer(RequestAnswer::Pending);
    std::string error;
    if (!pending.Encode(encoded, error))
        return {SendStatus::Invalid, RequestAnswer::Pending, error};
    uint32_t uid = 0;
    if (!WaitForInstance(uid))
        return {SendStatus::NoInstance, RequestAnswer::Pending, "no running instance answers"};
    if (uid != getuid())
        return {SendStatus::OtherUser, RequestAnswer::Pending,
                "the running instance belongs to another user (uid " + std::to_string(uid) + ")"};
    if (!AcquireSenderTurn())
        return {SendStatus::Busy, RequestAnswer::Pending, "other senders keep the channel busy"};
    std::memcpy(m_objects.Block().data(), encoded.data(), encoded.size());
    m_objects.Sequence().fetch_add(1);
    DrainTo(m_objects.Ready(), 0); // a late answer to an earlier sender
    sem_post(m_objects.Request());
    SendResult result = AwaitAnswer();
    ReleaseSenderTurn();
    return result;
}

// The instance publishes its pid last when it takes over; until then (or when the holder
// of the mark just ended) there is nobody to send to.
bool CRequestChannel::WaitForInstance(uint32_t& uid) const
{
    for (int waited = 0; waited <= kInstanceSettleWaitMs; waited += kSettlePollMs) {
        if (IsAlive(m_objects.InstancePid().load())) {
            uid = m_objects.InstanceUid().load();
            return true;
        }
        SleepMs(kSettlePollMs);
    }
    return false;
}

// One sender at a time. A sender killed while holding the turn never gives it back: the
// turn is taken over from a recorded holder that no longer exists.
bool CRequestChannel::AcquireSenderTurn()
{
    const timespec deadline = MonotonicAfter(kSenderTurnWaitMs);
    for (;;) {
        if (WaitUntil(m_objects.Sender(), MonotonicAfter(kTurnSliceMs))) {
            m_objects.SenderPid().store(getpid());
            return true;
        }
        int32_t holder = m_objects.SenderPid().load();
        if (IsGone(holder) && m_objects.SenderPid().compare_exchange_strong(holder, getpid()))
            return true;
        if (Passed(deadline))
            return false;
    }
}

void CRequestChannel::ReleaseSenderTurn()
{
    m_objects.SenderPid().store(0);
    sem_post(m_objects.Sender());
}

SendResult CRequestChannel::AwaitAnswer()
{
    if (WaitUntil(m_objects.Ready(), MonotonicAfter(kReadyWaitMs)))
        return ResultOfAnswer();
    if (sem_trywait(m_objects.Request()) == 0)
        return {SendStatus::NotTaken, RequestAnswer::Pending,
                "the running instance did not take the request in time; it was withdrawn"};
    // The instance took it just now: its answer follows at once unless it hangs.
    if (WaitUntil(m_objects.Ready(), MonotonicAfter(kLateAnswerWaitMs)))
        return ResultOfAnswer();
    return {SendStatus::NoAnswer, RequestAnswer::Pending, "the running instance took the request but did not answer"};
}

SendResult CRequestChannel::ResultOfAnswer()
{
    const RequestAnswer answer = CDownloaderRequest::ReadAnswer(m_objects.Block());
    if (answer == RequestAnswer::Accepted)
        return {SendStatus::Accepted, answer, "the running instance accepted the request"};
    if (answer == RequestAnswer::Pending)
        return {SendStatus::NoAnswer, answer, "the running instance signalled without answering"};
    return {SendStatus::Refused, answer, std::string("the running instance refused the request: ") +
                                             RequestAnswerText(answer)};
}

std::optional<CDownloaderRequest> CRequestChannel::ReceiveNext(const std::atomic<bool>& stop)
{
    if (!m_instance)
        return std::nullopt;
    for (;;) {
        WaitForever(m_objects.Request());
        if (stop.load())
            return std::nullopt;
        if (std::optional<CDownloaderRequest> accepted = AnswerRequest())
            return accepted;
    }
}

// Copies the block before looking at it (its writer may be any user's process), answers
// and signals "ready". Returns the request when it was accepted.
std::optional<CDownloaderRequest> CRequestChannel::AnswerRequest()
{
    // A token whose request was handled already (its sender gave up waiting and the next
    // sender's token woke us after we answered that one): nothing new to do.
    const uint32_t sequence = m_objects.Sequence().load();
    if (sequence == m_lastSequence)
        return std::nullopt;
    m_lastSequence = sequence;
    std::array<uint8_t, CDownloaderRequest::kBlockSize> copy{};
    std::memcpy(copy.data(), m_objects.Block().data(), copy.size());
    std::string error;
    std::optional<CDownloaderRequest> request = CDownloaderRequest::Decode(copy, error);
    if (!request)
        std::fprintf(stderr, "clipharvest: refused a forwarded request: %s\n", error.c_str());
    const RequestAnswer answer = request ? Decide(*request) : RequestAnswer::Malformed;
    CDownloaderRequest::WriteAnswer(m_objects.Block(), answer);
    sem_post(m_objects.Ready());
    if (answer != RequestAnswer::Accepted)
        return std::nullopt;
    request->SetAnswer(answer);
    return request;
}

RequestAnswer CRequestChannel::Decide(CDownloaderRequest& request) const
{
    if (request.IsWizard())
        return RequestAnswer::Accepted;
    if (!request.IsFile()) {
        std::fprintf(stderr, "clipharvest: refused a forwarded request that asks for nothing\n");
        return RequestAnswer::Malformed;
    }
    std::string resolved;
    const RequestAnswer answer = CheckTaskFile(request.TaskFile(), resolved);
    if (answer != RequestAnswer::Accepted) {
        std::fprintf(stderr, "clipharvest: refused the forwarded task file \"%s\": %s\n", request.TaskFile().c_str(),
                     RequestAnswerText(answer));
        return answer;
    }
    // The window opens the file that was checked, not whatever a link points to by then.
    request = CDownloaderRequest::File(resolved);
    return answer;
}

void CRequestChannel::WakeReceiver()
{
    if (m_instance)
        sem_post(m_objects.Request());
}
