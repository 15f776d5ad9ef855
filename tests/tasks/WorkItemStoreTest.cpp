/*
 * Checks CWorkItemStore, which keeps each task as a text file named <name>.item in one folder.
 * Save refuses any name, field or trigger it cannot store and read back unchanged, leaves no file
 * when it refuses, and keeps an existing item when asked. Load and the static Read parse an item
 * all or nothing, List returns the stored names sorted, Replace rewrites one item whole, and
 * Remove deletes it. A stored item never holds the password, and a fresh item is checked up to the
 * minute before it was saved.
 */
#include "tasks/WorkItemStore.h"

#include "platform/ProfileFile.h"
#include "tasks/ScheduledTask.h"
#include "tests/support/TempDir.h"
#include "tests/tasks/TaskTriggerPrinter.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <functional>

namespace {

// A monthly task on the last Sunday of February and March, up to a last day, with an
// account and its password.
CScheduledTask MonthlyTask()
{
    CScheduledTask task;
    // Ordinal 4 is the last week, 0x6 holds February and March, and 1 << 6 is Sunday.
    task.SetSchedule(CScheduledTask::MonthlyWeekday, 4, 0x6, 1 << 6);
    task.SetStartDateTime(COleDateTime(2026, 3, 27, 10, 0, 0));
    task.SetEndDate(COleDateTime(2027, 3, 31, 0, 0, 0));
    // The space inside the path must survive storing and loading.
    task.SetProgram("/opt/clip harvest/clipharvest");
    task.SetParameters(CScheduledTask::TaskFileParameters("/home/op/tasks/Sede_(004).ini"));
    task.SetAccount("operador");
    task.SetPassword("s3cret-pw");
    task.AddFlags(CScheduledTask::kRunOnlyIfLoggedOn);
    return task;
}

std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> names;
    // directory_iterator gives no set order; the lists compared here hold at most one name.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

// A whole valid item; each refusal case below removes or alters one piece of it.
const char* const kValidText = "[WorkItem]\nProgram=/bin/clipharvest\nParameters=-file:\"/t/a.ini\"\nFlags=8384\n"
                               "LastCheck=1774605600\n[Trigger]\nType=1\nBegin=2026-03-27\nStart=10:00\nDaysInterval=3\nWeeksInterval=0\n"
                               "DaysOfTheWeek=0\nDays=0\nMonths=0\nWhichWeek=0\n";

bool ReadText(const std::string& text, WorkItem& item, std::string& error)
{
    CProfileFile profile;
    profile.Parse(text);
    // Read takes a parsed profile, so texts can be tested without files.
    return CWorkItemStore::Read(profile, item, error);
}

std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    // Replaces the first occurrence only; every from used below occurs in kValidText.
    text.replace(text.find(from), from.size(), to);
    return text;
}

} // namespace

TEST(WorkItemStoreTest, StoresAnItemWholeAndWithoutItsPassword)
{
    CTempDir dir;
    const CWorkItemStore store(dir.Path() + "/items");
    const CScheduledTask task = MonthlyTask();
    std::string error;
    const std::time_t before = std::time(nullptr);
    ASSERT_EQ(store.Save("ClipHarvest_OFICINA@operador_(005)", task, true, error), CWorkItemStore::SaveResult::Saved)
        << error;
    const std::time_t after = std::time(nullptr);

    WorkItem loaded;
    ASSERT_TRUE(store.Load("ClipHarvest_OFICINA@operador_(005)", loaded, error)) << error;
    // Checked up to the minute before the one it was stored in, so that a run in that minute
    // still comes.
    EXPECT_GE(loaded.lastCheck, WorkItem::MinuteOf(before) - 60);
    // MinuteOf rounds down to the minute; the two bounds allow for the minute changing between
    // before and after.
    EXPECT_LE(loaded.lastCheck, WorkItem::MinuteOf(after) - 60);
    WorkItem expected = CWorkItemStore::ItemOf(task);
    expected.lastCheck = loaded.lastCheck;
    // Apart from lastCheck, the stored item equals ItemOf of the task.
    EXPECT_EQ(loaded, expected);
    EXPECT_EQ(loaded.trigger.flags, TaskTrigger::kHasEndDate);
    const std::string text = ReadWholeFile(store.PathOf("ClipHarvest_OFICINA@operador_(005)"));
    EXPECT_EQ(text.find("s3cret-pw"), std::string::npos);
    // Only the item file is left behind.
    EXPECT_EQ(FilesIn(dir.Path() + "/items"), std::vector<std::string>{"ClipHarvest_OFICINA@operador_(005).item"});

    ASSERT_TRUE(store.Remove("ClipHarvest_OFICINA@operador_(005)", error)) << error;
    EXPECT_FALSE(store.Load("ClipHarvest_OFICINA@operador_(005)", loaded, error));
    // Removing an item that is gone fails.
    EXPECT_FALSE(store.Remove("ClipHarvest_OFICINA@operador_(005)", error));
}

