/*
 * Checks CTriggerSchedule, which validates a TaskTrigger when it is built and reports through
 * Problem() what stops the trigger from running. Its NextRunAfter gives the first run strictly
 * after a moment, counted in local time, or nothing. All tests run under a POSIX zone rule with
 * summer time, so each expected run is checked both as UTC seconds and as local text with its
 * offset. The first test chains each run into the next call. The second pairs each refused trigger
 * with its problem and expects no run from it, while each accepted trigger needs a run after 1
 * January 2026.
 */
#include "tasks/TriggerSchedule.h"

#include "platform/OleDate.h"
#include "tests/support/ScopedTimeZone.h"
#include "tests/tasks/TaskTriggerPrinter.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// Central European time with its changes on the last Sundays of March (02:00 to 03:00) and
// October (03:00 back to 02:00), written as a rule so that no zone database is needed.
constexpr const char* kMadrid = "CET-1CEST,M3.5.0,M10.5.0/3";

// Every test runs in that zone.
class TriggerScheduleTest : public ::testing::Test {
protected:
    // Set for each test, since the expected runs depend on this zone's two clock changes.
    CScopedTimeZone m_zone{kMadrid};
};

std::time_t Utc(int year, int month, int day, int hour, int minute)
{
    // UTC seconds as time_t counts them, unaffected by the zone set above.
    return DaysFromCivil(year, month, day) * 86400L + hour * 3600 + minute * 60;
}

// A moment as the local clock shows it, with its offset: "2026-03-29 10:00 +0200".
std::string LocalText(std::time_t moment)
{
    std::tm local{};
    // Stays empty unless localtime_r succeeds, so a failed conversion prints nothing rather than
    // leftover bytes.
    char text[64] = "";
    if (localtime_r(&moment, &local))
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M %z", &local);
    return text;
}

TaskTrigger Trigger(TaskTrigger::Type type, int year, int month, int day, int hour, int minute)
{
    TaskTrigger t;
    t.type = type;
    // Narrowed without checks, so out-of-range values such as hour 24, minute 60 or a zero date
    // reach the validation tests unchanged.
    t.beginYear = static_cast<uint16_t>(year);
    t.beginMonth = static_cast<uint16_t>(month);
    t.beginDay = static_cast<uint16_t>(day);
    t.startHour = static_cast<uint16_t>(hour);
    t.startMinute = static_cast<uint16_t>(minute);
    return t;
}

TaskTrigger Daily(int every, int year, int month, int day, int hour, int minute)
{
    TaskTrigger t = Trigger(TaskTrigger::Type::Daily, year, month, day, hour, minute);
    t.daysInterval = static_cast<uint16_t>(every);
    return t;
}

TaskTrigger EndingOn(TaskTrigger t, int year, int month, int day)
{
    t.flags |= TaskTrigger::kHasEndDate;
    t.endYear = static_cast<uint16_t>(year);
    t.endMonth = static_cast<uint16_t>(month);
    t.endDay = static_cast<uint16_t>(day);
    return t;
}

TaskTrigger Weekly(int every, uint16_t weekdays, int year, int month, int day, int hour, int minute)
{
    TaskTrigger t = Trigger(TaskTrigger::Type::Weekly, year, month, day, hour, minute);
    t.weeksInterval = static_cast<uint16_t>(every);
    t.daysOfTheWeek = weekdays;
    return t;
}

TaskTrigger MonthlyDate(uint32_t days, uint16_t months)
{
    // Begins on 1 January 2026 at 10:00, so each chosen month from then on counts.
    TaskTrigger t = Trigger(TaskTrigger::Type::MonthlyDate, 2026, 1, 1, 10, 0);
    t.days = days;
    t.months = months;
    return t;
}

TaskTrigger MonthlyWeekday(uint16_t whichWeek, uint16_t weekdays, uint16_t months)
{
    TaskTrigger t = Trigger(TaskTrigger::Type::MonthlyWeekday, 2026, 1, 1, 10, 0);
    t.whichWeek = whichWeek;
    t.daysOfTheWeek = weekdays;
    t.months = months;
    return t;
}

constexpr uint16_t kFebruary = 1 << 1;
constexpr uint16_t kMarch = 1 << 2;
constexpr uint16_t kApril = 1 << 3;
constexpr uint16_t kJune = 1 << 5;
constexpr uint16_t kSeptember = 1 << 8;
constexpr uint16_t kNovember = 1 << 10;

