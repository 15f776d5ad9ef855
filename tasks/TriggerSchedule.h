#pragma once

#include "tasks/TaskTrigger.h"

#include <ctime>
#include <optional>

// Why a trigger cannot be used.
enum class TriggerProblem {
    None,
    UnknownType,
    BadBeginDate,      // not a day of the years 1601 to 9999
    BadTime,           // hour above 23 or minute above 59
    BadEndDate,        // a last day is flagged but is no such day
    EndBeforeBegin,
    BadInterval,       // every 1-365 days, every 1-60 weeks
    NoWeekday,         // no weekday chosen, or bits beyond Saturday
    NoMonth,           // no month chosen, or bits beyond December
    NoDay,             // no day of the month chosen
    BadWeek,           // the weekday's week is not 1 to 4 or the last
    DayInNoChosenMonth // a chosen day (30 or 31 with February alone, say) never comes
};

// The runs of a trigger in the local time of this process (TZ), as UTC seconds.
// A run is at the trigger's hour and minute on each day its rule picks, from its first day
// to its last day inclusive. A time of day that a forward clock change skips runs at the
// first minute after the change; one that a backward change repeats runs at its first
// occurrence only.
class CTriggerSchedule {
public:
    explicit CTriggerSchedule(const TaskTrigger& trigger);

    // None for a usable trigger; the lead's message table turns the others into text.
    TriggerProblem Problem() const { return m_problem; }
    // An English sentence for logs and messages of tools.
    static const char* ProblemText(TriggerProblem problem);

    // The first run strictly after the moment; nothing when there is none (past the last
    // day, a once trigger already run, an unusable trigger, or none within a century).
    std::optional<std::time_t> NextRunAfter(std::time_t moment) const;

private:
    std::optional<std::time_t> NextOnce(long fromDay, std::time_t moment) const;
    std::optional<std::time_t> NextDaily(long fromDay, std::time_t moment) const;
    std::optional<std::time_t> NextWeekly(long fromDay, std::time_t moment) const;
    std::optional<std::time_t> NextMonthly(long fromDay, std::time_t moment) const;
    // The run on a day (days since 1 January 1970) when it is after the moment and not
    // past the last day.
    std::optional<std::time_t> RunIfAfter(long day, std::time_t moment) const;
    // The chosen days of one month, in order; returns how many were written (at most 31).
    int DaysOfMonth(int year, int month, int (&days)[31]) const;

    TaskTrigger m_trigger;
    TriggerProblem m_problem = TriggerProblem::None;
    long m_firstDay = 0; // days since 1 January 1970
    long m_lastDay = 0;  // inclusive; the far future when there is no last day
};
