#include "tests/support/TmpfsRun.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sched.h>
#include <sstream>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The lines the namespace's child reports on, one each: "mounted" or "refused REASON",
// then "exit CODE" and "left PATH SIZE" for each file on the disk.
constexpr char kMounted[] = "mounted";
constexpr char kRefused[] = "refused ";
constexpr char kExit[] = "exit ";
constexpr char kLeft[] = "left ";
constexpr int kMaxLeftEntries = 1000;

bool WriteText(const char* path, const std::string& text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return ::close(fd) == 0 && written;
}

// In a user namespace of its own the process is root of its own mounts: its user and
// group map to themselves outside.
std::string EnterUserNamespace()
{
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return std::string("unshare: ") + std::strerror(errno);
    if (!WriteText("/proc/self/setgroups", "deny") || !WriteText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !WriteText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
        return std::string("user namespace maps: ") + std::strerror(errno);
    return {};
}

// Makes the mount namespace and the disk; the reason when it cannot ("" when done).
std::string MountTmpfs(const std::string& folder, const std::string& size)
{
    if (::unshare(CLONE_NEWNS) != 0) {
        const std::string plain = std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
        if (const std::string why = EnterUserNamespace(); !why.empty())
            return plain + "; " + why;
    }
    // Nothing mounted here may reach the mounts of the rest of the system.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("making / private: ") + std::strerror(errno);
    if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, ("size=" + size).c_str()) != 0)
        return std::string("mount tmpfs: ") + std::strerror(errno);
    return {};
}

void Report(int fd, const std::string& line)
{
    const std::string text = line + "\n";
    [[maybe_unused]] const ssize_t written = ::write(fd, text.data(), text.size());
}

void ReportLeft(int fd, const std::string& folder)
{
    std::error_code error;
    int entries = 0;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator() && entries < kMaxLeftEntries;
         it.increment(error), ++entries) {
        std::error_code sizeError;
        const auto size = it->is_regular_file(sizeError) ? it->file_size(sizeError) : 0;
        Report(fd, kLeft + std::filesystem::relative(it->path(), folder).string() + " " + std::to_string(size));
    }
}

// The child that owns the namespace: mounts, runs the program, waits for it and lists the
// disk before the namespace, and the disk with it, go away.
[[noreturn]] void Supervise(int report, int output, const std::string& folder, const std::string& size,
                            const std::vector<char*>& argv, const std::vector<char*>& envp)
{
    ::setpgid(0, 0);
    if (const std::string why = MountTmpfs(folder, size); !why.empty()) {
        Report(report, kRefused + why);
        _exit(0);
    }
    Report(report, kMounted);
    const pid_t program = ::fork();
    if (program == 0) {
        ::dup2(output, STDOUT_FILENO);
        ::dup2(output, STDERR_FILENO);
        ::execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    ::close(output);
    int status = 0;
    const bool waited = program > 0 && ::waitpid(program, &status, 0) == program;
    Report(report, kExit + std::to_string(waited && WIFEXITED(status) ? WEXITSTATUS(status) : -1));
    ReportLeft(report, folder);
    _exit(0);
}

std::vector<char*> Pointers(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (std::string& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Reads both pipes to their end or until the deadline; false when the time ran out.
bool ReadUntilClosed(int report, int output, std::string& reported, std::string& written, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    pollfd fds[2] = {{report, POLLIN, 0}, {output, POLLIN, 0}};
    std::string* into[2] = {&reported, &written};
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0 || ::poll(fds, 2, static_cast<int>(left)) < 0)
            return false;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buffer[4096];
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0)
                into[i]->append(buffer, static_cast<size_t>(got));
            else
                fds[i].fd = -1;
        }
    }
    return true;
}

void Parse(const std::string& reported, TmpfsRunResult& result)
{
    std::istringstream lines(reported);
    std::string line;
    bool mounted = false;
    while (std::getline(lines, line)) {
        if (line == kMounted)
            mounted = true;
        else if (line.starts_with(kRefused))
            result.refusal = line.substr(std::strlen(kRefused));
        else if (line.starts_with(kExit))
            result.exitCode = std::stoi(line.substr(std::strlen(kExit)));
        else if (line.starts_with(kLeft))
            result.left.push_back(line.substr(std::strlen(kLeft)));
    }
    if (!mounted && result.refusal.empty())
        result.refusal = "the namespace's child reported nothing";
}

} // namespace

TmpfsRunResult RunInTmpfs(const std::string& folder, const std::string& size, const std::string& program,
                          const std::vector<std::string>& args, const std::vector<std::string>& environment,
                          int timeoutMs)
{
    TmpfsRunResult result;
    std::vector<std::string> argTexts{program};
    argTexts.insert(argTexts.end(), args.begin(), args.end());
    std::vector<std::string> envTexts = environment;
    const std::vector<char*> argv = Pointers(argTexts);
    const std::vector<char*> envp = Pointers(envTexts);
    int report[2], output[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        result.refusal = std::string("pipe: ") + std::strerror(errno);
        return result;
    }
    if (::pipe2(output, O_CLOEXEC) != 0) {
        result.refusal = std::string("pipe: ") + std::strerror(errno);
        ::close(report[0]);
        ::close(report[1]);
        return result;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        ::close(output[0]);
        Supervise(report[1], output[1], folder, size, argv, envp);
    }
    // Set on both sides: a kill of the group reaches the child whichever runs first.
    if (child > 0)
        ::setpgid(child, child);
    ::close(report[1]);
    ::close(output[1]);
    std::string reported;
    const bool ended = child > 0 && ReadUntilClosed(report[0], output[0], reported, result.err, timeoutMs);
    if (child > 0 && !ended)
        ::kill(-child, SIGKILL); // the namespace's child and the program with it
    ::close(report[0]);
    ::close(output[0]);
    if (child > 0)
        ::waitpid(child, nullptr, 0);
    Parse(reported, result);
    if (!ended)
        result.exitCode = -1;
    return result;
}
