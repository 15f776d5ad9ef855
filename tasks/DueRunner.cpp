#include "tasks/DueRunner.h"

#include "tasks/FolderLock.h"
#include "tasks/TriggerSchedule.h"

#include <algorithm>
#include <filesystem>

CDueRunner::CDueRunner(CWorkItemStore store, int64_t now)
    : m_store(std::move(store))
    , m_now(now)
{
}

CDueRunner::Due CDueRunner::Decide(const WorkItem& item, int64_t now)
{
    const int64_t minute = WorkItem::MinuteOf(now);
    const CTriggerSchedule schedule(item.trigger);
    // A last check later than now was stored while the clock ran ahead: taken as it stands
    // it would silence the item until the clock caught up. The item counts as checked up to
    // the minute before this one, as a new item does.
    const int64_t lastCheck = item.lastCheck > minute ? minute - 60 : item.lastCheck;
    const auto missed = schedule.NextRunAfter(lastCheck);
    if (!missed || *missed > minute)
        return {};
    const int64_t graceStart = minute - kGraceSeconds;
    const auto late = schedule.NextRunAfter(std::max(lastCheck, graceStart - 1));
    if (late && *late <= minute)
        return {Decision::Run, *late};
    return {Decision::SkipPastGrace, *missed};
}

bool CDueRunner::RecordRun(const std::string& name, const WorkItem& item, std::string& error) const
{
    if (item.trigger.type == TaskTrigger::Type::Once)
        return m_store.Remove(name, error);
    WorkItem checked = item;
    checked.lastCheck = WorkItem::MinuteOf(m_now);
    return m_store.Replace(name, checked, error);
}

bool CDueRunner::PassOne(const std::string& name, const StartProgram& start, Result& result) const
{
    result.name = name;
    WorkItem item;
    if (!m_store.Load(name, item, result.error))
        return true; // Failed
    const Due due = Decide(item, m_now);
    if (due.decision == Decision::NotDue)
        return false;
    result.runTime = due.runTime;
    if (!RecordRun(name, item, result.error))
        return true; // Failed, and not started: an unrecorded start would repeat every minute
    if (due.decision == Decision::SkipPastGrace)
        result.outcome = Outcome::SkippedPastGrace;
    else if (start(name, item, result.error))
        result.outcome = Outcome::Started;
    return true;
}

bool CDueRunner::Pass(const StartProgram& start, std::vector<Result>& results, std::string& error) const
{
    std::error_code failure;
    if (!std::filesystem::exists(m_store.Folder(), failure) && !failure)
        return true;
    CFolderLock lock(m_store.Folder());
    std::vector<std::string> names;
    if (!lock.Acquire(kLockWaitMs, error) || !m_store.List(names, error))
        return false;
    for (const std::string& name : names) {
        Result result;
        if (PassOne(name, start, result))
            results.push_back(std::move(result));
    }
    return true;
}
