#pragma once

#include "tasks/WorkItem.h"
#include "tasks/WorkItemStore.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// One pass of the runner that the user's timer starts every minute: it starts the program
// of every stored work item whose trigger has a run after the item's last check and not
// after now. Times are UTC seconds; now counts by whole minutes (its seconds are dropped),
// so a run at 10:05 is due from the pass at 10:05:00 on, and a second pass in that minute
// finds it done. Runs missed while no pass came (the computer was off) give one start; when
// all of them lie more than kGraceSeconds before now, the item is not started but reported
// as skipped. A one-time item is deleted when it is started or skipped; a recurring one
// gets now's minute as its last check. That change is stored before the program is started,
// and the whole pass holds the store's folder lock, so that runners that meet in one minute
// start each due item exactly once (a start that then fails is not tried again). A last
// check later than now (stored while the clock ran ahead) counts as the minute before now.
class CDueRunner {
public:
    // How late a missed run may still start.
    static constexpr int64_t kGraceSeconds = 24 * 60 * 60;
    // How long a pass waits for another runner's pass to end: less than the minute between
    // two passes, so that runners cannot pile up behind one that hangs.
    static constexpr int kLockWaitMs = 50 * 1000;

    enum class Decision {
        NotDue,
        Run,
        SkipPastGrace, // every missed run is older than the grace period
    };
    struct Due {
        Decision decision = Decision::NotDue;
        int64_t runTime = 0; // Run: the first run within the grace period; Skip: the first missed run
    };

    enum class Outcome {
        Started,
        SkippedPastGrace,
        Failed, // the item could not be read or updated (not started), or the start failed
    };
    struct Result {
        std::string name;
        Outcome outcome = Outcome::Failed;
        int64_t runTime = 0; // as in Due; 0 when the item could not be read
        std::string error;
    };
    // Starts the item's program; false with the reason when it did not start. Called after
    // the store records the run, while the pass holds the lock: it should not wait for the
    // program.
    using StartProgram = std::function<bool(const std::string& name, const WorkItem& item, std::string& error)>;

    CDueRunner(CWorkItemStore store, int64_t now);

    // Whether the item is due now, from its trigger and last check alone.
    static Due Decide(const WorkItem& item, int64_t now);

    // Passes over the store, in name order, and appends one result per item started,
    // skipped or failed (items not due give none). False with the reason when the pass could
    // not run at all: the lock or the listing failed. A missing store folder holds no items.
    bool Pass(const StartProgram& start, std::vector<Result>& results, std::string& error) const;

private:
    // Fills the item's result; false when the item is not due (no result).
    bool PassOne(const std::string& name, const StartProgram& start, Result& result) const;
    // Records that the item's runs up to now are dealt with.
    bool RecordRun(const std::string& name, const WorkItem& item, std::string& error) const;

    CWorkItemStore m_store;
    int64_t m_now;
};