TEST(WorkItemStoreTest, KeepsAnExistingItemOnlyWhenAsked)
{
    CTempDir dir;
    const CWorkItemStore store(dir.Path());
    CScheduledTask first = MonthlyTask();
    CScheduledTask second = MonthlyTask();
    second.SetParameters("-file:\"/home/op/tasks/other.ini\"");
    std::string error;
    ASSERT_EQ(store.Save("item", first, true, error), CWorkItemStore::SaveResult::Saved) << error;

    WorkItem loaded;
    // With true, the existing item is kept and Exists returned; with false below, it is
    // overwritten in place.
    EXPECT_EQ(store.Save("item", second, true, error), CWorkItemStore::SaveResult::Exists);
    ASSERT_TRUE(store.Load("item", loaded, error)) << error;
    EXPECT_EQ(loaded.parameters, first.Parameters());

    EXPECT_EQ(store.Save("item", second, false, error), CWorkItemStore::SaveResult::Saved) << error;
    ASSERT_TRUE(store.Load("item", loaded, error)) << error;
    EXPECT_EQ(loaded.parameters, second.Parameters());
    EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>{"item.item"});
}

TEST(WorkItemStoreTest, RefusesWhatItCannotStoreUnchanged)
{
    struct Case {
        const char* name;
        std::string itemName;
        std::function<void(CScheduledTask&)> change;
    };
    // Names must be non-empty, hold no folder and not start with a dot. Fields may not hold line
    // breaks, end in white space or pass 259 bytes, and Program may not be empty. The trigger must
    // be one that can run.
    const Case cases[] = {
        {"empty name", "", [](CScheduledTask&) {}},
        {"name with a folder", "../item", [](CScheduledTask&) {}},
        {"hidden name", ".item", [](CScheduledTask&) {}},
        {"line break in the parameters", "item", [](CScheduledTask& t) { t.SetParameters("-file:\"a\"\n[Trigger]"); }},
        {"white space at the end", "item", [](CScheduledTask& t) { t.SetProgram("/bin/clipharvest "); }},
        {"parameters past 259 bytes", "item", [](CScheduledTask& t) { t.SetParameters(std::string(260, 'p')); }},
        {"no program", "item", [](CScheduledTask& t) { t.SetProgram(""); }},
        {"day 31 of February only", "item", [](CScheduledTask& t) { t.SetSchedule(CScheduledTask::MonthlyDate, 31, 0x2, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTempDir dir;
        const CWorkItemStore store(dir.Path());
        CScheduledTask task = MonthlyTask();
        c.change(task);
        std::string error;
        EXPECT_EQ(store.Save(c.itemName, task, true, error), CWorkItemStore::SaveResult::Failed);
        EXPECT_FALSE(error.empty());
        // A refused Save writes nothing, not even a partial file.
        EXPECT_TRUE(FilesIn(dir.Path()).empty());
    }
    // The longest field that fits is kept whole.
    CTempDir dir;
    const CWorkItemStore store(dir.Path());
    CScheduledTask task = MonthlyTask();
    task.SetParameters(std::string(259, 'p'));
    std::string error;
    ASSERT_EQ(store.Save("item", task, true, error), CWorkItemStore::SaveResult::Saved) << error;
    WorkItem loaded;
    ASSERT_TRUE(store.Load("item", loaded, error)) << error;
    EXPECT_EQ(loaded.parameters, task.Parameters());
}

TEST(WorkItemStoreTest, ReadsOnlyWholeWellFormedItems)
{
    const std::string valid = kValidText;
    struct Case {
        const char* name;
        std::string text;
    };
    // lastCheck must be a whole minute: 1774605630 is 30 seconds past the valid value, which is a
    // multiple of 60. Numbers take no trailing letters or sign, DaysOfTheWeek must fit in 16 bits,
    // and dates need exactly three parts. A trigger that CTriggerSchedule would refuse is refused
    // here too.
    const Case cases[] = {
        {"no Begin", Replaced(valid, "Begin=2026-03-27\n", "")},
        {"a short date", Replaced(valid, "Begin=2026-03-27", "Begin=2026-03")},
        {"a date with more", Replaced(valid, "Begin=2026-03-27", "Begin=2026-03-27-1")},
        {"letters after a number", Replaced(valid, "DaysInterval=3", "DaysInterval=3x")},
        {"a negative number", Replaced(valid, "Months=0", "Months=-1")},
        {"a number past 16 bits", Replaced(valid, "DaysOfTheWeek=0", "DaysOfTheWeek=65536")},
        {"an unknown type", Replaced(valid, "Type=1", "Type=9")},
        {"no flags", Replaced(valid, "Flags=8384\n", "")},
        {"no last check", Replaced(valid, "LastCheck=1774605600\n", "")},
        {"a last check within a minute", Replaced(valid, "LastCheck=1774605600", "LastCheck=1774605630")},
        {"no program", Replaced(valid, "Program=/bin/clipharvest\n", "")},
        {"cut short", valid.substr(0, valid.find("Months"))},
        {"a trigger that cannot run", Replaced(valid, "DaysInterval=3", "DaysInterval=0")},
        {"a malformed last day", Replaced(valid, "Start=10:00", "Start=10:00\nEnd=2026-05")},
    };
    WorkItem item;
    std::string error;
    ASSERT_TRUE(ReadText(valid, item, error)) << error;
    EXPECT_EQ(item.trigger.type, TaskTrigger::Type::Daily);
    EXPECT_EQ(item.trigger.daysInterval, 3);
    EXPECT_EQ(item.parameters, "-file:\"/t/a.ini\"");
    EXPECT_EQ(item.lastCheck, 1774605600);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkItem read;
        // A failed Read must leave the item as it was.
        read.program = "unchanged";
        error.clear();
        EXPECT_FALSE(ReadText(c.text, read, error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(read.program, "unchanged");
    }
}

TEST(WorkItemStoreTest, ListsOnlyStoredItemsAndReplacesOneWhole)
{
    CTempDir dir;
    const CWorkItemStore store(dir.Path() + "/items");
    // List clears whatever the vector held, and a folder not yet created lists as empty.
    std::vector<std::string> names{"stale"};
    std::string error;
    ASSERT_TRUE(store.List(names, error)) << error;
    EXPECT_TRUE(names.empty());

    const CScheduledTask task = MonthlyTask();
    for (const char* name : {"b", "a", "c"})
        ASSERT_EQ(store.Save(name, task, true, error), CWorkItemStore::SaveResult::Saved) << error;
    // None of these is listed: a file with another extension, a hidden name, a part file, and a
    // folder named like an item.
    dir.Write("items/notes.txt", "not an item");
    dir.Write("items/.hidden.item", "not an item");
    dir.Write("items/a.item.Xy12ab.part", "a half-written item");
    std::filesystem::create_directory(dir.Path() + "/items/folder.item");
    ASSERT_TRUE(store.List(names, error)) << error;
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"}));

    WorkItem item;
    ASSERT_TRUE(store.Load("b", item, error)) << error;
    item.lastCheck = 1774605600;
    ASSERT_TRUE(store.Replace("b", item, error)) << error;
    WorkItem loaded;
    ASSERT_TRUE(store.Load("b", loaded, error)) << error;
    EXPECT_EQ(loaded, item);
    item.program.clear();
    // An item without a program is refused, and the stored one is kept.
    EXPECT_FALSE(store.Replace("b", item, error));
    ASSERT_TRUE(store.Load("b", loaded, error)) << error;
    EXPECT_EQ(loaded.lastCheck, 1774605600);
}
