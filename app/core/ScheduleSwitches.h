#pragma once

#include "tasks/WizardSchedule.h"

#include <string>
#include <string_view>

class CCmdLineParser;

// The schedule of a task given on the command line instead of the wizard's pages:
//   --schedule=once|daily|weekly|monthly  --at="YYYY-MM-DD HH:MM" (local time)
//   --every=N          daily: every N days (1-365); weekly: every N weeks (1-60); default 1
//   --days=...         weekly: weekday names (mon,...,sun); monthly: a day 1-31, or with
//                      --weeks a weekday name
//   --weeks=1-4|last   monthly: that weekday of the first ... fourth or the last week
//   --months=...       monthly: month names (jan,...,dec) or "all" (the default)
//   --until=YYYY-MM-DD recurring kinds: the last day with a run
// Names are taken in any case; lists are comma-separated. A recurring schedule counts its
// days and weeks from the day of --at. Each switch is checked for its form and range only;
// whether the whole makes a usable trigger is the trigger's check.
class CScheduleSwitches {
public:
    // The switches this reads.
    static constexpr const char* kNames[] = {"schedule", "at", "every", "days", "weeks", "months", "until"};

    // The schedule, or false with a message that names the switch at fault.
    static bool Parse(const CCmdLineParser& switches, WizardSchedule& schedule, std::string& error);

private:
    static bool ParseKind(std::string_view text, WizardSchedule::Kind& kind);
    static bool ParseNumber(std::string_view text, int low, int high, int& value);
    static bool ParseDate(std::string_view text, int& year, int& month, int& day);
    static bool ParseAt(std::string_view text, WizardSchedule& schedule);
    static bool ParseUntil(std::string_view text, WizardSchedule& schedule);
    // A comma-separated list of names, as a mask with bit i for names[i]. Each name is
    // taken whole or as its first three letters.
    static bool ParseNameList(std::string_view text, const char* const* names, int count, int& mask);
    static bool ParseRepeats(const CCmdLineParser& switches, WizardSchedule& schedule, std::string& error);
    static bool ParseMonthly(const CCmdLineParser& switches, WizardSchedule& schedule, std::string& error);
    // A switch given to a kind that has no use for it.
    static bool CheckApplies(const CCmdLineParser& switches, WizardSchedule::Kind kind, std::string& error);
};
