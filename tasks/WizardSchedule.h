#pragma once

#include "platform/OleDateTime.h"

// What the wizard's schedule pages chose for a task: when and how often it runs.
struct WizardSchedule {
    // The kinds in the order the Schedule page offers them.
    enum Kind { Immediate = 0, Once = 1, Daily = 2, Weekly = 3, Monthly = 4 };

    Kind kind = Immediate;
    int interval = 1;              // Daily: every N days (1-365); Weekly: every N weeks (1-60)
    int weekdays = 0;              // Weekly: bit 0 Monday to bit 6 Sunday
    bool monthlyByWeekday = false; // Monthly: the Nth weekday form instead of day D
    int dayOfMonth = 1;            // Monthly, day form: 1 to 31
    int weekOrdinal = 0;           // Monthly, weekday form: 0 first to 4 fifth (the last)
    int weekday = 0;               // Monthly, weekday form: 0 Monday to 6 Sunday
    int months = 0;                // Monthly: bit 0 January to bit 11 December
    COleDateTime onceDate;         // Once: the day of the run (its time is not used)
    COleDateTime timeOfDay;        // every kind: the time of the runs (its date is not used)
    COleDateTime finishDay;        // the day the wizard finished: a recurring schedule starts then
    COleDateTime endDay = COleDateTime::Invalid(); // recurring kinds: the last day with a run (its time
                                                   // is not used); invalid (the default): no last day
};
