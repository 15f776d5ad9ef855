/*
 * Carries out the schedule commands given on the command line. Run first has Command check that
 * exactly one command is given and that the other switches fit it, then dispatches. Schedule
 * parses and checks the schedule and the task file, then registers a work item. List prints the
 * store, and Unschedule removes one item while holding the store folder's lock. --run-due hands
 * over to CRunDue with the store, run-record and power-supply roots and the current time. Messages
 * go to stderr with a "clipharvest: " prefix and results go to stdout, and each path returns one
 * of the exit statuses.
 */
#include "app/core/ScheduleCommands.h"

#include "app/core/CmdLineParser.h"
#include "app/core/PowerSupply.h"
#include "app/core/RunDue.h"
#include "app/core/RunRecord.h"
#include "app/core/ScheduleListing.h"
#include "app/core/ScheduleRegistration.h"
#include "app/core/ScheduleSwitches.h"
#include "tasks/DownloadIni.h"
#include "tasks/FolderLock.h"
#include "tasks/ScheduledTask.h"
#include "tasks/TriggerSchedule.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <vector>

namespace {

// The commands; each may come with some of the other switches.
constexpr const char* kCommands[] = {"run-due", "schedule", "schedules", "unschedule"};
// How long --unschedule waits for a runner's pass to end.
constexpr int kLockWaitMs = 10 * 1000;

void Say(const std::string& text)
{
    std::fprintf(stderr, "clipharvest: %s\n", text.c_str());
}

// The switch a trigger problem comes from.
const char* SwitchOf(TriggerProblem problem)
{
    // Any problem not listed here is put down to --schedule itself.
    switch (problem) {
    case TriggerProblem::BadBeginDate:
    case TriggerProblem::BadTime:
        return "--at";
    case TriggerProblem::BadEndDate:
    case TriggerProblem::EndBeforeBegin:
        return "--until";
    case TriggerProblem::BadInterval:
        return "--every";
    case TriggerProblem::NoMonth:
        return "--months";
    case TriggerProblem::BadWeek:
        return "--weeks";
    case TriggerProblem::DayInNoChosenMonth:
        return "--days and --months";
    case TriggerProblem::NoWeekday:
    case TriggerProblem::NoDay:
        return "--days";
    default:
        return "--schedule";
    }
}

bool Contains(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

} // namespace

bool CScheduleCommands::Handles(const CCmdLineParser& switches)
{
    // One known switch is enough, so a stray --at with no command is claimed here and then refused
    // by Command.
    return std::any_of(std::begin(kSwitches), std::end(kSwitches),
                       [&](const char* name) { return switches.HasKey(name); });
}

CScheduleCommands::CScheduleCommands(const CCmdLineParser& switches, std::string program)
    : m_switches(switches)
    , m_program(std::move(program))
{
}

std::string CScheduleCommands::Command(std::string& error) const
{
    std::string command;
    // Every command switch given is checked; the second one found is the error and is named
    // together with the first, e.g. "--schedule and --unschedule cannot be given together".
    for (const char* name : kCommands) {
        if (!m_switches.HasKey(name))
            continue;
        if (!command.empty()) {
            error = "--" + command + " and --" + name + " cannot be given together";
            return {};
        }
        command = name;
    }
    if (command.empty()) {
        error = "the schedule switches need --schedule (see clipharvest --help)";
        return {};
    }
    // Every name in CScheduleSwitches::kNames after the first counts as a switch that only
    // --schedule accepts.
    const bool scheduleOnly = std::any_of(std::begin(CScheduleSwitches::kNames) + 1, std::end(CScheduleSwitches::kNames),
                                          [&](const char* name) { return m_switches.HasKey(name); });
    if (scheduleOnly && command != "schedule") {
        error = "--at, --every, --days, --weeks, --months and --until go with --schedule only";
        return {};
    }
    if (m_switches.HasKey("json") && command != "schedules") {
        error = "--json goes with --schedules only";
        return {};
    }
    // -file is required with --schedule and refused with every other command; the one comparison
    // checks both cases.
    if (m_switches.HasKey("file") != (command == "schedule")) {
        error = command == "schedule" ? "--schedule needs the task file to run (-file:PATH)"
                                      : "-file does not go with --" + command;
        return {};
    }
    return command;
}

int CScheduleCommands::Run() const
{
    std::string error;
    const std::string command = Command(error);
    if (command.empty()) {
        Say(error);
        return kUsage;
    }
    if (command == "schedule")
        return Schedule();
    if (command == "schedules")
        return List();
    if (command == "unschedule")
        return Unschedule();
    // The remaining command, run-due, starts one runner pass at the current time.
    CRunDue runner({CScheduleRegistration::StoreFolder(), CRunRecord::Folder(), CPowerSupply::kSystemRoot},
                   std::time(nullptr));
    return runner.Run();
}

bool CScheduleCommands::TaskFile(std::string& path, std::string& centerName, std::string& error) const
{
    std::error_code failure;
    // Command has already made sure -file is present. A relative path is resolved against the
    // current folder and normalised: "./tasks/../t.ini" from /home/u becomes "/home/u/t.ini".
    const std::filesystem::path absolute = std::filesystem::absolute(*m_switches.GetKey("file"), failure);
    path = absolute.lexically_normal().string();
    // The work item passes the path as -file:"PATH": a quote would end it early.
    if (path.find_first_of("\"\r\n") != std::string::npos) {
        error = "-file:\"" + path + "\": a task file to schedule must not have a double quote or line break in its path";
        return false;
    }
    CDownloadIni ini;
    std::string reason;
    // failure is tested first, so a path that could not be made absolute is never opened.
    if (failure || !ini.Open(path) || !ini.Load(reason)) {
        error = "-file:\"" + path + "\": not a readable task file" + (reason.empty() ? "" : " (" + reason + ")");
        return false;
    }
    if (!ini.m_from.IsValid() || !ini.m_to.IsValid() || ini.m_cameras.empty()) {
        error = "-file:\"" + path + "\": a task file needs an interval (From, To) and at least one camera";
        return false;
    }
    centerName = ini.m_options.CenterName;
    return true;
}

bool CScheduleCommands::CheckRuns(const WizardSchedule& schedule, std::string& error) const
{
    // Only the trigger of this task is used, so the third argument is left empty.
    const std::optional<CScheduledTask> task = CScheduledTask::ForWizard(schedule, m_program, "");
    const CTriggerSchedule trigger(task->Trigger());
    if (const TriggerProblem problem = trigger.Problem(); problem != TriggerProblem::None) {
        error = std::string(SwitchOf(problem)) + ": " + CTriggerSchedule::ProblemText(problem);
        return false;
    }
    // The search starts from one less than the current minute, so a run due in this very minute
    // still counts as one to come.
    if (!trigger.NextRunAfter(WorkItem::MinuteOf(std::time(nullptr)) - 1)) {
        error = schedule.kind == WizardSchedule::Once ? "--at: a one-time run must not lie in the past"
                                                      : "--until: the schedule has no run left";
        return false;
    }
    return true;
}

int CScheduleCommands::Schedule() const
{
    WizardSchedule schedule;
    std::string taskFile, centerName, error;
    // Switches are parsed first, then the runs are checked, then the task file is read; only the
    // first failure's message is shown.
    if (!CScheduleSwitches::Parse(m_switches, schedule, error) || !CheckRuns(schedule, error) ||
        !TaskFile(taskFile, centerName, error)) {
        Say(error);
        return kUsage;
    }
    const CWorkItemStore store(CScheduleRegistration::StoreFolder());
    const CScheduleRegistration::Outcome outcome = CScheduleRegistration::Register(
        store, schedule, m_program, taskFile, centerName, CScheduleRegistration::UserName());
    if (outcome.status != CScheduleRegistration::Status::Registered) {
        Say("the work item cannot be stored: " + outcome.error);
        return kFailed;
    }
    WorkItem item;
    std::optional<int64_t> next;
    // The next run is computed from the stored item's lastCheck; when the item cannot be read
    // back, it stays registered and "none" is printed.
    if (store.Load(outcome.name, item, error))
        next = CTriggerSchedule(item.trigger).NextRunAfter(item.lastCheck);
    std::printf("%s\nnext run: %s\n", outcome.name.c_str(),
                next ? CScheduleListing::LocalTime(*next).c_str() : "none");
    return kOk;
}

int CScheduleCommands::List() const
{
    const CScheduleListing listing(CWorkItemStore(CScheduleRegistration::StoreFolder()), CRunRecord::Folder(),
                                   std::time(nullptr));
    std::string error;
    if (!listing.Print(stdout, m_switches.HasKey("json") ? CScheduleListing::Form::Json : CScheduleListing::Form::Text,
                       error)) {
        Say("the work items cannot be listed: " + error);
        return kFailed;
    }
    return kOk;
}

int CScheduleCommands::Unschedule() const
{
    // Command has made sure the unschedule switch is present, so its value is read directly.
    const std::string name = *m_switches.GetKey("unschedule");
    const CWorkItemStore store(CScheduleRegistration::StoreFolder());
    std::vector<std::string> names;
    std::string error;
    std::error_code failure;
    // A store folder that is missing, or cannot be checked, means no item exists, and the lock is
    // not taken.
    if (!std::filesystem::is_directory(store.Folder(), failure)) {
        Say("no work item is named \"" + name + "\"");
        return kFailed;
    }
    CFolderLock lock(store.Folder());
    // The lock is held until the function returns, so the list, the check and the removal all see
    // the same state of the store; a pass that holds the lock is waited for up to kLockWaitMs.
    if (!lock.Acquire(kLockWaitMs, error) || !store.List(names, error)) {
        Say("the work items cannot be changed: " + error);
        return kFailed;
    }
    // The name must match a stored name exactly.
    if (!Contains(names, name)) {
        Say("no work item is named \"" + name + "\" (see clipharvest --schedules)");
        return kFailed;
    }
    if (!store.Remove(name, error)) {
        Say("\"" + name + "\" cannot be removed: " + error);
        return kFailed;
    }
    // The item's run record goes too; its result is not checked, so the command succeeds once the
    // item itself is removed.
    CRunRecord::Forget(CRunRecord::Folder(), name);
    std::printf("removed %s\n", name.c_str());
    return kOk;
}
