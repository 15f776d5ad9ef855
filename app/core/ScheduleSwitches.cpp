/*
 * Reads the schedule switches of the command line into a WizardSchedule. Parse clears the
 * schedule, reads --schedule, refuses switches that do not apply to that kind, reads --at and
 * --until, and then hands off to ParseMonthly or ParseRepeats for the kind's own switches. The
 * small parsers only return false, and the caller builds the message with Refused, so each error
 * names the switch and quotes its trimmed value.
 */
#include "app/core/ScheduleSwitches.h"

#include "app/core/CmdLineParser.h"
#include "platform/OleDate.h"
#include "platform/TextCase.h"

#include <cctype>

namespace {

constexpr const char* kWeekdays[] = {"monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday"};
constexpr const char* kMonths[] = {"january", "february", "march",     "april",   "may",      "june",
                                   "july",    "august",   "september", "october", "november", "december"};
// Bit i stands for kMonths[i], so all twelve bits set means every month; it is the value when
// --months is absent or "all".
constexpr int kAllMonths = 0xFFF;
// Upper bounds for --every: days for a daily schedule, weeks for a weekly one.
constexpr int kMaxDaysInterval = 365;
constexpr int kMaxWeeksInterval = 60;

bool AllDigits(std::string_view text)
{
    // Empty text is not a number, so a switch given with no value fails here.
    if (text.empty())
        return false;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

// The digits of text[at, at + count) as a number; -1 when they are not all digits.
int Digits(std::string_view text, size_t at, size_t count)
{
    const std::string_view part = text.substr(at, count);
    // A range that runs past the end of the text gives a shorter part, and so -1.
    if (part.size() != count || !AllDigits(part))
        return -1;
    int value = 0;
    for (char c : part)
        value = value * 10 + (c - '0');
    return value;
}

std::string Value(const CCmdLineParser& switches, const char* name)
{
    // A switch that is not given reads as "", which the parsers below refuse.
    const std::string* value = switches.GetKey(name);
    return value ? std::string(TrimmedSpace(*value)) : std::string();
}

std::string Refused(const char* name, const std::string& value, const char* expected)
{
    // For example, ("every", "0", "a number of 1 to 365") gives --every="0": a number of 1 to 365.
    return "--" + std::string(name) + "=\"" + value + "\": " + expected;
}

} // namespace

bool CScheduleSwitches::ParseKind(std::string_view text, WizardSchedule::Kind& kind)
{
    constexpr struct {
        const char* name;
        WizardSchedule::Kind kind;
    } kKinds[] = {{"once", WizardSchedule::Once},
                  {"daily", WizardSchedule::Daily},
                  {"weekly", WizardSchedule::Weekly},
                  {"monthly", WizardSchedule::Monthly}};
    for (const auto& entry : kKinds) {
        // Kind names match in any case: "Weekly" and "WEEKLY" both give Weekly.
        if (EqualsIgnoringCase(text, entry.name)) {
            kind = entry.kind;
            return true;
        }
    }
    return false;
}

bool CScheduleSwitches::ParseNumber(std::string_view text, int low, int high, int& value)
{
    // At most three digits: "007" gives 7, but "0007" is refused.
    if (!AllDigits(text) || text.size() > 3)
        return false;
    value = Digits(text, 0, text.size());
    return value >= low && value <= high;
}

bool CScheduleSwitches::ParseDate(std::string_view text, int& year, int& month, int& day)
{
    // Only the exact form YYYY-MM-DD is taken: ten characters with dashes at indexes 4 and 7.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return false;
    year = Digits(text, 0, 4);
    month = Digits(text, 5, 2);
    day = Digits(text, 8, 2);
    // Years before 1601 are refused here, and the day is only checked for being positive; its
    // upper bound comes from the round trip below.
    if (year < 1601 || month < 1 || month > 12 || day < 1)
        return false;
    int y = 0, m = 0, d = 0;
    // A day past the month's end does not come back unchanged from the day count, so comparing all
    // three fields refuses it.
    CivilFromDays(DaysFromCivil(year, month, day), y, m, d);
    return y == year && m == month && d == day; // no 30 February
}

bool CScheduleSwitches::ParseAt(std::string_view text, WizardSchedule& schedule)
{
    int year = 0, month = 0, day = 0;
    // Takes "2026-03-29 10:00" or "2026-03-29T10:00": 16 characters, a space or T at index 10, and
    // a colon at index 13.
    if (text.size() != 16 || (text[10] != ' ' && text[10] != 'T') || text[13] != ':' ||
        !ParseDate(text.substr(0, 10), year, month, day))
        return false;
    const int hour = Digits(text, 11, 2);
    const int minute = Digits(text, 14, 2);
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59)
        return false;
    // The date is kept at midnight and the time on the day COleDateTime counts from, so each field
    // carries only its own part; finishDay starts as the same day.
    schedule.onceDate = COleDateTime(year, month, day, 0, 0, 0);
    schedule.finishDay = schedule.onceDate;
    schedule.timeOfDay = COleDateTime(1899, 12, 30, hour, minute, 0);
    return schedule.onceDate.IsValid() && schedule.timeOfDay.IsValid();
}

