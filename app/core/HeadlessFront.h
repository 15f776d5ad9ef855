#pragma once

#include "app/core/StderrMessages.h"
#include "app/core/TaskQueue.h"
#include "app/core/TaskQueueView.h"

#include <cstdio>
#include <string>

// ClipHarvest without a window: runs the tasks of one task file on the queue the window
// would use, reports each task's state as a line, and ends when every task has ended, or
// at SIGINT or SIGTERM, which act as the window's "Exit". Needs a Qt application (the
// offscreen platform does: exports paint their stamps).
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
    void RowRemoved(const CDownloadTask& task) override;
    void ShowRequested() override {}

private:
    // Runs the queued tasks until each has ended or a quit signal came; their status.
    int RunUntilEnded();
    void PrintTask(const CDownloadTask& task);
    bool AllEnded() const;

    FILE* m_out;
    CStderrMessages m_messages;
    CTaskQueue m_queue{m_messages};
    bool m_running = false;
    bool m_interrupted = false; // by SIGINT or SIGTERM
};
