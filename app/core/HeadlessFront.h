#pragma once

#include "app/core/StderrMessages.h"
#include "app/core/TaskQueue.h"
#include "app/core/TaskQueueView.h"

#include <chrono>
#include <cstdio>
#include <string>

// ClipHarvest without a window: runs the tasks of one task file on the queue the window
// would use and ends when every task has ended. On a terminal it keeps one line a task up
// to date (camera, recorder, state, percent); otherwise it writes a line at each change of
// state. Then it sums up the states and the videos written. SIGINT and SIGTERM cancel every
// task; after SIGTERM (the system shutting down) the downloads made so far stay for a later
// run, after SIGINT they go. Needs a Qt application (the offscreen platform does: exports
// paint their stamps).
class CHeadlessFront : public ITaskQueueView {
public:
    // Exit statuses, the worst that a task ended in winning.
    enum ExitStatus : int {
        kAllCompleted = 0,
        kFailed = 1,
        kBadRequest = 2, // bad command line or task file
        kCancelled = 3,
        kWrongPassword = 4,
        kEmpty = 5,
    };

    explicit CHeadlessFront(FILE* out = stderr);
    // Queues the task file's cameras and runs until they end; the exit status.
    int Run(const std::string& taskFile);

    // The status of a queue: 0 when every task completed, else the worst state reached.
    static int StatusOf(const std::list<CDownloadTask>& tasks);

    void RowInserted(const CDownloadTask& task) override;
    void StateChanged(const CDownloadTask& task) override;
    void ProgressChanged(const CDownloadTask& task) override;
    void RowRemoved(const CDownloadTask& task) override;
    void ShowRequested() override {}

private:
    // Runs the queued tasks until each has ended; their status.
    int RunUntilEnded();
    void OnQuitSignal(int signalNumber);
    // Rewrites the terminal's task lines (at most every kRedrawInterval unless forced).
    void Redraw(bool force);
    void PrintSummary();
    bool AllEnded() const;

    static constexpr std::chrono::milliseconds kRedrawInterval{200};

    FILE* m_out;
    const bool m_terminal; // m_out is a terminal: lines are redrawn in place
    CStderrMessages m_messages;
    CTaskQueue m_queue{m_messages};
    bool m_running = false;
    int m_linesDrawn = 0;
    std::chrono::steady_clock::time_point m_lastRedraw{};
};
