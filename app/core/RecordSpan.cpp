/*
 * Turns a recorder's millisecond offsets into dates and clips a listed recording to a download
 * task's interval.
 */
#include "app/core/RecordSpan.h"

namespace RecordSpan {

int32_t DayNumber(const COleDateTime& date)
{
    // Not a count of days: 2024-01-31 gives (24288 + 1) x 31 + 31 = 752990, and the gaps between
    // months keep the order.
    return (date.GetYear() * 12 + date.GetMonth()) * 31 + date.GetDay();
}

COleDateTime TimeOfDay(const COleDateTime& day, int32_t ms)
{
    const int32_t seconds = ms / 1000;
    return COleDateTime(day.GetYear(), day.GetMonth(), day.GetDay(), seconds / 3600, seconds / 60 % 60, seconds % 60);
}

Verdict Clip(const COleDateTime& day, int32_t startMs, int32_t endMs, const COleDateTime& from,
             const COleDateTime& to, COleDateTime& start, COleDateTime& end)
{
    if (startMs < 0 || startMs >= kDayMs || endMs < 0 || endMs >= kDayMs)
        return Verdict::Bad;
    start = TimeOfDay(day, startMs);
    // Example: start 82800000 (23:00) and end 3600000 (01:00) put the end at 01:00 on the next
    // day.
    end = TimeOfDay(endMs < startMs ? day.AddDays(1) : day, endMs);
    if (!start.IsValid() || !end.IsValid())
        return Verdict::Bad;
    if (!(start < to) || !(from < end))
        return Verdict::Outside;
    if (start < from)
        start = from;
    if (to < end)
        end = to;
    return Verdict::Kept;
}

} // namespace RecordSpan
