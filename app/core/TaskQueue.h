#pragma once

#include "app/core/DownloadTask.h"

#include <list>
#include <memory>
#include <string>

class CVTSequencesCtrl;
class IUserMessages;
class ITaskQueueView;

// ClipHarvest's queue of download tasks and the sequences control that serves them, on the
// thread of the window (or of the headless front) that shows it. Tasks added before a view
// is set are queued without a row; setting the view gives each of them its row.
class CTaskQueue {
public:
    explicit CTaskQueue(IUserMessages& messages);
    ~CTaskQueue();
    CTaskQueue(const CTaskQueue&) = delete;
    CTaskQueue& operator=(const CTaskQueue&) = delete;

    // Makes the sequences control through the component registry; when the registry does
    // not know it, the library shipped with the program is registered first. False with
    // `error` when no control can be made.
    bool CreateControl(std::string& error);
    CVTSequencesCtrl* Control() const { return m_control.get(); }

    // The view that shows the queue (null: none). Queued tasks get their rows now.
    void SetView(ITaskQueueView* view);

    // Queues a download of one camera over an interval: the task gets the next id and its
    // exporter; when the exporter cannot start, the message is shown and false returned.
    // With a view the task gets its row.
    bool AddDownload(const CCameras& camera, const COleDateTime& from, const COleDateTime& to,
                     const DOWNLOADOPTIONS& options);
    // How many downloads AddDownload refused so far: a run they belonged to is incomplete.
    int Refused() const { return m_refused; }
    // Shows the task and opens its recorder connection: state 0, or 5 when that fails.
    void InsertRow(CDownloadTask& task);
    // Queues every camera of a task file; false (nothing queued, the reason shown) when the
    // file does not exist or cannot be read. With the show flag set and a view, the view is asked to show.
    // A file marked for deletion after use is deleted once its tasks are queued.
    bool RunTaskFile(const std::string& path);
    void SetTaskState(CDownloadTask& task, int32_t state);

    // Set when the program was started to run a task file: the window shows itself.
    void SetShowFlag(bool show) { m_showFlag = show; }
    bool ShowFlag() const { return m_showFlag; }

    // Closes every task's connection and empties the queue (the program is closing).
    void RemoveAll();

    const std::list<CDownloadTask>& Tasks() const { return m_tasks; }
    CDownloadTask* Find(int32_t id);

private:
    IUserMessages& m_messages;
    ITaskQueueView* m_view = nullptr;
    std::unique_ptr<CVTSequencesCtrl> m_control;
    std::list<CDownloadTask> m_tasks;
    bool m_showFlag = false;
    int m_refused = 0;
};
