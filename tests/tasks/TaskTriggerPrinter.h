#pragma once

#include "tasks/TaskTrigger.h"

#include <ostream>

// Lets failing expectations show triggers field by field.
inline void PrintTo(const TaskTrigger& t, std::ostream* out)
{
    *out << "{type " << static_cast<int>(t.type) << ", begin " << t.beginYear << '-' << t.beginMonth << '-'
         << t.beginDay << ' ' << t.startHour << ':' << t.startMinute << ", flags " << t.flags << ", end "
         << t.endYear << '-' << t.endMonth << '-' << t.endDay << ", daysInterval " << t.daysInterval
         << ", weeksInterval " << t.weeksInterval << ", daysOfTheWeek " << t.daysOfTheWeek << ", days " << t.days
         << ", months " << t.months << ", whichWeek " << t.whichWeek << '}';
}
