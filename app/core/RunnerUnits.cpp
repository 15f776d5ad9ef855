#include "app/core/RunnerUnits.h"

#include "platform/PartFile.h"
#include "platform/UserFolders.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <pwd.h>
#include <unistd.h>

namespace {

// systemd takes no quote, backslash or control character in a program's path.
bool SystemdRefuses(const std::string& program)
{
    for (const char c : program) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f || c == '"' || c == '\'' || c == '\\')
            return true;
    }
    return false;
}

// The path in double quotes (it may hold spaces), with "%" doubled: systemd would read
// "%x" as one of its specifiers.
std::string QuotedProgram(const std::string& program)
{
    std::string quoted = "\"";
    for (const char c : program) {
        quoted += c;
        if (c == '%')
            quoted += '%';
    }
    return quoted + "\"";
}

bool WriteWhole(const std::string& path, const std::string& text, std::string& error)
{
    std::string partPath;
    return PartFile::WriteUnique(path, text, partPath, error) && PartFile::PublishFrom(partPath, path, error);
}

} // namespace

std::string CRunnerUnits::Folder()
{
    return UserFolders::ConfigHome() + "/systemd/user";
}

bool CRunnerUnits::ServiceText(const std::string& program, std::string& text, std::string& error)
{
    if (program.empty() || program[0] != '/') {
        error = "the program's path \"" + program + "\" is not absolute";
        return false;
    }
    if (SystemdRefuses(program)) {
        error = "the program's path \"" + program +
                "\" cannot be started by systemd (it holds a quote, a backslash or a control character); install "
                "the program under another path";
        return false;
    }
    text = "# Written by clipharvest -register; removed by clipharvest -unregister.\n"
           "[Unit]\n"
           "Description=ClipHarvest: start the scheduled downloads that are due\n"
           "\n"
           "[Service]\n"
           "Type=oneshot\n"
           // The pass starts each due run detached and ends at once; the runs must outlive
           // it, not be stopped with the rest of the service when the pass exits.
           "KillMode=process\n"
           "ExecStart=" +
           QuotedProgram(program) + " --run-due\n";
    return true;
}

std::string CRunnerUnits::TimerText()
{
    return "# Written by clipharvest -register; removed by clipharvest -unregister.\n"
           "[Unit]\n"
           "Description=ClipHarvest: look for due scheduled downloads every minute\n"
           "\n"
           "[Timer]\n"
           "OnCalendar=*-*-* *:*:00\n"
           "AccuracySec=1s\n"
           "\n"
           "[Install]\n"
           "WantedBy=timers.target\n";
}

bool CRunnerUnits::Write(const std::string& folder, const std::string& program, std::string& error)
{
    std::string service;
    if (!ServiceText(program, service, error))
        return false;
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    if (made) {
        error = folder + ": " + made.message();
        return false;
    }
    // The service first: a timer never names a service that is not there yet.
    return WriteWhole(folder + "/" + kService, service, error) && WriteWhole(folder + "/" + kTimer, TimerText(), error);
}

bool CRunnerUnits::Remove(const std::string& folder, std::string& error)
{
    // The link that enabling made goes too: without a manager to disable the timer, it would
    // be left pointing at nothing.
    const std::string enabled = std::string("timers.target.wants/") + kTimer;
    for (const std::string& name : {enabled, std::string(kTimer), std::string(kService)}) {
        const std::string path = folder + "/" + name;
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
            error = path + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

bool CRunnerUnits::Present(const std::string& folder)
{
    std::error_code ignored;
    return std::filesystem::exists(folder + "/" + kService, ignored) ||
           std::filesystem::exists(folder + "/" + kTimer, ignored);
}