bool CScheduleSwitches::ParseUntil(std::string_view text, WizardSchedule& schedule)
{
    int year = 0, month = 0, day = 0;
    if (!ParseDate(text, year, month, day))
        return false;
    schedule.endDay = COleDateTime(year, month, day, 0, 0, 0);
    return schedule.endDay.IsValid();
}

bool CScheduleSwitches::ParseNameList(std::string_view text, const char* const* names, int count, int& mask)
{
    mask = 0;
    // The loop runs once more after the last comma, so "mon," ends with an empty item and is
    // refused, and so is empty text.
    for (size_t start = 0; start <= text.size();) {
        size_t comma = text.find(',', start);
        if (comma == std::string_view::npos)
            comma = text.size();
        const std::string item = LowerAscii(TrimmedSpace(text.substr(start, comma - start)));
        int found = -1;
        for (int i = 0; i < count && found < 0; ++i) {
            const std::string_view name = names[i];
            // A match is the whole name or exactly its first three letters: "wed" and "Wednesday"
            // both give index 2, and "wedn" matches nothing.
            if (item == name || (item.size() == 3 && name.substr(0, 3) == item))
                found = i;
        }
        if (found < 0)
            return false;
        // Naming a day twice sets the same bit again: "mon,monday" gives mask 1.
        mask |= 1 << found;
        start = comma + 1;
    }
    return true;
}

bool CScheduleSwitches::CheckApplies(const CCmdLineParser& switches, WizardSchedule::Kind kind, std::string& error)
{
    // Each checked switch is listed with the kinds that use it; --schedule and --at are not
    // listed.
    const bool recurring = kind != WizardSchedule::Once;
    const struct {
        const char* name;
        bool applies;
    } rules[] = {
        {"every", kind == WizardSchedule::Daily || kind == WizardSchedule::Weekly},
        {"days", kind == WizardSchedule::Weekly || kind == WizardSchedule::Monthly},
        {"weeks", kind == WizardSchedule::Monthly},
        {"months", kind == WizardSchedule::Monthly},
        {"until", recurring},
    };
    for (const auto& rule : rules) {
        if (!rule.applies && switches.HasKey(rule.name)) {
            // This runs before --at is read, so a misplaced switch is reported even when --at is
            // also wrong.
            error = "--" + std::string(rule.name) + " does not apply to --schedule=" + Value(switches, "schedule");
            return false;
        }
    }
    return true;
}

bool CScheduleSwitches::ParseRepeats(const CCmdLineParser& switches, WizardSchedule& schedule, std::string& error)
{
    if (switches.HasKey("every")) {
        // --every counts days for Daily and weeks for Weekly; CheckApplies has already refused it
        // for Once and Monthly.
        const int high = schedule.kind == WizardSchedule::Daily ? kMaxDaysInterval : kMaxWeeksInterval;
        if (!ParseNumber(Value(switches, "every"), 1, high, schedule.interval)) {
            error = Refused("every", Value(switches, "every"), ("a number of 1 to " + std::to_string(high)).c_str());
            return false;
        }
    }
    // Weekly needs --days: when it is absent, Value gives "", which ParseNameList refuses.
    if (schedule.kind == WizardSchedule::Weekly &&
        !ParseNameList(Value(switches, "days"), kWeekdays, 7, schedule.weekdays)) {
        error = Refused("days", Value(switches, "days"), "one or more weekdays: mon,tue,wed,thu,fri,sat,sun");
        return false;
    }
    return true;
}

