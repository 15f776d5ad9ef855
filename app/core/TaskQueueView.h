#pragma once

class CDownloadTask;

// What shows the task queue: the main window's list, or the headless front's lines. Each
// call comes on the queue's thread, after the change.
class ITaskQueueView {
public:
    virtual ~ITaskQueueView() = default;
    // A task got its row (in queue order).
    virtual void RowInserted(const CDownloadTask& task) = 0;
    // A task's state changed (its text is TaskState::Text).
    virtual void StateChanged(const CDownloadTask& task) = 0;
    // A task's progress changed: its bar (m_progress of 0..m_progressMax) and its percent
    // column (m_percent, -1 for none).
    virtual void ProgressChanged(const CDownloadTask& task) = 0;
    // A task's row is gone (removed from the queue).
    virtual void RowRemoved(const CDownloadTask& task) = 0;
    // Tasks of a task file started with the program are queued: show the window.
    virtual void ShowRequested() = 0;
};
