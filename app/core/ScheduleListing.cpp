/*
 * Lists the stored work items, either as text blocks or as one JSON object per line. Print takes
 * the names from the store, and for each one Describe loads the item and words its trigger.
 * Describe also computes the next run from the later of the item's last check and the current
 * minute, takes the task file from the saved parameters and reads the last run record. PrintText
 * or PrintJson then writes the entry. An item that cannot be loaded still gets an entry with its
 * name and the error, so one bad item does not stop the listing.
 */
#include "app/core/ScheduleListing.h"

#include "app/core/CmdLineParser.h"
#include "app/core/RunRecord.h"
#include "platform/JsonText.h"
#include "platform/TextFormat.h"
#include "tasks/TriggerSchedule.h"

#include <algorithm>
#include <ctime>
#include <optional>
#include <vector>

namespace {

constexpr const char* kWeekdayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"}; // trigger bit order
constexpr const char* kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char* kWeekNames[] = {"first", "second", "third", "fourth", "last"};

std::string Formatted(int64_t utcSeconds, const char* format)
{
    // localtime_r uses the user's time zone; a failed conversion, or text that does not fit in 64
    // bytes, gives "?".
    const std::time_t moment = static_cast<std::time_t>(utcSeconds);
    std::tm local{};
    char text[64] = {};
    if (!localtime_r(&moment, &local) || std::strftime(text, sizeof text, format, &local) == 0)
        return "?";
    return text;
}

// The names of the set bits, Monday first for weekdays.
std::string WeekdayList(uint16_t mask)
{
    std::string text;
    // i runs from 1 to 7, so i % 7 visits bits 1 to 6 and then 0: Monday to Saturday, then Sunday.
    // A mask of 0b11 gives "Mon, Sun".
    for (int i = 1; i <= 7; ++i) {
        if (mask & (1 << (i % 7)))
            text += (text.empty() ? "" : ", ") + std::string(kWeekdayNames[i % 7]);
    }
    return text;
}

std::string MonthList(uint16_t mask)
{
    // Only the twelve month bits are compared, so higher bits do not prevent the short form.
    if ((mask & TaskTrigger::kAllMonths) == TaskTrigger::kAllMonths)
        return "every month";
    std::string text;
    for (int i = 0; i < 12; ++i) {
        if (mask & (1 << i))
            text += (text.empty() ? "" : ", ") + std::string(kMonthNames[i]);
    }
    return text;
}

std::string DayList(uint32_t mask)
{
    std::string text;
    int count = 0;
    // Bit i stands for day i + 1: a mask of 0b101 gives "days 1, 3", and a single bit gives "day
    // N".
    for (int i = 0; i < 31; ++i) {
        if (mask & (uint32_t{1} << i)) {
            text += (text.empty() ? "" : ", ") + std::to_string(i + 1);
            ++count;
        }
    }
    return (count == 1 ? "day " : "days ") + text;
}

std::string Every(int count, const char* unit)
{
    // Every(1, "day") gives "every day", and Every(3, "week") gives "every 3 weeks".
    return count == 1 ? std::string("every ") + unit : "every " + std::to_string(count) + " " + unit + "s";
}

std::string JsonOr(const std::optional<std::string>& text)
{
    return text ? JsonString(*text) : "null";
}

} // namespace

struct CScheduleListing::Entry {
    std::string name;
    // When error is set, only name is filled in.
    std::string error; // the item could not be read
    WorkItem item;
    std::string trigger;
    std::optional<int64_t> nextRun;
    std::string taskFile;
    std::optional<CRunRecord> last;
    std::string log;
};

CScheduleListing::CScheduleListing(CWorkItemStore store, std::string runsFolder, int64_t now)
    : m_store(std::move(store))
    , m_runsFolder(std::move(runsFolder))
    , m_now(now)
{
}

std::string CScheduleListing::LocalTime(int64_t utcSeconds)
{
    return Formatted(utcSeconds, "%Y-%m-%d %H:%M %z");
}

std::string CScheduleListing::IsoTime(int64_t utcSeconds)
{
    std::string text = Formatted(utcSeconds, "%Y-%m-%dT%H:%M:%S%z");
    // strftime's %z gives +0200, and a colon before the last two digits makes +02:00; the size
    // check leaves "?" untouched.
    if (text.size() > 5)
        text.insert(text.size() - 2, ":"); // +0200 as +02:00
    return text;
}

