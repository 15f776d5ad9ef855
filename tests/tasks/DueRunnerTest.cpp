/*
 * Checks CDueRunner in two layers. The static Decide turns one WorkItem's lastCheck and the
 * current time into NotDue, Run or SkipPastGrace, together with the run's time. Pass walks the
 * items of a CWorkItemStore, advances each item's lastCheck before calling the start callback, and
 * reports a Result for each item it acts on. The helpers build a daily or once task at 10:00 in
 * March 2026 and store it with a chosen lastCheck. A threaded test races two runners each day and
 * checks that each run starts once.
 */
#include "tasks/DueRunner.h"

#include "platform/OleDate.h"
#include "tasks/ScheduledTask.h"
#include "tests/support/ScopedTimeZone.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <map>
#include <thread>

namespace {

// Trigger times in UTC, so that the cases read as the clock shows them.
class DueRunnerTest : public ::testing::Test {
protected:
    // A POSIX rule for UTC with no offset, so the 10:00 of each trigger equals 10:00 in Utc()
    // below.
    CScopedTimeZone m_zone{"UTC0"};
};

// Seconds for a UTC moment in 2026; Utc(3, 11, 10, 0) is 11 March 10:00, the moment most cases
// revolve around.
int64_t Utc(int month, int day, int hour, int minute, int second = 0)
{
    return DaysFromCivil(2026, month, day) * 86400L + hour * 3600 + minute * 60 + second;
}

// Every day at 10:00 from 1 March 2026, or once at 10:00 on the given day of March.
CScheduledTask Task(int kind, int day = 1)
{
    CScheduledTask task;
    // Interval 1 makes the daily kind run every day; a Once trigger carries no rule data, so the
    // value matters only for Daily.
    task.SetSchedule(kind, 1, 0, 0);
    task.SetStartDateTime(COleDateTime(2026, 3, day, 10, 0, 0));
    task.SetProgram("/opt/clipharvest/clipharvest");
    task.SetParameters(CScheduledTask::TaskFileParameters("/ws/Download_(000).ini"));
    return task;
}

WorkItem Item(int kind, int day, int64_t lastCheck)
{
    // ItemOf converts the task without a store, so the Decide cases need no folder; lastCheck is
    // then set by hand.
    WorkItem item = CWorkItemStore::ItemOf(Task(kind, day));
    item.lastCheck = lastCheck;
    return item;
}

// Stores the task as an item checked up to lastCheck.
void Put(const CWorkItemStore& store, const std::string& name, const CScheduledTask& task, int64_t lastCheck)
{
    std::string error;
    // With true, Save keeps an existing item and returns Exists, so each name must be new in its
    // store.
    ASSERT_EQ(store.Save(name, task, true, error), CWorkItemStore::SaveResult::Saved) << error;
    WorkItem item;
    ASSERT_TRUE(store.Load(name, item, error)) << error;
    // Save stamps lastCheck with the minute before it ran, so the wanted value is written back
    // through Replace.
    item.lastCheck = lastCheck;
    ASSERT_TRUE(store.Replace(name, item, error)) << error;
}

} // namespace

