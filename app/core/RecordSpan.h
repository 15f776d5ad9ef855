#pragma once

#include "platform/OleDateTime.h"

#include <cstdint>

// Where a listed recording lies and which part of it a download task keeps: the recorder
// gives its start and end as milliseconds since the midnight of the day listed.
namespace RecordSpan {

constexpr int32_t kDayMs = 24 * 60 * 60 * 1000;

enum class Verdict {
    Kept,    // overlaps the interval; start and end hold the part inside it
    Outside, // starts at or after the interval's end, or ends at or before its start
    Bad,     // a time outside a day: not a recording the recorder could hold
};

// A day number that orders dates: (year x 12 + month) x 31 + day.
int32_t DayNumber(const COleDateTime& date);

// The time `ms` after the midnight of `day`, in whole seconds (the milliseconds dropped).
COleDateTime TimeOfDay(const COleDateTime& day, int32_t ms);

// The recording listed on `day` from startMs to endMs, against the interval from-to (both
// ends exclusive). An end before the start is a recording that ends on the next day.
Verdict Clip(const COleDateTime& day, int32_t startMs, int32_t endMs, const COleDateTime& from,
             const COleDateTime& to, COleDateTime& start, COleDateTime& end);

} // namespace RecordSpan
