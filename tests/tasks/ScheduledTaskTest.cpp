/*
 * Checks how CScheduledTask turns its kind, its three rule values and its start and end dates into
 * a TaskTrigger, and how ForWizard builds a whole task from the wizard's choices. Each encoding
 * case starts a fresh task at 2026-03-27 10:15:45 and applies its setter. It then compares the
 * trigger whole against Begun(type) with that case's fields changed, so any field set that the
 * case does not name fails the test. The printer header makes such a mismatch readable.
 */
#include "tasks/ScheduledTask.h"

#include "tests/tasks/TaskTriggerPrinter.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Bits as the task's rule values take them: weekdays run from Monday at bit 0 to Sunday at bit 6,
// and months start with January at bit 0.
constexpr int kMonday = 1 << 0;
constexpr int kSaturday = 1 << 5;
constexpr int kSunday = 1 << 6;
constexpr int kFebruary = 1 << 1;

// A trigger beginning on 2026-03-27 at 10:15 with nothing else set.
TaskTrigger Begun(TaskTrigger::Type type)
{
    // Has no seconds field, so the 45 seconds the cases start with must vanish.
    TaskTrigger t;
    t.type = type;
    t.beginYear = 2026;
    t.beginMonth = 3;
    t.beginDay = 27;
    t.startHour = 10;
    t.startMinute = 15;
    return t;
}

} // namespace