TEST_F(DueRunnerTest, DecidesFromTheLastCheckNowsMinuteAndTheGracePeriod)
{
    using D = CDueRunner::Decision;
    constexpr int kDaily = CScheduledTask::Daily;
    constexpr int kOnce = CScheduledTask::Once;
    struct Case {
        const char* name;
        WorkItem item;
        int64_t now;
        D decision;
        int64_t runTime;
    };
    // Grace is one day, counted from the run to now's minute. The once run of 10 March 10:00 is
    // run at 11 March 10:00:59 but skipped at 10:01. When days were missed, the expected run is
    // the earliest one within that day, 10 March, even once 11 March 10:00 has come too. A
    // lastCheck equal to the run's minute makes the item NotDue.
    const Case cases[] = {
        {"before the run", Item(kDaily, 1, Utc(3, 10, 10, 0)), Utc(3, 11, 9, 59, 59), D::NotDue, 0},
        {"at the run", Item(kDaily, 1, Utc(3, 10, 10, 0)), Utc(3, 11, 10, 0), D::Run, Utc(3, 11, 10, 0)},
        {"late in the run's minute", Item(kDaily, 1, Utc(3, 10, 10, 0)), Utc(3, 11, 10, 0, 59), D::Run, Utc(3, 11, 10, 0)},
        {"again in the run's minute", Item(kDaily, 1, Utc(3, 11, 10, 0)), Utc(3, 11, 10, 0, 30), D::NotDue, 0},
        {"days missed, one within grace", Item(kDaily, 1, Utc(3, 5, 10, 0)), Utc(3, 11, 9, 0), D::Run, Utc(3, 10, 10, 0)},
        {"days missed, at the run", Item(kDaily, 1, Utc(3, 5, 10, 0)), Utc(3, 11, 10, 0, 30), D::Run, Utc(3, 10, 10, 0)},
        {"once, stored in its own minute", Item(kOnce, 11, Utc(3, 11, 9, 59)), Utc(3, 11, 10, 0, 45), D::Run, Utc(3, 11, 10, 0)},
        {"once, a day and a minute late", Item(kOnce, 10, Utc(3, 1, 0, 0)), Utc(3, 11, 10, 1), D::SkipPastGrace, Utc(3, 10, 10, 0)},
        {"once, a day late", Item(kOnce, 10, Utc(3, 1, 0, 0)), Utc(3, 11, 10, 0, 59), D::Run, Utc(3, 10, 10, 0)},
        {"once, already dealt with", Item(kOnce, 10, Utc(3, 10, 10, 0)), Utc(3, 12, 10, 0), D::NotDue, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // now keeps its seconds here; the 'late in the run's minute' case shows that only its
        // minute decides.
        const CDueRunner::Due due = CDueRunner::Decide(c.item, c.now);
        EXPECT_EQ(due.decision, c.decision);
        if (c.decision != D::NotDue) {
            EXPECT_EQ(due.runTime, c.runTime);
        }
    }
}

TEST_F(DueRunnerTest, RecordsEachRunBeforeStartingItAndStartsItOnce)
{
    CTempDir dir;
    const CWorkItemStore store(dir.Path() + "/items");
    // 10:00:30 on 11 March, inside the minute of the daily run.
    const int64_t now = Utc(3, 11, 10, 0, 30);
    Put(store, "daily-due", Task(CScheduledTask::Daily), Utc(3, 10, 10, 0));
    Put(store, "daily-done", Task(CScheduledTask::Daily), Utc(3, 11, 10, 0));
    Put(store, "daily-start-fails", Task(CScheduledTask::Daily), Utc(3, 10, 10, 0));
    Put(store, "once-due", Task(CScheduledTask::Once, 11), Utc(3, 11, 9, 59));
    // Its run on 5 March is six days old, past the one-day grace, so it is removed without a
    // start.
    Put(store, "once-long-missed", Task(CScheduledTask::Once, 5), Utc(3, 1, 0, 0));
    // Only Program is set, so Load fails; the file stays in the store and is reported by each
    // pass.
    dir.Write("items/broken.item", "[WorkItem]\nProgram=/bin/true\n");

    std::vector<std::string> started;
    const auto start = [&](const std::string& name, const WorkItem& item, std::string& error) {
        // The store already holds the run: a runner that comes now finds nothing to do.
        WorkItem stored;
        std::string loadError;
        // A failed Load can only be a once item, which Pass has already removed from the store
        // before starting it.
        if (store.Load(name, stored, loadError))
            EXPECT_EQ(stored.lastCheck, Utc(3, 11, 10, 0)) << name;
        else
            EXPECT_EQ(item.trigger.type, TaskTrigger::Type::Once) << name;
        started.push_back(name);
        error = "cannot start";
        // A failing start gives the item Outcome Failed, yet its lastCheck was already advanced,
        // so the second pass below does not retry it.
        return name != "daily-start-fails";
    };
    std::vector<CDueRunner::Result> results;
    std::string error;
    ASSERT_TRUE(CDueRunner(store, now).Pass(start, results, error)) << error;

    using O = CDueRunner::Outcome;
    std::map<std::string, O> outcomes;
    for (const CDueRunner::Result& r : results)
        outcomes[r.name] = r.outcome;
    // daily-done is absent: NotDue items yield no Result.
    EXPECT_EQ(outcomes, (std::map<std::string, O>{{"broken", O::Failed},
                                                  {"daily-due", O::Started},
                                                  {"daily-start-fails", O::Failed},
                                                  {"once-due", O::Started},
                                                  {"once-long-missed", O::SkippedPastGrace}}));
    // Starts are expected in name order.
    EXPECT_EQ(started, (std::vector<std::string>{"daily-due", "daily-start-fails", "once-due"}));
    std::vector<std::string> left;
    ASSERT_TRUE(store.List(left, error)) << error;
    EXPECT_EQ(left, (std::vector<std::string>{"broken", "daily-done", "daily-due", "daily-start-fails"}));

    // A second runner in the same minute starts nothing.
    started.clear();
    results.clear();
    // Twenty seconds later, in the same minute, every stored lastCheck already covers 10:00, so
    // only broken is reported.
    ASSERT_TRUE(CDueRunner(store, now + 20).Pass(start, results, error)) << error;
    EXPECT_TRUE(started.empty());
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].name, "broken");
}

