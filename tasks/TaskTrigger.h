#pragma once

#include <cstdint>

// When a work item runs: its first day and time of day, an optional last day, and the rule
// that picks the days in between. This is the form a work item keeps and the runner reads;
// CScheduledTask builds it and CTriggerSchedule computes its runs.
struct TaskTrigger {
    enum class Type : uint16_t {
        Once = 0,           // the first day only
        Daily = 1,          // every daysInterval days from the first day
        Weekly = 2,         // the chosen weekdays of every weeksInterval-th week (Monday to Sunday)
        MonthlyDate = 3,    // the chosen days of the chosen months
        MonthlyWeekday = 4, // the whichWeek-th chosen weekday of the chosen months
        Unknown = 0xFFFF,   // made from a schedule kind the system does not know
    };

    // Weekday bits of daysOfTheWeek.
    static constexpr uint16_t kSunday = 0x01;
    static constexpr uint16_t kMonday = 0x02;
    static constexpr uint16_t kTuesday = 0x04;
    static constexpr uint16_t kWednesday = 0x08;
    static constexpr uint16_t kThursday = 0x10;
    static constexpr uint16_t kFriday = 0x20;
    static constexpr uint16_t kSaturday = 0x40;
    static constexpr uint16_t kAllWeekdays = 0x7F;
    static constexpr uint16_t kAllMonths = 0x0FFF;
    // whichWeek of the last week of a month (a month's fifth weekday when it has one).
    static constexpr uint16_t kLastWeek = 5;
    // flags: endYear, endMonth and endDay hold the last day on which it runs.
    static constexpr uint32_t kHasEndDate = 0x1;

    uint16_t beginYear = 0;
    uint16_t beginMonth = 0;
    uint16_t beginDay = 0;
    uint16_t endYear = 0;
    uint16_t endMonth = 0;
    uint16_t endDay = 0;
    uint16_t startHour = 0;   // local time of day; a run has no seconds
    uint16_t startMinute = 0;
    uint32_t flags = 0;
    Type type = Type::Once;
    uint16_t daysInterval = 0;  // Daily
    uint16_t weeksInterval = 0; // Weekly
    uint16_t daysOfTheWeek = 0; // Weekly, MonthlyWeekday: weekday bits above
    uint32_t days = 0;          // MonthlyDate: bit D-1 for day D of a month
    uint16_t months = 0;        // MonthlyDate, MonthlyWeekday: bit 0 January to bit 11 December
    uint16_t whichWeek = 0;     // MonthlyWeekday: 1 to 4, or kLastWeek

    bool operator==(const TaskTrigger&) const = default;
};
