#include "tasks/TriggerSchedule.h"

#include "platform/OleDate.h"

#include <algorithm>
#include <initializer_list>

namespace {

constexpr long kSecondsPerDay = 86400;
constexpr int kMinYear = 1601;
constexpr int kMaxYear = 9999;
constexpr int kMaxDaysInterval = 365;
constexpr int kMaxWeeksInterval = 60;
// How far the searches look: a century of months, a few weeks of days.
constexpr int kMonthsSearched = 1200;
constexpr int kWeekdaySteps = 32;
constexpr int kDailyRunsTried = 4;

int DaysInMonth(int year, int month)
{
    const long first = DaysFromCivil(year, month, 1);
    const long next = month == 12 ? DaysFromCivil(year + 1, 1, 1) : DaysFromCivil(year, month + 1, 1);
    return static_cast<int>(next - first);
}

// The most days a month has in any year (February 29).
int MostDaysInMonth(int month)
{
    return month == 2 ? 29 : DaysInMonth(2001, month);
}

bool IsDay(int year, int month, int day)
{
    return year >= kMinYear && year <= kMaxYear && month >= 1 && month <= 12 && day >= 1 &&
           day <= DaysInMonth(year, month);
}

// 0 Monday to 6 Sunday; day 0 (1 January 1970) was a Thursday.
int WeekdayIndex(long day)
{
    return static_cast<int>(((day + 3) % 7 + 7) % 7);
}

// The trigger's bit for a weekday index: Sunday is bit 0, Monday bit 1 and so on.
uint16_t WeekdayBit(int weekdayIndex)
{
    return weekdayIndex == 6 ? TaskTrigger::kSunday : static_cast<uint16_t>(TaskTrigger::kMonday << weekdayIndex);
}

// Seconds east of UTC of the local time at the moment (0 when it cannot be told).
long OffsetAt(std::time_t moment)
{
    std::tm local{};
    return localtime_r(&moment, &local) ? local.tm_gmtoff : 0;
}

std::optional<long> LocalDay(std::time_t moment)
{
    std::tm local{};
    if (!localtime_r(&moment, &local))
        return std::nullopt;
    return DaysFromCivil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

// The first moment whose local time is past a wall time that a forward change skipped,
// moved up to a whole minute. The change lies between the wall time read with the offset
// after it (earlier) and with the offset before it (later).
std::time_t AfterSkippedTime(std::time_t wall, long offsetBefore, long offsetAfter)
{
    std::time_t low = wall - offsetAfter;
    std::time_t high = wall - offsetBefore;
    if (high <= low)
        return high;
    for (int i = 0; i < 64 && high - low > 1; ++i) {
        const std::time_t middle = low + (high - low) / 2;
        if (middle + OffsetAt(middle) > wall)
            high = middle;
        else
            low = middle;
    }
    const long second = static_cast<long>(((high + OffsetAt(high)) % 60 + 60) % 60);
    return second == 0 ? high : high + (60 - second);
}

// The moment a day's hour and minute are first shown by the local clock.
std::time_t LocalRun(long day, int hour, int minute)
{
    // The wall time read as if it were UTC; the real moment is that less the offset then.
    const std::time_t wall = day * kSecondsPerDay + hour * 3600 + minute * 60;
    const long before = OffsetAt(wall - kSecondsPerDay);
    const long after = OffsetAt(wall + kSecondsPerDay);
    std::optional<std::time_t> first;
    for (const long offset : {before, OffsetAt(wall), after}) {
        const std::time_t moment = wall - offset;
        if (OffsetAt(moment) == offset && (!first || moment < *first))
            first = moment;
    }
    return first ? *first : AfterSkippedTime(wall, before, after);
}

bool ChosenDayInSomeMonth(uint32_t days, uint16_t months)
{
    for (int day = 1; day <= 32; ++day) {
        if (!(days & (uint32_t{1} << (day - 1))))
            continue;
        bool found = false;
        for (int month = 1; month <= 12 && !found; ++month)
            found = (months & (1u << (month - 1))) && day <= MostDaysInMonth(month);
        if (!found)
            return false;
    }
    return true;
}

TriggerProblem DatesProblem(const TaskTrigger& t)
{
    if (!IsDay(t.beginYear, t.beginMonth, t.beginDay))
        return TriggerProblem::BadBeginDate;
    if (t.startHour > 23 || t.startMinute > 59)
        return TriggerProblem::BadTime;
    if (!(t.flags & TaskTrigger::kHasEndDate))
        return TriggerProblem::None;
    if (!IsDay(t.endYear, t.endMonth, t.endDay))
        return TriggerProblem::BadEndDate;
    if (DaysFromCivil(t.endYear, t.endMonth, t.endDay) < DaysFromCivil(t.beginYear, t.beginMonth, t.beginDay))
        return TriggerProblem::EndBeforeBegin;
    return TriggerProblem::None;
}

TriggerProblem WeekdaysProblem(uint16_t weekdays)
{
    return weekdays == 0 || (weekdays & ~TaskTrigger::kAllWeekdays) ? TriggerProblem::NoWeekday
                                                                     : TriggerProblem::None;
}

TriggerProblem MonthsProblem(uint16_t months)
{
    return months == 0 || (months & ~TaskTrigger::kAllMonths) ? TriggerProblem::NoMonth : TriggerProblem::None;
}

TriggerProblem RuleProblem(const TaskTrigger& t)
{
    switch (t.type) {
    case TaskTrigger::Type::Once:
        return TriggerProblem::None;
    case TaskTrigger::Type::Daily:
        return t.daysInterval < 1 || t.daysInterval > kMaxDaysInterval ? TriggerProblem::BadInterval
                                                                         : TriggerProblem::None;
    case TaskTrigger::Type::Weekly:
        if (t.weeksInterval < 1 || t.weeksInterval > kMaxWeeksInterval)
            return TriggerProblem::BadInterval;
        return WeekdaysProblem(t.daysOfTheWeek);
    case TaskTrigger::Type::MonthlyDate:
        if (MonthsProblem(t.months) != TriggerProblem::None)
            return TriggerProblem::NoMonth;
        if (t.days == 0)
            return TriggerProblem::NoDay;
        return ChosenDayInSomeMonth(t.days, t.months) ? TriggerProblem::None : TriggerProblem::DayInNoChosenMonth;
    case TaskTrigger::Type::MonthlyWeekday:
        if (MonthsProblem(t.months) != TriggerProblem::None)
            return TriggerProblem::NoMonth;
        if (t.whichWeek < 1 || t.whichWeek > TaskTrigger::kLastWeek)
            return TriggerProblem::BadWeek;
        return WeekdaysProblem(t.daysOfTheWeek);
    case TaskTrigger::Type::Unknown:
        break;
    }
    return TriggerProblem::UnknownType;
}

TriggerProblem FindProblem(const TaskTrigger& t)
{
    const TriggerProblem rule = RuleProblem(t);
    if (rule == TriggerProblem::UnknownType)
        return rule;
    const TriggerProblem dates = DatesProblem(t);
    return dates != TriggerProblem::None ? dates : rule;
}

} // namespace

CTriggerSchedule::CTriggerSchedule(const TaskTrigger& trigger)
    : m_trigger(trigger)
    , m_problem(FindProblem(trigger))
{
    if (m_problem != TriggerProblem::None)
        return;
    m_firstDay = DaysFromCivil(trigger.beginYear, trigger.beginMonth, trigger.beginDay);
    m_lastDay = (trigger.flags & TaskTrigger::kHasEndDate) ? DaysFromCivil(trigger.endYear, trigger.endMonth, trigger.endDay)
                                                           : DaysFromCivil(kMaxYear, 12, 31);
}

const char* CTriggerSchedule::ProblemText(TriggerProblem problem)
{
    switch (problem) {
    case TriggerProblem::None: return "the schedule can be used";
    case TriggerProblem::UnknownType: return "the schedule is of an unknown kind";
    case TriggerProblem::BadBeginDate: return "the first day of the schedule is not a valid date";
    case TriggerProblem::BadTime: return "the time of day of the schedule is not valid";
    case TriggerProblem::BadEndDate: return "the last day of the schedule is not a valid date";
    case TriggerProblem::EndBeforeBegin: return "the last day of the schedule comes before its first day";
    case TriggerProblem::BadInterval: return "the interval must be 1 to 365 days or 1 to 60 weeks";
    case TriggerProblem::NoWeekday: return "no day of the week is chosen";
    case TriggerProblem::NoMonth: return "no month is chosen";
    case TriggerProblem::NoDay: return "no day of the month is chosen";
    case TriggerProblem::BadWeek: return "the week of the month must be the first to the fourth or the last";
    case TriggerProblem::DayInNoChosenMonth: return "the chosen day of the month does not exist in any chosen month";
    }
    return "the schedule cannot be used";
}

std::optional<std::time_t> CTriggerSchedule::NextRunAfter(std::time_t moment) const
{
    if (m_problem != TriggerProblem::None)
        return std::nullopt;
    const std::optional<long> today = LocalDay(moment);
    if (!today)
        return std::nullopt;
    // The day before too: a run late on it may still come after the moment when the clock
    // was set back in between.
    const long fromDay = std::max(m_firstDay, *today - 1);
    if (fromDay > m_lastDay)
        return std::nullopt;
    switch (m_trigger.type) {
    case TaskTrigger::Type::Once: return NextOnce(fromDay, moment);
    case TaskTrigger::Type::Daily: return NextDaily(fromDay, moment);
    case TaskTrigger::Type::Weekly: return NextWeekly(fromDay, moment);
    case TaskTrigger::Type::MonthlyDate:
    case TaskTrigger::Type::MonthlyWeekday: return NextMonthly(fromDay, moment);
    case TaskTrigger::Type::Unknown: break;
    }
    return std::nullopt;
}

std::optional<std::time_t> CTriggerSchedule::RunIfAfter(long day, std::time_t moment) const
{
    if (day > m_lastDay)
        return std::nullopt;
    const std::time_t run = LocalRun(day, m_trigger.startHour, m_trigger.startMinute);
    return run > moment ? std::optional<std::time_t>(run) : std::nullopt;
}

std::optional<std::time_t> CTriggerSchedule::NextOnce(long fromDay, std::time_t moment) const
{
    return fromDay <= m_firstDay ? RunIfAfter(m_firstDay, moment) : std::nullopt;
}

std::optional<std::time_t> CTriggerSchedule::NextDaily(long fromDay, std::time_t moment) const
{
    const long every = m_trigger.daysInterval;
    long day = m_firstDay + (fromDay - m_firstDay + every - 1) / every * every;
    for (int i = 0; i < kDailyRunsTried && day <= m_lastDay; ++i, day += every) {
        if (const auto run = RunIfAfter(day, moment))
            return run;
    }
    return std::nullopt;
}

std::optional<std::time_t> CTriggerSchedule::NextWeekly(long fromDay, std::time_t moment) const
{
    const long every = m_trigger.weeksInterval;
    const long firstMonday = m_firstDay - WeekdayIndex(m_firstDay);
    long day = fromDay;
    for (int step = 0; step < kWeekdaySteps && day <= m_lastDay; ++step) {
        const int weekday = WeekdayIndex(day);
        const long week = (day - weekday - firstMonday) / 7;
        if (week % every != 0) {
            day = firstMonday + (week / every + 1) * every * 7;
            continue;
        }
        if (m_trigger.daysOfTheWeek & WeekdayBit(weekday)) {
            if (const auto run = RunIfAfter(day, moment))
                return run;
        }
        ++day;
    }
    return std::nullopt;
}

std::optional<std::time_t> CTriggerSchedule::NextMonthly(long fromDay, std::time_t moment) const
{
    int year = 0, month = 0, ignored = 0;
    CivilFromDays(fromDay, year, month, ignored);
    for (int i = 0; i < kMonthsSearched && DaysFromCivil(year, month, 1) <= m_lastDay; ++i) {
        if (m_trigger.months & (1u << (month - 1))) {
            int days[31];
            const int count = DaysOfMonth(year, month, days);
            for (int k = 0; k < count; ++k) {
                const long day = DaysFromCivil(year, month, days[k]);
                if (day < fromDay)
                    continue;
                if (const auto run = RunIfAfter(day, moment))
                    return run;
            }
        }
        if (++month > 12) {
            month = 1;
            ++year;
        }
    }
    return std::nullopt;
}

int CTriggerSchedule::DaysOfMonth(int year, int month, int (&days)[31]) const
{
    const int length = DaysInMonth(year, month);
    const long first = DaysFromCivil(year, month, 1);
    int count = 0;
    for (int day = 1; day <= length; ++day) {
        bool chosen = false;
        if (m_trigger.type == TaskTrigger::Type::MonthlyDate) {
            chosen = m_trigger.days & (uint32_t{1} << (day - 1));
        } else {
            // The Nth of its weekday in the month, or the last one for the last week.
            const bool inWeek = m_trigger.whichWeek == TaskTrigger::kLastWeek ? day + 7 > length
                                                                              : (day - 1) / 7 + 1 == m_trigger.whichWeek;
            chosen = inWeek && (m_trigger.daysOfTheWeek & WeekdayBit(WeekdayIndex(first + day - 1)));
        }
        if (chosen)
            days[count++] = day;
    }
    return count;
}
