/*
 * Tests how a schedule from the wizard becomes a stored work item through
 * CScheduleRegistration::Register. The account text is split into domain and user at its first
 * backslash, with the host name standing in when no domain is given. A registration by the user's
 * own account stores an item named after the host, the user, the destination and the number after
 * the task file's, and holds the program, the quoted task file parameter, the account and the
 * trigger. Accounts of other users or domains, and schedules that cannot run, are refused with a
 * message and leave the store empty.
 */
#include "app/core/ScheduleRegistration.h"

#include "tasks/TaskTrigger.h"
#include "tasks/WorkItemStore.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Only compared against the stored item's program; Register stores it and does not start it.
constexpr char kProgram[] = "/opt/clipharvest/bin/clipharvest";

WizardSchedule Daily(int interval)
{
    WizardSchedule schedule;
    schedule.kind = WizardSchedule::Daily;
    schedule.interval = interval;
    // The date 1899-12-30 is the zero day of OLE dates, so only the time of day carries meaning.
    // The test below expects finishDay to become the trigger's begin date.
    schedule.timeOfDay = COleDateTime(1899, 12, 30, 6, 45, 30);
    schedule.finishDay = COleDateTime(2026, 12, 13, 0, 0, 0);
    return schedule;
}

std::vector<std::string> Names(const CWorkItemStore& store)
{
    std::vector<std::string> names;
    std::string error;
    // A failed listing is recorded as a non-fatal failure and returns the names gathered so far.
    EXPECT_TRUE(store.List(names, error)) << error;
    return names;
}

} // namespace

TEST(ScheduleRegistrationTest, AccountTextSplitsAtTheFirstBackslash)
{
    struct Case {
        const char* text;
        const char* domain;
        const char* user;
    };
    // Without a backslash, the host passed in becomes the domain. Only the first backslash splits,
    // so "A\b\c" keeps "b\c" as the user. A leading backslash gives an empty domain.
    const Case cases[] = {
        {"operador", "HOST", "operador"},
        {"OFICINA\\operador", "OFICINA", "operador"},
        {"A\\b\\c", "A", "b\\c"},
        {"\\operador", "", "operador"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const AccountName name = AccountName::Parse(c.text, "HOST");
        EXPECT_EQ(name.domain, c.domain);
        EXPECT_EQ(name.user, c.user);
    }
}

TEST(ScheduleRegistrationTest, StoresTheUsersItemNumberedAfterTheTaskFile)
{
    CTempDir dir;
    const CWorkItemStore store(dir.Path() + "/items");
    const std::string host = CScheduleRegistration::HostName();
    const std::string user = CScheduleRegistration::UserName();
    const std::string taskFile = dir.Path() + "/Sede_(004).ini";

    // The task file is numbered (004), so the first item is numbered (005). The slash of the
    // destination "Sede/Norte" becomes an underscore in the name.
    const auto first = CScheduleRegistration::Register(store, Daily(3), kProgram, taskFile, "Sede/Norte", user);
    ASSERT_EQ(first.status, CScheduleRegistration::Status::Registered) << first.error;
    EXPECT_EQ(first.name, "ClipHarvest_" + host + "@" + user + "(Sede_Norte)_(005)");
    // The same account typed with this host's name, in another letter case, is the user's own.
    std::string upperHost = host;
    for (char& c : upperHost)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const auto second =
        CScheduleRegistration::Register(store, Daily(3), kProgram, taskFile, "Sede/Norte", upperHost + "\\" + user);
    ASSERT_EQ(second.status, CScheduleRegistration::Status::Registered) << second.error;
    // (005) is now taken, so the next free number, (006), is used.
    EXPECT_EQ(second.name, "ClipHarvest_" + host + "@" + user + "(Sede_Norte)_(006)");

    WorkItem item;
    std::string error;
    ASSERT_TRUE(store.Load(first.name, item, error)) << error;
    EXPECT_EQ(item.program, kProgram);
    // The task file path is stored in double quotes after -file:.
    EXPECT_EQ(item.parameters, "-file:\"" + taskFile + "\"");
    EXPECT_EQ(item.account, host + "\\" + user);
    EXPECT_EQ(item.trigger.type, TaskTrigger::Type::Daily);
    EXPECT_EQ(item.trigger.daysInterval, 3);
    EXPECT_EQ(item.trigger.beginYear, 2026);
    EXPECT_EQ(item.trigger.beginMonth, 12);
    EXPECT_EQ(item.trigger.beginDay, 13);
    EXPECT_EQ(item.trigger.startHour, 6);
    EXPECT_EQ(item.trigger.startMinute, 45);
}

TEST(ScheduleRegistrationTest, RefusesOtherAccountsAndUnusableSchedulesStoringNothing)
{
    CTempDir dir;
    // The store is the temporary folder itself, so an empty listing shows that no case wrote an
    // item anywhere in it.
    const CWorkItemStore store(dir.Path());
    const std::string user = CScheduleRegistration::UserName();

    WizardSchedule februaryThirty;
    februaryThirty.kind = WizardSchedule::Monthly;
    februaryThirty.dayOfMonth = 30;
    // Bit 1 alone, the month the case name calls February, has no day 30.
    februaryThirty.months = 1 << 1;
    februaryThirty.timeOfDay = COleDateTime(1899, 12, 30, 8, 0, 0);
    februaryThirty.finishDay = COleDateTime(2026, 12, 13, 0, 0, 0);

    struct Case {
        const char* what;
        WizardSchedule schedule;
        std::string account;
        CScheduleRegistration::Status status;
    };
    // Other accounts are refused with AccountError, while schedules that cannot run give Failed.
    // "At once" is a default WizardSchedule, which is not registered as a stored item.
    const Case cases[] = {
        {"another user", Daily(1), "someone-else-" + user, CScheduleRegistration::Status::AccountError},
        {"another domain", Daily(1), "ELSEWHERE-" + CScheduleRegistration::HostName() + "\\" + user,
         CScheduleRegistration::Status::AccountError},
        {"a day no chosen month has", februaryThirty, user, CScheduleRegistration::Status::Failed},
        {"every 0 days", Daily(0), user, CScheduleRegistration::Status::Failed},
        {"at once", WizardSchedule{}, user, CScheduleRegistration::Status::Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto outcome = CScheduleRegistration::Register(store, c.schedule, kProgram,
                                                             dir.Path() + "/Download_(000).ini", "", c.account);
        EXPECT_EQ(outcome.status, c.status);
        // Every refusal carries a message.
        EXPECT_FALSE(outcome.error.empty());
        // Checked after each case, so no refused registration leaves a partial item behind.
        EXPECT_TRUE(Names(store).empty());
    }
}
