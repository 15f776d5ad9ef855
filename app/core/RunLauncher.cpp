#include "app/core/RunLauncher.h"

#include "app/core/RunRecord.h"
#include "tasks/ScheduledTask.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// What the watcher and the run need, made before the fork.
struct Launch {
    std::vector<std::string> args;
    std::vector<std::string> headlessArgs; // the run without a window, should the hand-over fail
    std::string recordPath;
    int64_t started = 0;
    bool forwarded = false; // the run hands the task file to the running instance
    int logFd = -1;
    int reportFd = -1; // the run writes its exec errno here; closed on a successful exec
};

// Records a run that did not start, with the reason (the runner reports the failure itself).
void RecordNotStarted(const std::string& recordPath, int64_t started, const std::string& reason)
{
    CRunRecord refused;
    refused.state = CRunRecord::State::NotStarted;
    refused.started = started;
    refused.reason = reason;
    std::string ignored;
    refused.Save(recordPath, ignored);
}

// Tells the runner through the pipe why the run did not start.
void Report(int fd, int error)
{
    [[maybe_unused]] const ssize_t written = ::write(fd, &error, sizeof error);
}

pid_t WaitFor(pid_t pid, int& status)
{
    pid_t result;
    while ((result = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    return result;
}

// Every descriptor from 3 up is closed except the two given.
void CloseAllBut(int a, int b)
{
    const unsigned low = static_cast<unsigned>(std::min(a, b));
    const unsigned high = static_cast<unsigned>(std::max(a, b));
    if (low > 3)
        ::close_range(3, low - 1, 0);
    if (high > low + 1)
        ::close_range(low + 1, high - 1, 0);
    ::close_range(high + 1, ~0U, 0);
}

// Executes the arguments; when that fails, reports why (to a descriptor that may be -1).
[[noreturn]] void Execute(const std::vector<std::string>& args, int reportFd)
{
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    if (reportFd >= 0)
        Report(reportFd, errno);
    ::_exit(127);
}

// Runs the task file without a window and waits for it; the wait status, or -1.
int RunHeadless(const Launch& launch)
{
    std::fprintf(stderr, "clipharvest: run-due: the running instance did not take the task file; "
                         "running it without a window\n");
    std::fflush(stderr);
    const pid_t run = ::fork();
    if (run == 0)
        Execute(launch.headlessArgs, -1);
    int status = 0;
    return run > 0 && WaitFor(run, status) == run ? status : -1;
}

// The watcher: starts the run, waits for it and records how it ended.
[[noreturn]] void Watch(const Launch& launch)
{
    CloseAllBut(launch.logFd, launch.reportFd);
    const int input = ::open("/dev/null", O_RDONLY);
    if (input < 0 || ::dup2(input, STDIN_FILENO) < 0 || ::dup2(launch.logFd, STDOUT_FILENO) < 0 ||
        ::dup2(launch.logFd, STDERR_FILENO) < 0) {
        const int error = errno;
        RecordNotStarted(launch.recordPath, launch.started, std::string("cannot set up the run: ") + std::strerror(error));
        Report(launch.reportFd, error);
        ::_exit(1);
    }
    const pid_t run = ::fork();
    if (run == 0)
        Execute(launch.args, launch.reportFd);
    if (run < 0) {
        const int error = errno;
        RecordNotStarted(launch.recordPath, launch.started, std::string("cannot start a process: ") + std::strerror(error));
        Report(launch.reportFd, error);
        ::_exit(1);
    }
    ::close(launch.reportFd);
    int status = 0;
    if (WaitFor(run, status) != run)
        ::_exit(1);
    bool handedOver = launch.forwarded;
    if (handedOver && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
        // The instance ended or refused between the runner's look and the hand-over.
        handedOver = false;
        status = RunHeadless(launch);
        if (status == -1)
            ::_exit(1);
    }
    CRunRecord record;
    record.started = launch.started;
    record.SetEnded(status, std::time(nullptr), handedOver);
    std::string error;
    // A run whose item went meanwhile leaves no record behind for a later item of its name.
    ::_exit(record.SaveEnd(launch.recordPath, error) ? 0 : 1);
}

// The first child leaves the runner's session and hands the watcher over to init, so that
// the runner need not wait for the run.
[[noreturn]] void Detach(const Launch& launch)
{
    ::setsid();
    const pid_t watcher = ::fork();
    if (watcher == 0)
        Watch(launch);
    ::_exit(watcher < 0 ? 1 : 0);
}

// Reads what the run reported through the pipe: nothing (it was executed) or an errno.
int ReportedError(int fd)
{
    int error = 0;
    size_t got = 0;
    while (got < sizeof error) {
        const ssize_t n = ::read(fd, reinterpret_cast<char*>(&error) + got, sizeof error - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    return got == sizeof error ? error : 0;
}

// The descriptor moved to 3 or above, so that making the run's standard input and output
// cannot overwrite it (a runner started with a standard descriptor closed gets low ones).
int AboveStandard(int fd)
{
    if (fd < 0 || fd > STDERR_FILENO)
        return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    ::close(fd);
    return moved;
}

} // namespace

CRunLauncher::CRunLauncher(std::string runsFolder)
    : m_folder(std::move(runsFolder))
{
}

bool CRunLauncher::Start(const std::string& name, const std::string& program, const std::string& taskFile,
                         Front front, int64_t now, std::string& logPath, std::string& error) const
{
    std::error_code made;
    std::filesystem::create_directories(m_folder, made);
    if (made) {
        error = "cannot make " + m_folder + ": " + made.message();
        return false;
    }
    Launch launch;
    launch.headlessArgs = {program, "--headless", CScheduledTask::TaskFileParameters(taskFile)};
    launch.args = front == Front::Headless ? launch.headlessArgs
                                           : std::vector<std::string>{program, CScheduledTask::TaskFileParameters(taskFile)};
    launch.recordPath = CRunRecord::PathOf(m_folder, name);
    launch.started = now;
    launch.forwarded = front == Front::Forward;
    logPath = CRunRecord::LogPathOf(m_folder, name, now);

    // The log and the pipe first: a run is recorded as running only once it can start.
    launch.logFd = AboveStandard(::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
    if (launch.logFd < 0) {
        error = "cannot open " + logPath + ": " + std::strerror(errno);
        RecordNotStarted(launch.recordPath, now, error);
        return false;
    }
    int report[2] = {-1, -1};
    CRunRecord running;
    running.started = now;
    if (::pipe2(report, O_CLOEXEC) != 0) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        ::close(launch.logFd);
        RecordNotStarted(launch.recordPath, now, error);
        return false;
    }
    if (!running.Save(launch.recordPath, error)) {
        ::close(launch.logFd);
        ::close(report[0]);
        ::close(report[1]);
        return false;
    }
    report[0] = AboveStandard(report[0]);
    report[1] = AboveStandard(report[1]);
    launch.reportFd = report[1];
    const pid_t first = ::fork();
    if (first == 0)
        Detach(launch);
    const int forkError = errno;
    ::close(launch.logFd);
    ::close(report[1]);
    int status = 0;
    const bool detached = first > 0 && WaitFor(first, status) == first && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    const int execError = detached ? ReportedError(report[0]) : 0;
    ::close(report[0]);
    if (!detached) {
        error = std::string("cannot start a process: ") + std::strerror(first < 0 ? forkError : EAGAIN);
        RecordNotStarted(launch.recordPath, now, error);
        return false;
    }
    if (execError != 0) {
        error = "cannot run " + program + ": " + std::strerror(execError);
        return false;
    }
    return true;
}
