/*
 * Reads and writes run records as one-section profile files, turning each State into its name and
 * back through kStateNames. Save writes every field and writes Reason only for not-started.
 * SaveEnd and Forget take the runs folder's lock, so a run's end write and the removal of its item
 * cannot interleave. SaveEnd overwrites only a record that is still running with the same start.
 * Read accepts a profile only with a known state and decimal Started and Ended, and leaves the
 * record unchanged otherwise.
 */
#include "app/core/RunRecord.h"

#include "platform/NumberText.h"
#include "platform/ProfileFile.h"
#include "platform/UserFolders.h"
#include "tasks/FolderLock.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr const char* kSection = "Run";

struct StateName {
    CRunRecord::State state;
    const char* name;
};
constexpr StateName kStateNames[] = {
    {CRunRecord::State::NotStarted, "not-started"},
    {CRunRecord::State::Running, "running"},
    {CRunRecord::State::Exited, "exited"},
    {CRunRecord::State::Killed, "killed"},
    {CRunRecord::State::HandedOver, "handed-over"},
};

bool IsDecimal(const std::string& text)
{
    // Digits only, one to nineteen of them, so a sign, a space or empty text is refused.
    return !text.empty() && text.size() <= 19 && text.find_first_not_of("0123456789") == std::string::npos;
}

} // namespace

std::string CRunRecord::Folder()
{
    return UserFolders::StateHome() + "/ClipHarvest/runs";
}

std::string CRunRecord::PathOf(const std::string& folder, const std::string& name)
{
    // For example, folder "/r" and name "backup" give "/r/backup.last".
    return folder + "/" + name + kExtension;
}

std::string CRunRecord::LogPathOf(const std::string& folder, const std::string& name, int64_t started)
{
    const std::time_t moment = static_cast<std::time_t>(started);
    std::tm utc{};
    // When gmtime_r fails for an out-of-range time, the name carries this fixed text instead; a
    // start of 0 gives "<folder>/<name>_19700101T000000Z.log".
    char stamp[32] = "invalid-time";
    if (gmtime_r(&moment, &utc))
        std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    return folder + "/" + name + "_" + stamp + ".log";
}

void CRunRecord::SetEnded(int waitStatus, int64_t now, bool handedOver)
{
    ended = now;
    // A signal comes first and code holds its number; a normal exit counts as HandedOver only with
    // status 0, and a nonzero status stays Exited.
    if (WIFSIGNALED(waitStatus)) {
        state = State::Killed;
        code = WTERMSIG(waitStatus);
    } else {
        code = WEXITSTATUS(waitStatus);
        state = handedOver && code == 0 ? State::HandedOver : State::Exited;
    }
}

std::string CRunRecord::Words() const
{
    switch (state) {
    case State::NotStarted:
        return "not started: " + reason;
    case State::Running:
        return "running";
    case State::Exited:
        return "exit " + std::to_string(code);
    case State::Killed:
        return "killed by signal " + std::to_string(code);
    case State::HandedOver:
        return "handed to the running instance";
    }
    // Reached only for a value outside the enum, which gives empty text.
    return {};
}

bool CRunRecord::Save(const std::string& path, std::string& error) const
{
    CProfileFile profile;
    // A state missing from the table writes no State key, and Read then refuses the file.
    for (const StateName& entry : kStateNames) {
        if (entry.state == state)
            profile.WriteString(kSection, "State", entry.name);
    }
    profile.WriteString(kSection, "Code", std::to_string(code));
    profile.WriteString(kSection, "Started", std::to_string(started));
    profile.WriteString(kSection, "Ended", std::to_string(ended));
    if (state == State::NotStarted)
        profile.WriteString(kSection, "Reason", reason);
    return profile.Save(path, error);
}

bool CRunRecord::SaveEnd(const std::string& path, std::string& error) const
{
    // The lock is the one on the record's own folder, which is the same lock Forget takes for that
    // folder.
    CFolderLock lock(std::filesystem::path(path).parent_path().string());
    if (!lock.Acquire(kLockWaitMs, error))
        return false;
    CRunRecord current;
    std::string missing;
    // For example, a record rewritten by a later start at 1200 while this run started at 1000
    // fails the started check and stays as it is.
    if (!current.Load(path, missing) || current.state != State::Running || current.started != started) {
        error = "the run's record is gone or a later run's";
        return false;
    }
    return Save(path, error);
}

void CRunRecord::Forget(const std::string& folder, const std::string& name)
{
    CFolderLock lock(folder);
    std::string ignored;
    lock.Acquire(kLockWaitMs, ignored); // without the lock the record still goes
    std::error_code failure;
    std::filesystem::remove(PathOf(folder, name), failure);
}

bool CRunRecord::Load(const std::string& path, std::string& error)
{
    CProfileFile profile;
    if (!profile.Load(path, error))
        return false;
    if (Read(profile, error))
        return true;
    // Errors from loading the profile come back unchanged; only a failed Read gets the path in
    // front.
    error = path + ": " + error;
    return false;
}

bool CRunRecord::Read(const CProfileFile& profile, std::string& error)
{
    const std::string stateName = profile.GetString(kSection, "State", "");
    const std::string startedText = profile.GetString(kSection, "Started", "");
    const std::string endedText = profile.GetString(kSection, "Ended", "");
    const auto named = std::find_if(std::begin(kStateNames), std::end(kStateNames),
                                    [&](const StateName& entry) { return stateName == entry.name; });
    if (named == std::end(kStateNames) || !IsDecimal(startedText) || !IsDecimal(endedText)) {
        error = "not a run record";
        return false;
    }
    state = named->state;
    // Code and Reason are read with defaults and are not checked; only State, Started and Ended
    // decide whether the file is a record.
    code = profile.GetInt(kSection, "Code", 0);
    started = DecimalToInt64(startedText);
    ended = DecimalToInt64(endedText);
    reason = profile.GetString(kSection, "Reason", "");
    return true;
}
