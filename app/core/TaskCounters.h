#pragma once

#include <cstdint>
#include <span>
#include <string>

// What the tray shows about the task list: how many tasks are active and queued, whether
// any completed or failed, the tooltip text and the icon for when nothing is active.
class CTaskCounters {
public:
    // `states` holds the state (0..9) of every task in the list; other values count nowhere.
    explicit CTaskCounters(std::span<const int> states);

    int Active() const { return m_active; }
    int Queued() const { return m_queued; }
    bool AnyCompleted() const { return m_completed; }
    bool AnyFailed() const { return m_failed; }
    // The icon animates while a task is active.
    bool Animates() const { return m_active > 0; }

    // The icon shown while nothing is active: "done" once a task completed, with an error
    // mark while a task in the list failed or was refused by its recorder.
    uint32_t StillIconId() const;
    // The active line, a line break and the queued line.
    std::string TooltipText() const;

private:
    int m_active = 0;
    int m_queued = 0;
    bool m_completed = false;
    bool m_failed = false;
};
