#pragma once

#include "tasks/DueRunner.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

// `clipharvest --run-due`, which the user's timer starts every minute: one pass of the
// due-run runner over the user's work items. A due item starts when it is the user's own
// (items of another account are refused: they would run with this user's rights), when
// its parameters name a task file, and, for an item that must not start on battery, when
// the computer is on mains. It starts detached (see CRunLauncher): handed to the user's
// running instance when one runs, else as a headless run with a log of its own. Each item
// started, skipped or refused gives a line on the log and a run record, so that
// `--schedules` shows what happened.
class CRunDue {
public:
    struct Places {
        std::string store;     // the work items
        std::string runs;      // run records and logs
        std::string powerRoot; // the power supply folders (CPowerSupply)
    };

    CRunDue(Places places, int64_t now, FILE* log = stderr);

    // 0 when the pass ran, even when items failed to start (each is logged and recorded);
    // 1 when it could not run (the store's lock or listing failed).
    int Run();

private:
    bool Start(const std::string& name, const WorkItem& item, std::string& error);
    // Why the item may not start now, or "" when it may; its task file in `taskFile`.
    std::string Refusal(const WorkItem& item, std::string& taskFile) const;
    void Report(const CDueRunner::Result& result);
    void RecordNotStarted(const std::string& name, const std::string& reason) const;

    Places m_places;
    int64_t m_now;
    FILE* m_log;
    std::map<std::string, std::string> m_logs; // item name -> log of the run started
};
