/*
 * Runs one pass of CDueRunner over the work item store, deciding for each due item whether it may
 * start and starting it through CRunLauncher. Start first asks Refusal and records any refusal.
 * Otherwise it forwards the run when the user's own instance runs and runs it headless when none
 * does, and it keeps the log path by item name. Report logs every result after the pass and
 * records the items skipped past grace. Run returns 1 only when the pass itself failed.
 */
#include "app/core/RunDue.h"

#include "app/core/CmdLineParser.h"
#include "app/core/InstanceProbe.h"
#include "app/core/PowerSupply.h"
#include "app/core/RunLauncher.h"
#include "app/core/RunRecord.h"
#include "app/core/ScheduleListing.h"
#include "app/core/ScheduleRegistration.h"
#include "tasks/ScheduledTask.h"

#include <filesystem>
#include <vector>

CRunDue::CRunDue(Places places, int64_t now, FILE* log)
    : m_places(std::move(places))
    , m_now(now)
    , m_log(log)
{
}

std::string CRunDue::Refusal(const WorkItem& item, std::string& taskFile) const
{
    // The store is the user's own; the host part of the account may be an older name of
    // this machine (renamed, a container made anew), so the user alone decides.
    const AccountName account = AccountName::Parse(item.account, CScheduleRegistration::HostName());
    if (account.user != CScheduleRegistration::UserName())
        return "belongs to another account (" + item.account + ")";
    // The whole parameter string is parsed as one argument with case-insensitive key names, so a
    // missing or empty "file" key refuses the item.
    const CCmdLineParser parameters(std::vector<std::string>{item.parameters}, CCmdLineParser::Names::CaseInsensitive);
    const std::string* file = parameters.GetKey("file");
    if (!file || file->empty())
        return "its parameters name no task file (" + item.parameters + ")";
    // Set before the battery check, so a battery refusal leaves it filled; Start does not use it
    // then.
    taskFile = *file;
    // The power supply is read only for items flagged kDontStartIfOnBatteries.
    if ((item.flags & CScheduledTask::kDontStartIfOnBatteries) && CPowerSupply(m_places.powerRoot).OnBattery())
        return "the computer runs on battery";
    return {};
}

bool CRunDue::Start(const std::string& name, const WorkItem& item, std::string& error)
{
    std::string taskFile;
    if (std::string reason = Refusal(item, taskFile); !reason.empty()) {
        error = "not started: " + reason;
        // Only refusals are recorded here; failures inside the launcher are left to CRunLauncher
        // and come back to Report through the runner's result.
        RecordNotStarted(name, reason);
        return false;
    }
    const auto front = CInstanceProbe::OwnInstanceRuns() ? CRunLauncher::Front::Forward : CRunLauncher::Front::Headless;
    std::string logPath;
    if (!CRunLauncher(m_places.runs).Start(name, item.program, taskFile, front, m_now, logPath, error))
        return false;
    // Kept for Report, which prints it for Started results once the whole pass is over.
    m_logs[name] = logPath;
    return true;
}

void CRunDue::RecordNotStarted(const std::string& name, const std::string& reason) const
{
    CRunRecord record;
    record.state = CRunRecord::State::NotStarted;
    record.started = m_now;
    record.reason = reason;
    std::error_code ignored;
    // The runs folder may not exist yet when the first item ever seen is refused; a failure to
    // make it surfaces as the Save error below.
    std::filesystem::create_directories(m_places.runs, ignored);
    std::string error;
    if (!record.Save(CRunRecord::PathOf(m_places.runs, name), error))
        std::fprintf(m_log, "clipharvest: run-due: %s\n", error.c_str());
}

void CRunDue::Report(const CDueRunner::Result& result)
{
    // A runTime of 0 shows no due time.
    const std::string due = result.runTime ? " (due " + CScheduleListing::LocalTime(result.runTime) + ")" : "";
    switch (result.outcome) {
    case CDueRunner::Outcome::Started:
        std::fprintf(m_log, "clipharvest: run-due: started %s%s, log %s\n", result.name.c_str(), due.c_str(),
                     m_logs[result.name].c_str());
        break;
    case CDueRunner::Outcome::SkippedPastGrace:
        std::fprintf(m_log, "clipharvest: run-due: skipped %s%s: missed by more than a day\n", result.name.c_str(),
                     due.c_str());
        // A skipped item also gets a not-started record, so that its listing tells why it did not
        // run.
        RecordNotStarted(result.name, "missed by more than a day");
        break;
    case CDueRunner::Outcome::Failed:
        std::fprintf(m_log, "clipharvest: run-due: failed %s%s: %s\n", result.name.c_str(), due.c_str(),
                     result.error.c_str());
        break;
    }
}

int CRunDue::Run()
{
    std::vector<CDueRunner::Result> results;
    std::string error;
    const CDueRunner runner(CWorkItemStore(m_places.store), m_now);
    const bool passed = runner.Pass(
        [this](const std::string& name, const WorkItem& item, std::string& startError) {
            return Start(name, item, startError);
        },
        results, error);
    // Results are reported even when the pass failed, so items handled before the failure still
    // show.
    for (const CDueRunner::Result& result : results)
        Report(result);
    if (!passed) {
        std::fprintf(m_log, "clipharvest: run-due: no pass: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