TEST_F(DueRunnerTest, RunnersThatMeetStartEachDueItemOnce)
{
    constexpr int kItems = 4;
    constexpr int kDays = 10;
    CTempDir dir;
    const CWorkItemStore store(dir.Path());
    for (int i = 0; i < kItems; ++i)
        Put(store, "item" + std::to_string(i), Task(CScheduledTask::Daily), Utc(3, 1, 10, 0));

    std::atomic<int> starts[kItems] = {};
    const auto start = [&](const std::string& name, const WorkItem&, std::string&) {
        // The name's last digit picks the counter, which works for item0 to item3.
        starts[name.back() - '0']++;
        std::this_thread::yield();
        return true;
    };
    // Each day, two runners pass over the store at once.
    for (int day = 2; day < 2 + kDays; ++day) {
        // Both threads wait here so that their Pass calls overlap.
        std::latch ready(2);
        std::atomic<int> failedPasses = 0;
        const auto runner = [&](int64_t now) {
            std::vector<CDueRunner::Result> results;
            std::string error;
            ready.arrive_and_wait();
            if (!CDueRunner(store, now).Pass(start, results, error))
                failedPasses++;
        };
        std::thread first(runner, Utc(3, day, 10, 0, 1));
        std::thread second(runner, Utc(3, day, 10, 0, 2));
        first.join();
        second.join();
        ASSERT_EQ(failedPasses, 0);
        // Day 2 brings the first run after the 1 March lastCheck, so after day d each item has d -
        // 1 starts: no run is started twice and none is missed.
        for (int i = 0; i < kItems; ++i)
            ASSERT_EQ(starts[i], day - 1) << "item" << i << " on day " << day;
    }
}

// Shows a fault: a clock that ran ahead (a wrong time at boot, corrected later by the time
// service) leaves items checked up to a moment that is still to come; the runner then
// starts none of their runs until the clock reaches that moment again, months later here,
// and nothing says so.
TEST_F(DueRunnerTest, ALastCheckAheadOfTheClockDoesNotSilenceTheItem)
{
    const WorkItem item = Item(CScheduledTask::Daily, 1, Utc(12, 1, 10, 0));
    const CDueRunner::Due due = CDueRunner::Decide(item, Utc(3, 11, 10, 0, 30));
    EXPECT_EQ(due.decision, CDueRunner::Decision::Run);
    EXPECT_EQ(due.runTime, Utc(3, 11, 10, 0));
}
