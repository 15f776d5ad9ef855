/*
 * Turns a wizard schedule into a stored work item for this user. Register checks, in order: the
 * task file's path, that the schedule is not immediate, the trigger's own problems, that a run is
 * still ahead, and that the account is the user's own. Any failure returns at once with its error;
 * NoRunLeft and AccountError get their own status, and every other failure keeps the default
 * Failed. Only after all checks pass does it set the account, name the item from host, user and
 * center, save it, and clear the run record left under that name.
 */
#include "app/core/ScheduleRegistration.h"

#include "app/core/RunRecord.h"
#include "platform/UserFolders.h"
#include "tasks/ScheduledTask.h"
#include "tasks/TriggerSchedule.h"
#include "tasks/WorkItemName.h"

#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <unistd.h>

// Splits at the first backslash only: "CORP\alice" gives CORP and alice, "a\b\c" gives a and
// "b\c", "alice" gets ownDomain, and "\alice" gets an empty domain.
AccountName AccountName::Parse(const std::string& text, const std::string& ownDomain)
{
    const size_t slash = text.find('\\');
    if (slash == std::string::npos)
        return {ownDomain, text};
    return {text.substr(0, slash), text.substr(slash + 1)};
}

std::string CScheduleRegistration::StoreFolder()
{
    return UserFolders::DataHome() + "/ClipHarvest/WorkItems";
}

std::string CScheduleRegistration::HostName()
{
    // The buffer is zero-filled and gethostname is given one byte less, so the last byte stays a
    // null even when the name is cut short.
    char name[256] = {};
    if (gethostname(name, sizeof(name) - 1) != 0 || name[0] == '\0')
        return "localhost";
    std::string host(name);
    // Keeps the part before the first dot: "box.lan" gives "box", and a name without a dot is kept
    // whole.
    return host.substr(0, host.find('.'));
}

std::string CScheduleRegistration::UserName()
{
    const passwd* entry = getpwuid(geteuid());
    // Without a passwd entry, the effective user id as a number in text is the name.
    return entry && entry->pw_name ? entry->pw_name : std::to_string(geteuid());
}

bool CScheduleRegistration::IsOwnAccount(const AccountName& account)
{
    const auto same = [](const std::string& a, const std::string& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
               });
    };
    // User names are case-sensitive here; the host name is not.
    return account.user == UserName() && (account.domain.empty() || same(account.domain, HostName()));
}

CScheduleRegistration::Outcome CScheduleRegistration::Register(const CWorkItemStore& store,
                                                               const WizardSchedule& schedule,
                                                               const std::string& program,
                                                               const std::string& taskFile,
                                                               const std::string& centerName,
                                                               const std::string& account, int64_t now)
{
    Outcome outcome;
    // The item names its task file as -file:"PATH": a quote or a line break would end it.
    if (taskFile.find_first_of("\"\r\n") != std::string::npos) {
        outcome.error = "the task file's path " + taskFile + " holds a double quote or a line break";
        return outcome;
    }
    std::optional<CScheduledTask> task = CScheduledTask::ForWizard(schedule, program, taskFile);
    if (!task) {
        outcome.error = "a task that runs at once is not scheduled";
        return outcome;
    }
    const CTriggerSchedule trigger(task->Trigger());
    if (const TriggerProblem problem = trigger.Problem(); problem != TriggerProblem::None) {
        outcome.error = CTriggerSchedule::ProblemText(problem);
        return outcome;
    }
    // The search starts from the minute before the current one, because the runner takes a new
    // item as checked up to then; a schedule whose runs all lie earlier gets NoRunLeft.
    if (!trigger.NextRunAfter(WorkItem::MinuteOf(now) - 60)) {
        outcome.status = Status::NoRunLeft;
        outcome.error = "the schedule has no run left";
        return outcome;
    }
    const AccountName name = AccountName::Parse(account, HostName());
    if (!IsOwnAccount(name)) {
        outcome.status = Status::AccountError;
        outcome.error = "work items run as the user who schedules them (" + HostName() + "\\" + UserName() +
                        "), not as " + name.domain + "\\" + name.user;
        return outcome;
    }
    // The stored domain is HostName() itself, not the domain as typed, so a domain that matched in
    // another case is stored in the host's own spelling.
    task->SetAccount(HostName() + "\\" + name.user);
    const std::string base = CWorkItemName::Base(HostName(), UserName(), centerName);
    // On any result but Saved the status stays Failed, with whatever text that call left in
    // outcome.error.
    if (CWorkItemName::Register(store, *task, base, taskFile, outcome.name, outcome.error) !=
        CWorkItemStore::SaveResult::Saved)
        return outcome;
    outcome.status = Status::Registered;
    // A name is free again once its item is gone (a one-time item after its run): the last
    // run recorded under it belongs to that item, not to this one.
    CRunRecord::Forget(CRunRecord::Folder(), outcome.name);
    return outcome;
}
