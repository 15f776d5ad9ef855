// The runner's battery rule: how the power supply folders are read, and a due item that
// must not start on battery staying unstarted while the computer runs on it.
#include "app/core/PowerSupply.h"
#include "app/core/RunDue.h"
#include "app/core/RunRecord.h"
#include "app/core/ScheduleRegistration.h"
#include "tasks/ScheduledTask.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>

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

} // namespace