bool CScheduleSwitches::ParseMonthly(const CCmdLineParser& switches, WizardSchedule& schedule, std::string& error)
{
    // Set first, so an absent --months leaves every month chosen.
    schedule.months = kAllMonths;
    const std::string months = Value(switches, "months");
    if (switches.HasKey("months") && !EqualsIgnoringCase(months, "all") &&
        !ParseNameList(months, kMonths, 12, schedule.months)) {
        error = Refused("months", months, "\"all\" or one or more months: jan,feb,...,dec");
        return false;
    }
    const std::string days = Value(switches, "days");
    // Without --weeks, --days is a day of the month, such as 15.
    if (!switches.HasKey("weeks")) {
        if (!ParseNumber(days, 1, 31, schedule.dayOfMonth)) {
            error = Refused("days", days, "a day of the month, 1 to 31 (or a weekday with --weeks)");
            return false;
        }
        return true;
    }
    // With --weeks, --days must name a single weekday, and the schedule picks that weekday by its
    // week ordinal.
    schedule.monthlyByWeekday = true;
    const std::string weeks = Value(switches, "weeks");
    int week = 0;
    // weekOrdinal counts from zero: "1" to "4" become 0 to 3, and "last" becomes 4.
    if (EqualsIgnoringCase(weeks, "last"))
        schedule.weekOrdinal = 4;
    else if (ParseNumber(weeks, 1, 4, week))
        schedule.weekOrdinal = week - 1;
    else {
        error = Refused("weeks", weeks, "1, 2, 3, 4 or last");
        return false;
    }
    int weekday = 0;
    // weekday & (weekday - 1) clears the lowest set bit, so it is nonzero when more than one day
    // was named: "mon,tue" gives mask 3 and is refused.
    if (!ParseNameList(days, kWeekdays, 7, weekday) || (weekday & (weekday - 1)) != 0) {
        error = Refused("days", days, "one weekday (mon,...,sun) with --weeks");
        return false;
    }
    // Turns the one-bit mask into its index: "wed" gives mask 4, and the loop stops at 2, where 4
    // >> 2 is 1.
    for (schedule.weekday = 0; (weekday >> schedule.weekday) != 1; ++schedule.weekday) {
    }
    return true;
}

bool CScheduleSwitches::Parse(const CCmdLineParser& switches, WizardSchedule& schedule, std::string& error)
{
    // Cleared first, so fields from an earlier parse never carry over into this one.
    schedule = WizardSchedule{};
    const std::string kind = Value(switches, "schedule");
    if (!ParseKind(kind, schedule.kind)) {
        error = Refused("schedule", kind, "once, daily, weekly or monthly");
        return false;
    }
    if (!CheckApplies(switches, schedule.kind, error))
        return false;
    const std::string at = Value(switches, "at");
    // --at is required for every kind; a recurring schedule also counts its days and weeks from
    // this date.
    if (!switches.HasKey("at") || !ParseAt(at, schedule)) {
        error = Refused("at", at, "a local date and time \"YYYY-MM-DD HH:MM\"");
        return false;
    }
    const std::string until = Value(switches, "until");
    if (switches.HasKey("until") && !ParseUntil(until, schedule)) {
        error = Refused("until", until, "a date YYYY-MM-DD");
        return false;
    }
    // Monthly reads --days and --weeks in its own way; the other kinds go through ParseRepeats,
    // which reads --every and, for Weekly, --days.
    if (schedule.kind == WizardSchedule::Monthly)
        return ParseMonthly(switches, schedule, error);
    return ParseRepeats(switches, schedule, error);
}