uint32_t Day(int day)
{
    // Day d is bit d - 1, so Day(31) is 1 << 30.
    return uint32_t{1} << (day - 1);
}

} // namespace

TEST_F(TriggerScheduleTest, NextRunsInLocalTimeAcrossClockChanges)
{
    struct Run {
        std::time_t utc;
        const char* local;
    };
    struct Case {
        const char* name;
        TaskTrigger trigger;
        std::time_t after;
        std::vector<Run> runs; // each strictly after the one before; then none when last
        bool noneAfter;
    };
    // On 28 March, 10:00 local is 09:00 UTC at +0100; on 29 March it is 08:00 UTC at +0200, 23
    // hours later. On 29 March the clock skips from 02:00 to 03:00, so the 02:30 run comes at
    // 03:00 +0200, which is 01:00 UTC. On 25 October 02:30 comes twice; only the first, at +0200
    // (00:30 UTC), runs, and the next day's 02:30 is at +0100, 01:30 UTC.
    const Case cases[] = {
        {"daily 10:00 over the spring change: 23 hours on", Daily(1, 2026, 3, 1, 10, 0), Utc(2026, 3, 28, 9, 0),
         {{Utc(2026, 3, 29, 8, 0), "2026-03-29 10:00 +0200"}}, false},
        {"daily 02:30, skipped in spring: the first minute after the change", Daily(1, 2026, 3, 1, 2, 30),
         Utc(2026, 3, 28, 1, 30),
         {{Utc(2026, 3, 29, 1, 0), "2026-03-29 03:00 +0200"}, {Utc(2026, 3, 30, 0, 30), "2026-03-30 02:30 +0200"}},
         false},
        {"daily 02:30, met twice in autumn: the first time only", Daily(1, 2026, 10, 1, 2, 30),
         Utc(2026, 10, 24, 0, 30),
         {{Utc(2026, 10, 25, 0, 30), "2026-10-25 02:30 +0200"}, {Utc(2026, 10, 26, 1, 30), "2026-10-26 02:30 +0100"}},
         false},
        {"every 3 days counted from the first day", Daily(3, 2026, 3, 27, 10, 0), Utc(2026, 3, 27, 9, 0),
         {{Utc(2026, 3, 30, 8, 0), "2026-03-30 10:00 +0200"}, {Utc(2026, 4, 2, 8, 0), "2026-04-02 10:00 +0200"}},
         false},
        {"every 2 weeks on Monday and Sunday from Monday 2 March",
         Weekly(2, TaskTrigger::kMonday | TaskTrigger::kSunday, 2026, 3, 2, 8, 0), Utc(2026, 3, 8, 7, 0),
         {{Utc(2026, 3, 16, 7, 0), "2026-03-16 08:00 +0100"}, {Utc(2026, 3, 22, 7, 0), "2026-03-22 08:00 +0100"},
          {Utc(2026, 3, 30, 6, 0), "2026-03-30 08:00 +0200"}},
         false},
        {"weeks run Monday to Sunday even from a Wednesday",
         Weekly(2, TaskTrigger::kMonday | TaskTrigger::kSunday, 2026, 3, 4, 8, 0), Utc(2026, 3, 1, 0, 0),
         {{Utc(2026, 3, 8, 7, 0), "2026-03-08 08:00 +0100"}, {Utc(2026, 3, 16, 7, 0), "2026-03-16 08:00 +0100"}},
         false},
        {"day 31 of every month: none in months without it", MonthlyDate(Day(31), TaskTrigger::kAllMonths),
         Utc(2026, 1, 31, 9, 0),
         {{Utc(2026, 3, 31, 8, 0), "2026-03-31 10:00 +0200"}, {Utc(2026, 5, 31, 8, 0), "2026-05-31 10:00 +0200"}},
         false},
        {"fifth (last) Monday of February and March",
         MonthlyWeekday(TaskTrigger::kLastWeek, TaskTrigger::kMonday, kFebruary | kMarch), Utc(2026, 1, 31, 23, 0),
         {{Utc(2026, 2, 23, 9, 0), "2026-02-23 10:00 +0100"}, {Utc(2026, 3, 30, 8, 0), "2026-03-30 10:00 +0200"},
          {Utc(2027, 2, 22, 9, 0), "2027-02-22 10:00 +0100"}},
         false},
        {"second Sunday of March", MonthlyWeekday(2, TaskTrigger::kSunday, kMarch), Utc(2026, 1, 1, 0, 0),
         {{Utc(2026, 3, 8, 9, 0), "2026-03-08 10:00 +0100"}}, false},
        {"day 29 of February only: leap years", MonthlyDate(Day(29), kFebruary), Utc(2026, 1, 1, 0, 0),
         {{Utc(2028, 2, 29, 9, 0), "2028-02-29 10:00 +0100"}, {Utc(2032, 2, 29, 9, 0), "2032-02-29 10:00 +0100"}},
         false},
        {"the last day is inclusive", EndingOn(Daily(1, 2026, 3, 1, 10, 0), 2026, 5, 3), Utc(2026, 5, 2, 8, 0),
         {{Utc(2026, 5, 3, 8, 0), "2026-05-03 10:00 +0200"}}, true},
        {"once, before its day", Trigger(TaskTrigger::Type::Once, 2026, 4, 1, 10, 0), Utc(2026, 3, 1, 0, 0),
         {{Utc(2026, 4, 1, 8, 0), "2026-04-01 10:00 +0200"}}, true},
        {"once, a minute after its run", Trigger(TaskTrigger::Type::Once, 2026, 4, 1, 10, 0), Utc(2026, 4, 1, 8, 1),
         {}, true},
        {"a run is strictly after the moment", Daily(1, 2026, 3, 1, 10, 0), Utc(2026, 4, 1, 8, 0),
         {{Utc(2026, 4, 2, 8, 0), "2026-04-02 10:00 +0200"}}, false},
        {"nothing before the first day", Daily(1, 2026, 6, 10, 10, 0), Utc(2020, 1, 1, 0, 0),
         {{Utc(2026, 6, 10, 8, 0), "2026-06-10 10:00 +0200"}}, false},
    };
    // From Monday 2 March, every other week means the weeks of 2, 16 and 30 March, each running
    // Monday to Sunday. Sunday 8 March at 08:00 is the starting moment itself and is excluded, so
    // Monday 16, Sunday 22 and Monday 30 follow. When the trigger begins on Wednesday 4 March,
    // that week still counts as the first, so Sunday 8 March runs and the week of 9 March is
    // skipped.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CTriggerSchedule schedule(c.trigger);
        ASSERT_EQ(schedule.Problem(), TriggerProblem::None);
        std::time_t after = c.after;
        for (const Run& expected : c.runs) {
            // Day 31 skips February and April. The last Monday falls on 23 February, then 30
            // March, then 22 February 2027. The second Sunday of March 2026 is the 8th, as the 1st
            // is a Sunday. 29 February comes only in 2028 and 2032.
            const std::optional<std::time_t> run = schedule.NextRunAfter(after);
            ASSERT_TRUE(run.has_value()) << "expected " << expected.local;
            EXPECT_EQ(*run, expected.utc) << LocalText(*run) << " instead of " << expected.local;
            EXPECT_EQ(LocalText(*run), expected.local);
            // Each run becomes the next starting moment, so a run must come strictly after it. The
            // every-3-days case likewise starts at its own first run, 27 March 10:00 local (09:00
            // UTC), and gets 30 March, then 2 April, counted from the first day.
            after = *run;
        }
        // The last day is inclusive: 3 May still runs, then nothing follows; a once trigger runs
        // on its day and never again.
        if (c.noneAfter) {
            const std::optional<std::time_t> run = schedule.NextRunAfter(after);
            // The message is built only when the expectation fails, which is when run holds a
            // value, so *run is valid there.
            EXPECT_FALSE(run.has_value()) << LocalText(*run);
        }
    }
}

