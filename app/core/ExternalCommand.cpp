#include "app/core/ExternalCommand.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

int MsLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

void CloseFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// The child's standard input, output and error; ours are the other ends, closed on exec.
struct ChildPipes {
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};

    bool Open()
    {
        return ::pipe2(in, O_CLOEXEC) == 0 && ::pipe2(out, O_CLOEXEC) == 0 && ::pipe2(err, O_CLOEXEC) == 0 &&
               ::fcntl(in[1], F_SETFL, O_NONBLOCK) == 0;
    }
    void CloseChildEnds()
    {
        CloseFd(in[0]);
        CloseFd(out[1]);
        CloseFd(err[1]);
    }
    ~ChildPipes()
    {
        for (int* pair : {in, out, err}) {
            CloseFd(pair[0]);
            CloseFd(pair[1]);
        }
    }
};

// While the child's input is written, SIGPIPE is blocked in this thread: a child that ends
// without reading all of it must not end this process. A SIGPIPE raised meanwhile is taken
// off again; the child starts with the signal mask this thread had.
class SigpipeBlock {
public:
    SigpipeBlock()
    {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, &m_old);
        sigset_t pending;
        sigpending(&pending);
        m_wasPending = sigismember(&pending, SIGPIPE) == 1;
    }
    ~SigpipeBlock()
    {
        sigset_t pending;
        sigpending(&pending);
        if (!m_wasPending && sigismember(&pending, SIGPIPE) == 1) {
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            const timespec now{0, 0};
            sigtimedwait(&pipe, nullptr, &now);
        }
        pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    }
    SigpipeBlock(const SigpipeBlock&) = delete;
    SigpipeBlock& operator=(const SigpipeBlock&) = delete;
    const sigset_t& OldMask() const { return m_old; }

private:
    sigset_t m_old;
    bool m_wasPending = false;
};

int Spawn(const std::vector<std::string>& argv, const ChildPipes& pipes, const sigset_t& mask, pid_t& pid)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipes.in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipes.out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipes.err[1], STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &mask);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const int status = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return status;
}

// Reads what one of the child's streams has; false at its end (or on an error).
bool Drain(int fd, std::string& into)
{
    char buffer[4096];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && (errno == EINTR || errno == EAGAIN))
        return true;
    if (got <= 0)
        return false;
    into.append(buffer, static_cast<size_t>(got));
    return true;
}

// Writes the next part of the input; false once all is written or the child stopped reading.
bool Feed(int fd, const std::string& input, size_t& written)
{
    const ssize_t put = ::write(fd, input.data() + written, input.size() - written);
    if (put < 0)
        return errno == EINTR || errno == EAGAIN;
    written += static_cast<size_t>(put);
    return written < input.size();
}

// Passes the input and collects the output until the child closes its output and error.
// Returns an empty text, or why the exchange was stopped.
std::string Exchange(ChildPipes& pipes, const std::string& input, CExternalCommand::Result& result,
                     Clock::time_point deadline)
{
    size_t written = 0;
    if (input.empty())
        CloseFd(pipes.in[1]);
    while (pipes.out[0] >= 0 || pipes.err[0] >= 0) {
        const int left = MsLeft(deadline);
        if (left == 0)
            return "it did not end in time";
        pollfd fds[3] = {{pipes.in[1], POLLOUT, 0}, {pipes.out[0], POLLIN, 0}, {pipes.err[0], POLLIN, 0}};
        if (::poll(fds, 3, left) < 0 && errno != EINTR)
            return std::string("poll: ") + std::strerror(errno);
        if (fds[0].revents && !Feed(pipes.in[1], input, written))
            CloseFd(pipes.in[1]);
        if (fds[1].revents && !Drain(pipes.out[0], result.out))
            CloseFd(pipes.out[0]);
        if (fds[2].revents && !Drain(pipes.err[0], result.err))
            CloseFd(pipes.err[0]);
        if (result.out.size() > CExternalCommand::kMaxOutputBytes || result.err.size() > CExternalCommand::kMaxOutputBytes)
            return "it wrote more than " + std::to_string(CExternalCommand::kMaxOutputBytes) + " bytes";
    }
    return {};
}

// Waits for the child's end until the deadline, then kills it. Its exit status, or -1.
int Reap(pid_t pid, Clock::time_point deadline, bool kill)
{
    int status = 0;
    // The child has closed its output: it normally ends at once. Polled in short steps.
    for (int step = 0; !kill; ++step) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (done < 0 && errno != EINTR)
            return -1;
        if (MsLeft(deadline) == 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(step < 10 ? 1 : 10));
    }
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return -1;
}

} // namespace

CExternalCommand::Result CExternalCommand::Run(const std::vector<std::string>& argv, const std::string& input,
                                               int timeoutMs)
{
    Result result;
    if (argv.empty() || argv[0].empty()) {
        result.error = "no program to run";
        return result;
    }
    ChildPipes pipes;
    if (!pipes.Open()) {
        result.error = std::string("pipe: ") + std::strerror(errno);
        return result;
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    SigpipeBlock noSigpipe;
    pid_t pid = 0;
    if (const int status = Spawn(argv, pipes, noSigpipe.OldMask(), pid); status != 0) {
        result.error = argv[0] + ": " + std::strerror(status);
        return result;
    }
    result.started = true;
    pipes.CloseChildEnds();
    result.error = Exchange(pipes, input, result, deadline);
    result.exitCode = Reap(pid, deadline, !result.error.empty());
    if (result.error.empty() && result.exitCode < 0)
        result.error = "it did not end in time or was ended by a signal";
    if (!result.error.empty())
        result.error = argv[0] + ": " + result.error;
    return result;
}
