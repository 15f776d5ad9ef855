/*
 * Checks how CWorkItemName names stored items. Base joins two account parts and an optional center
 * name, and TaskFileNumber reads the number from a task file's name. Register saves a task in a
 * CWorkItemStore under Base_(NNN), taking the first free number from the task file's number plus
 * one, or from 0 when the task file has none.
 */
#include "tasks/WorkItemName.h"

#include "tasks/ScheduledTask.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

CScheduledTask DailyTask(const std::string& taskFile)
{
    CScheduledTask task;
    task.SetSchedule(CScheduledTask::Daily, 1, 0, 0);
    task.SetStartDateTime(COleDateTime(2026, 3, 27, 10, 0, 0));
    task.SetProgram("/opt/clipharvest/clipharvest");
    task.SetParameters(CScheduledTask::TaskFileParameters(taskFile));
    return task;
}

} // namespace

TEST(WorkItemNameTest, BaseNamesTheAccountAndAValidCenterName)
{
    EXPECT_EQ(CWorkItemName::Base("OFICINA", "OPERADOR", ""), "ClipHarvest_OFICINA@OPERADOR");
    EXPECT_EQ(CWorkItemName::Base("OFICINA", "OPERADOR", "Sede: a/b\\c?\"*<>|"),
              "ClipHarvest_OFICINA@OPERADOR(Sede_ a_b_c______)");
}

TEST(WorkItemNameTest, ReadsTheTaskFileNumber)
{
    struct Case {
        const char* path;
        std::optional<int> number;
    };
    // Only a final _(digits).ini in the file name counts: one to five digits, no sign, a lowercase
    // extension, and the last group when there are two; a match inside a folder name is ignored.
    const Case cases[] = {
        {"/home/op/ws/Download_(004).ini", 4},
        {"C:\\ws\\Sede_(012).ini", 12},
        {"Download_(99999).ini", 99999},
        {"/ws/Sede_(1)_(007).ini", 7},
        {"/ws_(003).ini/Download.ini", std::nullopt},
        {"Download_().ini", std::nullopt},
        {"Download_(+12).ini", std::nullopt},
        {"Download_(100000).ini", std::nullopt},
        {"Download_(004).ini.bak", std::nullopt},
        {"Download_(004).INI", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(CWorkItemName::TaskFileNumber(c.path), c.number);
    }
}

TEST(WorkItemNameTest, RegistersUnderTheFirstFreeNumberAfterTheTaskFiles)
{
    CTempDir dir;
    const CWorkItemStore store(dir.Path());
    const std::string base = CWorkItemName::Base("OFICINA", "OPERADOR", "");
    const CScheduledTask task = DailyTask("/ws/Download_(004).ini");
    std::string name;
    std::string error;
    // The task file's 004 makes 005 the first candidate.
    ASSERT_EQ(CWorkItemName::Register(store, task, base, "/ws/Download_(004).ini", name, error),
              CWorkItemStore::SaveResult::Saved)
        << error;
    EXPECT_EQ(name, "ClipHarvest_OFICINA@OPERADOR_(005)");

    // Taken names are skipped and left as they were.
    ASSERT_EQ(store.Save("ClipHarvest_OFICINA@OPERADOR_(006)", DailyTask("/ws/other.ini"), true, error),
              CWorkItemStore::SaveResult::Saved)
        << error;
    // 006 already exists, so the number moves on to 007, and the stored 006 keeps its own
    // parameters.
    ASSERT_EQ(CWorkItemName::Register(store, task, base, "/ws/Download_(004).ini", name, error),
              CWorkItemStore::SaveResult::Saved)
        << error;
    EXPECT_EQ(name, "ClipHarvest_OFICINA@OPERADOR_(007)");
    WorkItem kept;
    ASSERT_TRUE(store.Load("ClipHarvest_OFICINA@OPERADOR_(006)", kept, error)) << error;
    EXPECT_EQ(kept.parameters, "-file:\"/ws/other.ini\"");

    // A task file without a number counts from 0.
    ASSERT_EQ(CWorkItemName::Register(store, task, base, "/ws/mine.ini", name, error),
              CWorkItemStore::SaveResult::Saved)
        << error;
    EXPECT_EQ(name, "ClipHarvest_OFICINA@OPERADOR_(000)");
}
