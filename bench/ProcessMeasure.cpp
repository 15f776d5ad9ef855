/*
 * Runs a program as a child process and measures it from outside. MeasureProcess routes the
 * child's standard error either straight to a file or through a LineStamper thread that prefixes
 * each line with elapsed seconds. It then starts the child with StartChild and waits with
 * WaitUntilEnded until the deadline, killing the child if it is still running. Finally it reaps
 * the child with wait4 to read wall time, processor time and peak memory. MeasureBest and
 * MeasureMedian repeat MeasureProcess and pick one run.
 */
#include "bench/ProcessMeasure.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <climits>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Milliseconds between waitid checks when no pidfd is available.
constexpr int kPollFallbackMs = 1;

// The child does nothing but redirect and exec (no allocation), as benches may start
// children from several threads. `errFd` -1 leaves standard error as it is.
pid_t StartChild(const std::vector<std::string>& args, int errFd)
{
    // argv is built before fork so the child does not allocate; its pointers borrow from `args`.
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    // A failed fork returns -1, which MeasureProcess treats as no run.
    if (pid != 0)
        return pid;
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    if (errFd >= 0)
        dup2(errFd, STDERR_FILENO);
    execvp(argv[0], argv.data());
    // Reached only when exec fails; _exit skips stdio buffers and handlers copied from the parent,
    // and 127 reads as a failed run.
    _exit(127);
}

// Copies the lines a child writes into a pipe to a file, each after the seconds since
// `start`, until the pipe ends or, once Finish was called, nothing more is waiting.
class LineStamper {
public:
    // m_thread is the last member, so copying starts only after the others are set.
    LineStamper(int readFd, const std::string& path, std::chrono::steady_clock::time_point start)
        : m_readFd(readFd)
        , m_out(std::fopen(path.c_str(), "w"))
        , m_start(start)
        , m_thread([this] { Copy(); })
    {
    }
    ~LineStamper() { Finish(); }

    // Runs from the destructor after wait4 reaped the child; the copy loop then drains what is
    // waiting and stops at the first quiet poll or end of pipe.
    void Finish()
    {
        m_finishing = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_out)
            std::fclose(m_out);
        m_out = nullptr;
        close(m_readFd);
    }

private:
    void Copy()
    {
        std::string line;
        char chunk[4096];
        for (;;) {
            pollfd wait{m_readFd, POLLIN, 0};
            // The timeout lets the loop notice m_finishing even while some process keeps the pipe
            // open without writing.
            const int ready = poll(&wait, 1, kStampPollMs);
            if (ready == 0 && m_finishing)
                break;
            if (ready <= 0)
                continue;
            const ssize_t got = read(m_readFd, chunk, sizeof chunk);
            // 0 means every write end is closed.
            if (got <= 0)
                break;
            for (ssize_t i = 0; i < got; ++i) {
                if (chunk[i] != '\n') {
                    line += chunk[i];
                    continue;
                }
                Write(line);
                line.clear();
            }
        }
        // A last line without a newline is still written.
        if (!line.empty())
            Write(line);
    }

    void Write(const std::string& line)
    {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
        // When the file could not be opened, lines are still read and dropped, so the pipe never
        // fills and blocks the child.
        if (!m_out)
            return;
        std::fprintf(m_out, "%8.3f %s\n", seconds, line.c_str());
        std::fflush(m_out); // readable while the program runs
    }

    static constexpr int kStampPollMs = 100;
    const int m_readFd;
    std::FILE* m_out;
    const std::chrono::steady_clock::time_point m_start;
    std::atomic<bool> m_finishing{false};
    std::thread m_thread;
};

// Waits until the child can be reaped or the deadline passes; true when it can be reaped.
// A pidfd wakes the wait the moment the child ends; without one the child is polled.
bool WaitUntilEnded(pid_t pid, std::chrono::steady_clock::time_point deadline)
{
    // On failure (-1) the loop falls back to polling waitid.
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    // Every pass waits until the child ends or some time passes, so the deadline ends the loop.
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        if (pidfd >= 0) {
            pollfd wake{pidfd, POLLIN, 0};
            if (poll(&wake, 1, static_cast<int>(std::min<long long>(left.count(), INT_MAX))) > 0)
                break;
            continue;
        }
        siginfo_t info{};
        // WNOWAIT leaves the child unreaped, so wait4 can still collect its usage.
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollFallbackMs));
    }
    if (pidfd >= 0)
        close(pidfd);
    siginfo_t info{};
    // Checked once more after the loop, as the child may end right at the deadline.
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

} // namespace

MeasuredRun MeasureProcess(const std::vector<std::string>& args, const RunLimits& limits)
{
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                      std::chrono::duration<double>(limits.timeoutSeconds));
    int errFd = -1;
    std::optional<LineStamper> stamper;
    // The parent closes its write end after the fork, so the stamper sees end of pipe once the
    // child and any descendant holding it are gone.
    if (!limits.errPath.empty() && limits.stampLines) {
        int pipeFds[2];
        if (pipe2(pipeFds, O_CLOEXEC) == 0) {
            errFd = pipeFds[1];
            stamper.emplace(pipeFds[0], limits.errPath, start);
        }
    } else if (!limits.errPath.empty()) {
        // If open fails, errFd stays -1 and the child keeps the bench's standard error.
        errFd = open(limits.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    }
    const pid_t pid = StartChild(args, errFd);
    if (errFd >= 0)
        close(errFd);
    MeasuredRun result;
    if (pid < 0)
        return result;
    const bool ended = WaitUntilEnded(pid, deadline);
    if (!ended) {
        std::fprintf(stderr, "%s: still running after %.0f s, killed\n", args.front().c_str(), limits.timeoutSeconds);
        kill(pid, SIGKILL);
    }
    int status = 0;
    rusage usage{};
    // Blocks until the child is gone, also after the kill; the usage covers the child and the
    // descendants it waited for.
    wait4(pid, &status, 0, &usage);
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Example: user 1 s 500000 µs and system 0 s 750000 µs give 1 + 1.25 = 2.25 s.
    result.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                        static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    result.peakKb = usage.ru_maxrss;
    // A run killed at the deadline counts as -1 even if it exited just after.
    result.status = ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

MeasuredRun MeasureBest(const std::vector<std::string>& args, int runs)
{
    MeasuredRun best;
    for (int i = 0; i < runs; ++i) {
        // Each run uses the default limits: one hour, with standard error left as is.
        const MeasuredRun run = MeasureProcess(args);
        if (run.status != 0)
            return run;
        // The first run seeds `best`, since the default run has 0 seconds.
        if (i == 0 || run.seconds < best.seconds)
            best = run;
    }
    return best;
}

MeasuredRun MeasureMedian(const std::vector<std::string>& args, int runs)
{
    std::vector<MeasuredRun> measured;
    for (int i = 0; i < runs; ++i) {
        const MeasuredRun run = MeasureProcess(args);
        if (run.status != 0)
            return run;
        measured.push_back(run);
    }
    // Reached when `runs` is 0 or less.
    if (measured.empty())
        return {};
    std::sort(measured.begin(), measured.end(),
              [](const MeasuredRun& a, const MeasuredRun& b) { return a.seconds < b.seconds; });
    // For 4 runs sorted by time, index 2 is the slower of the two middle runs.
    return measured[measured.size() / 2];
}

double PeakMib(const MeasuredRun& run)
{
    return static_cast<double>(run.peakKb) / 1024.0;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}
