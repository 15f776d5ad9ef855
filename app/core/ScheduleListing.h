#pragma once

#include "tasks/TaskTrigger.h"
#include "tasks/WorkItemStore.h"

#include <cstdint>
#include <cstdio>
#include <string>

// The user's work items as `clipharvest --schedules` shows them: for each its name, its
// trigger in words, its next run in local time with the UTC offset, its last run with the
// result and log, and its task file. As text, a block per item; as JSON, one object a line.
class CScheduleListing {
public:
    enum class Form { Text, Json };

    CScheduleListing(CWorkItemStore store, std::string runsFolder, int64_t now);

    // Prints every item; false with the reason when the store cannot be listed (an item
    // that cannot be read is shown with its error).
    bool Print(FILE* out, Form form, std::string& error) const;

    // "2026-03-29 10:00 +0200": local time and its offset from UTC.
    static std::string LocalTime(int64_t utcSeconds);
    // "2026-03-29T10:00:00+02:00".
    static std::string IsoTime(int64_t utcSeconds);
    // "every 2 weeks on Mon, Sun at 08:00, from 2026-03-02, until 2026-06-30", ...
    static std::string TriggerWords(const TaskTrigger& trigger);

private:
    struct Entry;
    Entry Describe(const std::string& name) const;
    static void PrintText(FILE* out, const Entry& entry);
    static void PrintJson(FILE* out, const Entry& entry);

    CWorkItemStore m_store;
    std::string m_runsFolder;
    int64_t m_now;
};