TEST_F(TriggerScheduleTest, RefusesTriggersThatCannotRunAsChosen)
{
    struct Case {
        const char* name;
        TaskTrigger trigger;
        TriggerProblem problem;
    };
    // Copies a valid daily trigger and changes only the kind, so UnknownType is its only problem.
    TaskTrigger badType = Daily(1, 2026, 3, 1, 10, 0);
    badType.type = TaskTrigger::Type::Unknown;
    // Each chosen day must exist in at least one chosen month, with 29 February counting through
    // leap years. Intervals run from 1 to 365 days or from 1 to 60 weeks, and whichWeek runs from
    // 1 to 5. A month bit past December (0x1001 sets bit 12) or a weekday bit past Sunday (0x80)
    // spoils the whole mask, though 0x1001 also holds January. An end on the first day itself is
    // allowed.
    const Case cases[] = {
        {"day 30 of February only", MonthlyDate(Day(30), kFebruary), TriggerProblem::DayInNoChosenMonth},
        {"day 31 of February only", MonthlyDate(Day(31), kFebruary), TriggerProblem::DayInNoChosenMonth},
        {"day 31 of the short months", MonthlyDate(Day(31), kFebruary | kApril | kJune | kSeptember | kNovember),
         TriggerProblem::DayInNoChosenMonth},
        {"days 1 and 31 of February", MonthlyDate(Day(1) | Day(31), kFebruary), TriggerProblem::DayInNoChosenMonth},
        {"day 31 of February and March", MonthlyDate(Day(31), kFebruary | kMarch), TriggerProblem::None},
        {"day 29 of February only", MonthlyDate(Day(29), kFebruary), TriggerProblem::None},
        {"day 30 of April", MonthlyDate(Day(30), kApril), TriggerProblem::None},
        {"no day of the month", MonthlyDate(0, kMarch), TriggerProblem::NoDay},
        {"no month", MonthlyDate(Day(1), 0), TriggerProblem::NoMonth},
        {"a month past December", MonthlyDate(Day(1), 0x1001), TriggerProblem::NoMonth},
        {"week 0", MonthlyWeekday(0, TaskTrigger::kMonday, kMarch), TriggerProblem::BadWeek},
        {"week 6", MonthlyWeekday(6, TaskTrigger::kMonday, kMarch), TriggerProblem::BadWeek},
        {"no weekday in the month", MonthlyWeekday(1, 0, kMarch), TriggerProblem::NoWeekday},
        {"every 0 days", Daily(0, 2026, 3, 1, 10, 0), TriggerProblem::BadInterval},
        {"every 365 days", Daily(365, 2026, 3, 1, 10, 0), TriggerProblem::None},
        {"every 366 days", Daily(366, 2026, 3, 1, 10, 0), TriggerProblem::BadInterval},
        {"every 60 weeks", Weekly(60, TaskTrigger::kMonday, 2026, 3, 2, 8, 0), TriggerProblem::None},
        {"every 61 weeks", Weekly(61, TaskTrigger::kMonday, 2026, 3, 2, 8, 0), TriggerProblem::BadInterval},
        {"weekly without a weekday", Weekly(1, 0, 2026, 3, 2, 8, 0), TriggerProblem::NoWeekday},
        {"a weekday past Saturday", Weekly(1, 0x80, 2026, 3, 2, 8, 0), TriggerProblem::NoWeekday},
        {"30 February as first day", Daily(1, 2026, 2, 30, 10, 0), TriggerProblem::BadBeginDate},
        {"no first day", Daily(1, 0, 0, 0, 10, 0), TriggerProblem::BadBeginDate},
        {"hour 24", Daily(1, 2026, 3, 1, 24, 0), TriggerProblem::BadTime},
        {"minute 60", Daily(1, 2026, 3, 1, 10, 60), TriggerProblem::BadTime},
        {"a last day that is no day", EndingOn(Daily(1, 2026, 3, 1, 10, 0), 2026, 13, 1), TriggerProblem::BadEndDate},
        {"last day before the first", EndingOn(Daily(1, 2026, 3, 2, 10, 0), 2026, 3, 1), TriggerProblem::EndBeforeBegin},
        {"last day the first", EndingOn(Daily(1, 2026, 3, 2, 10, 0), 2026, 3, 2), TriggerProblem::None},
        {"an unknown kind", badType, TriggerProblem::UnknownType},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CTriggerSchedule schedule(c.trigger);
        EXPECT_EQ(schedule.Problem(), c.problem) << CTriggerSchedule::ProblemText(schedule.Problem());
        // After 1 January 2026 each accepted trigger has a run (the 29 February one in 2028),
        // while a refused trigger never returns one.
        if (c.problem != TriggerProblem::None)
            EXPECT_FALSE(schedule.NextRunAfter(Utc(2026, 1, 1, 0, 0)).has_value());
        else
            EXPECT_TRUE(schedule.NextRunAfter(Utc(2026, 1, 1, 0, 0)).has_value());
    }
}