TEST(ScheduledTaskTest, EncodesEachKindAsItsTrigger)
{
    struct Case {
        const char* name;
        std::function<void(CScheduledTask&)> set;
        std::function<void(TaskTrigger&)> expect; // changes to Begun(type)
        TaskTrigger::Type type;
    };
    // Values out of range are dropped, not clipped: day 32 leaves days at 0, and an interval of
    // 65539 leaves daysInterval at 0 rather than at its low 16 bits, 3.
    const Case cases[] = {
        {"once: no rule data, seconds dropped", [](CScheduledTask& s) { s.SetSchedule(CScheduledTask::Once, 1, -1, 0); },
         [](TaskTrigger&) {}, TaskTrigger::Type::Once},
        {"daily every 3 days", [](CScheduledTask& s) { s.SetSchedule(CScheduledTask::Daily, 3, 0, 0); },
         [](TaskTrigger& t) { t.daysInterval = 3; }, TaskTrigger::Type::Daily},
        {"weekly every 2 weeks on Monday and Sunday",
         [](CScheduledTask& s) { s.SetSchedule(CScheduledTask::Weekly, 2, 0, kMonday | kSunday); },
         [](TaskTrigger& t) {
             t.weeksInterval = 2;
             t.daysOfTheWeek = TaskTrigger::kMonday | TaskTrigger::kSunday;
         },
         TaskTrigger::Type::Weekly},
        {"weekly on Saturday",
         [](CScheduledTask& s) { s.SetSchedule(CScheduledTask::Weekly, 1, 0, kSaturday); },
         [](TaskTrigger& t) {
             t.weeksInterval = 1;
             t.daysOfTheWeek = TaskTrigger::kSaturday;
         },
         TaskTrigger::Type::Weekly},
        {"weekly on every day", [](CScheduledTask& s) { s.SetSchedule(CScheduledTask::Weekly, 60, 0, 127); },
         [](TaskTrigger& t) {
             // 127 holds bits 0 to 6, all seven days; the 60 is copied as given.
             t.weeksInterval = 60;
             t.daysOfTheWeek = TaskTrigger::kAllWeekdays;
         },
         TaskTrigger::Type::Weekly},
        {"day 31 of February only", [](CScheduledTask& s) { s.SetSchedule(CScheduledTask::MonthlyDate, 31, kFebruary, 0); },
         [](TaskTrigger& t) {
             // Day 31 becomes bit 30 of days, and the February mask passes through as 2; the
             // encoding stores this although no February has that day.
             t.days = 1u << 30;
             t.months = 2;
         },
         TaskTrigger::Type::MonthlyDate},
        {"day 1 of every month", [](CScheduledTask& s) { s.SetSchedule(CScheduledTask::MonthlyDate, 1, 0xFFF, 0); },
         [](TaskTrigger& t) {
             t.days = 1;
             t.months = TaskTrigger::kAllMonths;
         },
         TaskTrigger::Type::MonthlyDate},
        {"fifth ordinal is the last week",
         [](CScheduledTask& s) { s.SetSchedule(CScheduledTask::MonthlyWeekday, 4, kFebruary, kMonday); },
         [](TaskTrigger& t) {
             // Task ordinal 4, counting from 0, maps to kLastWeek; the next case's ordinal 0 maps
             // to week 1.
             t.whichWeek = TaskTrigger::kLastWeek;
             t.daysOfTheWeek = TaskTrigger::kMonday;
             t.months = 2;
         },
         TaskTrigger::Type::MonthlyWeekday},
        {"first ordinal, Sunday", [](CScheduledTask& s) { s.SetSchedule(CScheduledTask::MonthlyWeekday, 0, 1, kSunday); },
         [](TaskTrigger& t) {
             t.whichWeek = 1;
             t.daysOfTheWeek = TaskTrigger::kSunday;
             t.months = 1;
         },
         TaskTrigger::Type::MonthlyWeekday},
        {"a last day sets the end", [](CScheduledTask& s) {
             s.SetSchedule(CScheduledTask::Daily, 1, 0, 0);
             s.SetEndDate(COleDateTime(2026, 5, 3, 23, 59, 0));
         },
         [](TaskTrigger& t) {
             t.daysInterval = 1;
             // Only the day of the end is kept; its 23:59 is dropped.
             t.flags = TaskTrigger::kHasEndDate;
             t.endYear = 2026;
             t.endMonth = 5;
             t.endDay = 3;
         },
         TaskTrigger::Type::Daily},
        {"an invalid last day is no end", [](CScheduledTask& s) {
             s.SetSchedule(CScheduledTask::Daily, 1, 0, 0);
             s.SetEndDate(COleDateTime(2026, 5, 3, 0, 0, 0));
             // An invalid date clears the end set just before, flag included.
             s.SetEndDate(COleDateTime::Invalid());
         },
         [](TaskTrigger& t) { t.daysInterval = 1; }, TaskTrigger::Type::Daily},
        {"an invalid start leaves the start", [](CScheduledTask& s) {
             s.SetSchedule(CScheduledTask::Once, 1, -1, 0);
             // The trigger keeps the 10:15 start that was set before each case.
             s.SetStartDateTime(COleDateTime::Invalid());
         },
         [](TaskTrigger&) {}, TaskTrigger::Type::Once},
        {"a day of the month out of range is no day",
         [](CScheduledTask& s) { s.SetSchedule(CScheduledTask::MonthlyDate, 32, 1, 0); },
         [](TaskTrigger& t) { t.months = 1; }, TaskTrigger::Type::MonthlyDate},
        {"an interval past 16 bits is no interval",
         [](CScheduledTask& s) { s.SetSchedule(CScheduledTask::Daily, 65536 + 3, 0, 0); },
         [](TaskTrigger&) {}, TaskTrigger::Type::Daily},
        {"an unknown kind", [](CScheduledTask& s) { s.SetSchedule(6, 1, 1, 1); }, [](TaskTrigger&) {},
         TaskTrigger::Type::Unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CScheduledTask task;
        task.SetStartDateTime(COleDateTime(2026, 3, 27, 10, 15, 45));
        c.set(task);
        TaskTrigger expected = Begun(c.type);
        c.expect(expected);
        EXPECT_EQ(task.Trigger(), expected);
    }
}

TEST(ScheduledTaskTest, WizardSchedulesStartOnTheirDayAndRunTheTaskFile)
{
    WizardSchedule chosen;
    // 1899-12-30 is day zero of OLE dates; only the time of day is read.
    chosen.timeOfDay = COleDateTime(1899, 12, 30, 10, 0, 0);
    chosen.onceDate = COleDateTime(2026, 4, 1, 0, 0, 0);
    // Every kind except once begins on this day, 27 March.
    chosen.finishDay = COleDateTime(2026, 3, 27, 0, 0, 0);
    chosen.interval = 3;
    chosen.weekdays = kMonday;
    chosen.months = kFebruary;
    chosen.dayOfMonth = 28;
    chosen.weekOrdinal = 4;
    // Weekday 6 stands beside weekdays = kMonday to show which of the two the monthly-by-weekday
    // kind uses.
    chosen.weekday = 6;

    struct Case {
        WizardSchedule::Kind kind;
        bool byWeekday;
        int expectedKind;
        int expectedDay; // of the first run: 1 April for once, else 27 March
        uint32_t extraFlags;
    };
    const Case cases[] = {
        {WizardSchedule::Once, false, CScheduledTask::Once, 1, CScheduledTask::kDeleteWhenDone},
        {WizardSchedule::Daily, false, CScheduledTask::Daily, 27, 0},
        {WizardSchedule::Weekly, false, CScheduledTask::Weekly, 27, 0},
        {WizardSchedule::Monthly, false, CScheduledTask::MonthlyDate, 27, 0},
        {WizardSchedule::Monthly, true, CScheduledTask::MonthlyWeekday, 27, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expectedKind);
        chosen.kind = c.kind;
        chosen.monthlyByWeekday = c.byWeekday;
        const auto task = CScheduledTask::ForWizard(chosen, "/opt/clipharvest/bin/clipharvest", "/home/op/tasks/Sede_(004).ini");
        ASSERT_TRUE(task.has_value());
        EXPECT_EQ(task->Kind(), c.expectedKind);
        const TaskTrigger trigger = task->Trigger();
        EXPECT_EQ(trigger.beginYear, 2026);
        // expectedDay 1 marks the once case, the only one that begins in April.
        EXPECT_EQ(trigger.beginMonth, c.expectedDay == 1 ? 4 : 3);
        EXPECT_EQ(trigger.beginDay, c.expectedDay);
        EXPECT_EQ(trigger.startHour, 10);
        EXPECT_EQ(trigger.startMinute, 0);
        EXPECT_EQ(task->Program(), "/opt/clipharvest/bin/clipharvest");
        EXPECT_EQ(task->Parameters(), "-file:\"/home/op/tasks/Sede_(004).ini\"");
        // Each wizard task in the loop carries the same base bits; only the once kind adds
        // kDeleteWhenDone.
        EXPECT_EQ(task->Flags(), 192u | 0x2000u | c.extraFlags);
    }
    // chosen still holds the loop's last case, monthly by weekday.
    const auto monthlyWeekday = CScheduledTask::ForWizard(chosen, "p", "f");
    ASSERT_TRUE(monthlyWeekday.has_value());
    // weekOrdinal passes straight to Param1, and the month mask to Param2.
    EXPECT_EQ(monthlyWeekday->Param1(), 4);
    EXPECT_EQ(monthlyWeekday->Param2(), kFebruary);
    EXPECT_EQ(monthlyWeekday->Param3(), kSunday); // only the chosen weekday's bit

    chosen.kind = WizardSchedule::Immediate;
    // An immediate choice yields no scheduled task.
    EXPECT_FALSE(CScheduledTask::ForWizard(chosen, "p", "f").has_value());
}
