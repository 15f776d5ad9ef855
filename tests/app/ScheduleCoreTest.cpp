// The runner's battery rule: how the power supply folders are read, and a due item that
// must not start on battery staying unstarted while the computer runs on it.
#include "app/core/PowerSupply.h"
#include "app/core/RunDue.h"
#include "app/core/RunRecord.h"
#include "app/core/ScheduleListing.h"
#include "app/core/ScheduleRegistration.h"
#include "tasks/ScheduledTask.h"
#include "tasks/TriggerSchedule.h"
#include "tasks/WorkItemName.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/ScopedTimeZone.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <semaphore.h>
#include <sys/mman.h>
#include <thread>

namespace fs = std::filesystem;

namespace {

// A supply folder as the kernel shows it: its type and the attributes given.
struct Supply {
    const char* name;
    const char* type;
    const char* attribute; // "status" or "online"
    const char* value;
};

void MakeSupplies(const std::string& root, std::initializer_list<Supply> supplies)
{
    for (const Supply& supply : supplies) {
        const std::string folder = root + "/" + supply.name;
        fs::create_directories(folder);
        std::ofstream(folder + "/type") << supply.type << "\n";
        std::ofstream(folder + "/" + supply.attribute) << supply.value << "\n";
    }
}

TEST(PowerSupplyTest, OnBatteryOnlyWhenABatteryDischargesAndNoMainsIsOnline)
{
    const Supply discharging{"BAT0", "Battery", "status", "Discharging"};
    const Supply charging{"BAT0", "Battery", "status", "Charging"};
    const Supply mainsOn{"AC", "Mains", "online", "1"};
    const Supply mainsOff{"AC", "Mains", "online", "0"};
    const Supply usb{"usb0", "USB", "online", "0"};
    struct Case {
        const char* what;
        std::initializer_list<Supply> supplies;
        bool onBattery;
    };
    const Case cases[] = {
        {"battery alone, discharging", {discharging}, true},
        {"mains unplugged", {discharging, mainsOff, usb}, true},
        {"mains plugged in", {discharging, mainsOn}, false},
        {"battery charging", {charging, mainsOff}, false},
        {"no battery", {mainsOn, usb}, false},
        {"no supply at all", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CTempDir dir;
        MakeSupplies(dir.Path(), c.supplies);
        EXPECT_EQ(CPowerSupply(dir.Path()).OnBattery(), c.onBattery);
    }
    EXPECT_FALSE(CPowerSupply("/nonexistent/power_supply").OnBattery());
}

// Shows a fault: the kernel lists the batteries of wireless mice, keyboards and game pads
// too (scope "Device"). A desktop with no mains supply folder and such a battery counts as
// running on battery, so items that must not start on battery (the default) never start.
TEST(PowerSupplyTest, APeripheralsBatteryIsNotTheComputersBattery)
{
    CTempDir dir;
    MakeSupplies(dir.Path(), {{"hidpp_battery_0", "Battery", "status", "Discharging"}});
    std::ofstream(dir.File("hidpp_battery_0/scope")) << "Device\n";
    EXPECT_FALSE(CPowerSupply(dir.Path()).OnBattery());
}

TEST(RunDueTest, AnItemThatMustNotStartOnBatteryWaitsForMains)
{
    CTempDir dir;
    const std::string power = dir.File("power"), runs = dir.File("runs");
    MakeSupplies(power, {{"BAT0", "Battery", "status", "Discharging"}});
    const CWorkItemStore store(dir.File("items"));
    fs::create_directories(store.Folder());

    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    CScheduledTask task; // flags: not on battery
    task.SetSchedule(CScheduledTask::Daily, 1, 0, 0);
    task.SetStartDateTime(COleDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, 0));
    task.SetProgram("/bin/true");
    task.SetParameters(CScheduledTask::TaskFileParameters(dir.Write("task.ini", "[INTERVAL]\n")));
    task.SetAccount(CScheduleRegistration::HostName() + "\\" + CScheduleRegistration::UserName());
    WorkItem item = CWorkItemStore::ItemOf(task);
    item.lastCheck = WorkItem::MinuteOf(now) - 60;
    std::string error;
    ASSERT_TRUE(store.Replace("laptop", item, error)) << error;

    const std::string logPath = dir.File("run-due.log");
    FILE* log = std::fopen(logPath.c_str(), "w");
    ASSERT_NE(log, nullptr);
    const int status = CRunDue({store.Folder(), runs, power}, now, log).Run();
    std::fclose(log);
    EXPECT_EQ(status, 0);
    EXPECT_NE(ReadWholeFile(logPath).find("failed laptop"), std::string::npos) << ReadWholeFile(logPath);
    EXPECT_NE(ReadWholeFile(logPath).find("on battery"), std::string::npos) << ReadWholeFile(logPath);

    CRunRecord record;
    ASSERT_TRUE(record.Load(CRunRecord::PathOf(runs, "laptop"), error)) << error;
    EXPECT_EQ(record.state, CRunRecord::State::NotStarted);
    EXPECT_EQ(record.Words(), "not started: the computer runs on battery");
    EXPECT_FALSE(fs::exists(CRunRecord::LogPathOf(runs, "laptop", now))) << "no run, so no run log";
}

// A single-instance channel of the test's own for the runner's probe of a running
// instance, removed at the end (the probe creates the channel's objects).
class ScopedChannel {
public:
    ScopedChannel()
        : m_suffix("-schedule-core-" + std::to_string(::getpid()))
    {
        ::setenv("CLIPHARVEST_CHANNEL", m_suffix.c_str(), 1);
    }
    ~ScopedChannel()
    {
        ::unsetenv("CLIPHARVEST_CHANNEL");
        ::shm_unlink(("/DownloaderExecute" + m_suffix).c_str());
        for (const char* name : {"/DownloaderRequest", "/DownloaderReady", "/DownloaderSender"})
            ::sem_unlink((name + m_suffix).c_str());
    }
    ScopedChannel(const ScopedChannel&) = delete;
    ScopedChannel& operator=(const ScopedChannel&) = delete;

private:
    std::string m_suffix;
};

// An own-account daily item of /bin/true at 10:00 local from 2030-01-01 (or once on that
// day), not checked since the minute before its first run.
WorkItem DueItem(CScheduledTask::TriggerKind kind, const std::string& taskFile, int64_t& runTime,
                 const std::string& program = "/bin/true")
{
    CScheduledTask task;
    task.SetSchedule(kind, 1, 0, 0);
    task.SetStartDateTime(COleDateTime(2030, 1, 1, 10, 0, 0));
    task.SetProgram(program);
    task.SetParameters(CScheduledTask::TaskFileParameters(taskFile));
    task.SetAccount(CScheduleRegistration::HostName() + "\\" + CScheduleRegistration::UserName());
    WorkItem item = CWorkItemStore::ItemOf(task);
    runTime = *CTriggerSchedule(item.trigger).NextRunAfter(0);
    item.lastCheck = runTime - 60;
    return item;
}

// Shows a fault: a run whose log cannot be opened never starts, yet its record is left
// saying "running" for good, so --schedules shows a run in progress (with a log that does
// not exist) instead of a run that did not start.
TEST(RunDueTest, ARunWhoseLogCannotBeOpenedIsNotRecordedAsRunning)
{
    const CScopedTimeZone zone("UTC0");
    const ScopedChannel channel;
    CTempDir dir;
    const std::string runs = dir.File("runs");
    const CWorkItemStore store(dir.File("items"));
    int64_t runTime = 0;
    const WorkItem item = DueItem(CScheduledTask::Daily, dir.Write("task.ini", "[INTERVAL]\n"), runTime);
    std::string error;
    ASSERT_TRUE(store.Replace("daily", item, error)) << error;
    const int64_t now = runTime + 30;
    // Something in the way of the log (a full disk or a folder at its name does the same).
    fs::create_directories(CRunRecord::LogPathOf(runs, "daily", now));

    const std::string logPath = dir.File("run-due.log");
    FILE* log = std::fopen(logPath.c_str(), "w");
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(CRunDue({store.Folder(), runs, dir.File("no-power")}, now, log).Run(), 0);
    std::fclose(log);
    EXPECT_NE(ReadWholeFile(logPath).find("failed daily"), std::string::npos) << ReadWholeFile(logPath);

    CRunRecord record;
    ASSERT_TRUE(record.Load(CRunRecord::PathOf(runs, "daily"), error)) << error;
    EXPECT_EQ(record.state, CRunRecord::State::NotStarted) << record.Words();
}

// Shows a fault: a one-time item is deleted when it starts but its run record stays, and
// the next item stored under the freed name (the wizard and --schedule reuse the first
// free number) is listed with that run as its own last run although it never ran.
TEST(RunDueTest, ANewItemUnderAFreedNameShowsNoRunOfItsOwn)
{
    const CScopedTimeZone zone("UTC0");
    const ScopedChannel channel;
    CTempDir dir;
    const CScopedEnvironment state("XDG_STATE_HOME", dir.File("state"));
    const std::string runs = CRunRecord::Folder();
    const CWorkItemStore store(dir.File("items"));
    const std::string taskFile = dir.Write("task.ini", "[INTERVAL]\n");
    const std::string name = CWorkItemName::Numbered(
        CWorkItemName::Base(CScheduleRegistration::HostName(), CScheduleRegistration::UserName(), ""), 0);
    // The run goes on until the test lets it end (bounded), so that its end comes after the
    // name was given again.
    const std::string go = dir.File("go");
    const std::string ended = dir.File("ended");
    const std::string program = dir.Write("run.sh", "#!/bin/sh\ni=0\nwhile [ ! -e '" + go +
                                                        "' ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done\n"
                                                        ": > '" + ended + "'\n");
    fs::permissions(program, fs::perms::owner_all);
    int64_t runTime = 0;
    std::string error;
    ASSERT_TRUE(store.Replace(name, DueItem(CScheduledTask::Once, taskFile, runTime, program), error)) << error;
    FILE* log = std::tmpfile();
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(CRunDue({store.Folder(), runs, dir.File("no-power")}, runTime + 30, log).Run(), 0);
    std::fclose(log);
    ASSERT_FALSE(fs::exists(store.PathOf(name))) << "the one-time item is gone once started";

    // The same task file scheduled again, daily from a later day.
    WizardSchedule schedule;
    schedule.kind = WizardSchedule::Daily;
    schedule.timeOfDay = COleDateTime(1899, 12, 30, 8, 0, 0);
    schedule.finishDay = COleDateTime(2031, 1, 1, 0, 0, 0);
    const CScheduleRegistration::Outcome again = CScheduleRegistration::Register(
        store, schedule, "/bin/true", taskFile, "", CScheduleRegistration::UserName());
    ASSERT_EQ(again.status, CScheduleRegistration::Status::Registered) << again.error;
    ASSERT_EQ(again.name, name) << "the freed name is used again";
    // The old run ends now; its watcher must not bring the old record back.
    dir.Write("go", "");
    for (int i = 0; i < 200 && !fs::exists(ended); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(fs::exists(ended)) << "the old run did not end";
    const std::string record = CRunRecord::PathOf(runs, name);
    for (int i = 0; i < 40 && !fs::exists(record); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(fs::exists(record)) << "the ended run wrote its record for the new item";

    char* text = nullptr;
    size_t size = 0;
    FILE* out = ::open_memstream(&text, &size);
    ASSERT_NE(out, nullptr);
    ASSERT_TRUE(CScheduleListing(store, runs, runTime + 120).Print(out, CScheduleListing::Form::Json, error)) << error;
    std::fclose(out);
    const std::string listed(text, size);
    std::free(text);
    EXPECT_NE(listed.find("\"lastRun\":null"), std::string::npos) << listed;
    EXPECT_NE(listed.find("\"lastResult\":null"), std::string::npos) << listed;
}

} // namespace