std::string CScheduleListing::TriggerWords(const TaskTrigger& t)
{
    const std::string at = FormatText(" at %02u:%02u", t.startHour, t.startMinute);
    // A weekly trigger with weeksInterval 2, Monday and Friday bits, starting at 9:05 reads "every
    // 2 weeks on Mon, Fri at 09:05, from " followed by the begin date.
    const std::string begin = FormatText("%04u-%02u-%02u", t.beginYear, t.beginMonth, t.beginDay);
    const std::string from = ", from " + begin;
    std::string words;
    switch (t.type) {
    case TaskTrigger::Type::Once:
        // A one-time trigger returns here, so it never gets a "from" or "until" part.
        return "once on " + begin + at;
    case TaskTrigger::Type::Daily:
        words = Every(t.daysInterval, "day") + at + from;
        break;
    case TaskTrigger::Type::Weekly:
        words = Every(t.weeksInterval, "week") + " on " + WeekdayList(t.daysOfTheWeek) + at + from;
        break;
    case TaskTrigger::Type::MonthlyDate:
        words = "on " + DayList(t.days) + " of " + MonthList(t.months) + at + from;
        break;
    case TaskTrigger::Type::MonthlyWeekday: {
        // whichWeek 1 to 5 maps to "first" through "last"; any other value prints "?".
        const char* week = t.whichWeek >= 1 && t.whichWeek <= 5 ? kWeekNames[t.whichWeek - 1] : "?";
        words = std::string("on the ") + week + " " + WeekdayList(t.daysOfTheWeek) + " of " + MonthList(t.months) +
                at + from;
        break;
    }
    default:
        return "an unknown trigger";
    }
    if (t.flags & TaskTrigger::kHasEndDate)
        words += FormatText(", until %04u-%02u-%02u", t.endYear, t.endMonth, t.endDay);
    return words;
}

CScheduleListing::Entry CScheduleListing::Describe(const std::string& name) const
{
    Entry entry;
    entry.name = name;
    if (!m_store.Load(name, entry.item, entry.error))
        return entry;
    entry.trigger = TriggerWords(entry.item.trigger);
    // Searching from the later of lastCheck and just before the current minute shows a run still
    // to come, not one already past that the runner has not yet checked.
    entry.nextRun = CTriggerSchedule(entry.item.trigger).NextRunAfter(std::max(entry.item.lastCheck, WorkItem::MinuteOf(m_now) - 1));
    // The saved parameters are parsed as a single argument string, with names matched
    // case-insensitively, to find -file.
    const CCmdLineParser parameters(std::vector<std::string>{entry.item.parameters},
                                    CCmdLineParser::Names::CaseInsensitive);
    const std::string* file = parameters.GetKey("file");
    entry.taskFile = file ? *file : "";
    CRunRecord record;
    std::string ignored; // no record: the item has not run yet
    // With no record, last stays empty and the item shows "never".
    if (record.Load(CRunRecord::PathOf(m_runsFolder, name), ignored)) {
        entry.last = record;
        // A log path is given only for a run that has started, and it is derived from its start
        // time.
        if (record.state != CRunRecord::State::NotStarted)
            entry.log = CRunRecord::LogPathOf(m_runsFolder, name, record.started);
    }
    return entry;
}

void CScheduleListing::PrintText(FILE* out, const Entry& e)
{
    std::fprintf(out, "%s\n", e.name.c_str());
    if (!e.error.empty()) {
        std::fprintf(out, "  error:     %s\n", e.error.c_str());
        return;
    }
    std::fprintf(out, "  when:      %s\n", e.trigger.c_str());
    std::fprintf(out, "  next run:  %s\n", e.nextRun ? LocalTime(*e.nextRun).c_str() : "none");
    if (e.last)
        std::fprintf(out, "  last run:  %s, %s\n", LocalTime(e.last->started).c_str(), e.last->Words().c_str());
    else
        std::fprintf(out, "  last run:  never\n");
    if (!e.log.empty())
        std::fprintf(out, "  log:       %s\n", e.log.c_str());
    std::fprintf(out, "  task file: %s\n", e.taskFile.c_str());
}

void CScheduleListing::PrintJson(FILE* out, const Entry& e)
{
    if (!e.error.empty()) {
        std::fprintf(out, "{\"name\":%s,\"error\":%s}\n", JsonString(e.name).c_str(), JsonString(e.error).c_str());
        return;
    }
    const auto time = [](const std::optional<int64_t>& moment) {
        return moment ? JsonString(IsoTime(*moment)) : std::string("null");
    };
    std::optional<std::string> result, log;
    std::optional<int64_t> lastRun;
    if (e.last) {
        result = e.last->Words();
        lastRun = e.last->started;
    }
    if (!e.log.empty())
        log = e.log;
    std::fprintf(out,
                 "{\"name\":%s,\"trigger\":%s,\"nextRun\":%s,\"lastRun\":%s,\"lastResult\":%s,\"lastSucceeded\":%s,"
                 "\"log\":%s,\"taskFile\":%s,\"program\":%s,\"account\":%s}\n",
                 JsonString(e.name).c_str(), JsonString(e.trigger).c_str(), time(e.nextRun).c_str(),
                 time(lastRun).c_str(), JsonOr(result).c_str(),
                 e.last && e.last->Known() ? (e.last->Succeeded() ? "true" : "false") : "null", JsonOr(log).c_str(),
                 JsonString(e.taskFile).c_str(), JsonString(e.item.program).c_str(),
                 JsonString(e.item.account).c_str());
}

bool CScheduleListing::Print(FILE* out, Form form, std::string& error) const
{
    std::vector<std::string> names;
    if (!m_store.List(names, error))
        return false;
    // Each entry is described and printed in turn, in the store's order; only listing the names
    // can fail.
    for (const std::string& name : names) {
        const Entry entry = Describe(name);
        if (form == Form::Json)
            PrintJson(out, entry);
        else
            PrintText(out, entry);
    }
    return true;
}
