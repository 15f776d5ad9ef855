#pragma once

#include "app/core/DownloadTask.h"
#include "platform/MessageTarget.h"

#include <list>
#include <memory>
#include <string>
#include <vector>

class CVTSequencesCtrl;
class IUserMessages;
class ITaskQueueView;

namespace MultiFormatExporter {
struct CExportProgress;
}

// ClipHarvest's queue of download tasks and the run of each: the sequences control lists a
// task's recordings day by day, downloads those that overlap its interval into a work
// folder of the task's own, and the task's exporter turns them into its video file. Lives
// on the thread of the window (or of the headless front) that shows it; tasks added before
// a view is set are queued without a row, and setting the view gives each of them its row.
//
// The control's waiting calls handle events meanwhile, so any task may be cancelled or
// removed during them: the run keeps no task across a control call and finds it again by
// its id afterwards.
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
    // Shows the task and opens its recorder connection: state 0, or 5 when that fails (a
    // control without a free connection leaves it at 0, to be opened when it starts).
    void InsertRow(CDownloadTask& task);
    // Queues every camera of a task file; false (nothing queued, the reason shown) when the
    // file does not exist, cannot be read or holds no valid interval. With the show flag set
    // and a view, the view is asked to show. A file marked for deletion after use is deleted
    // once its tasks are queued.
    bool RunTaskFile(const std::string& path);
    // Stores the state, tells the view and, unless the task now waits or lists (0, 2, 7),
    // gives queued tasks their turn.
    void SetTaskState(int32_t id, int32_t state);

    // Set when the program was started to run a task file: the window shows itself.
    void SetShowFlag(bool show) { m_showFlag = show; }
    bool ShowFlag() const { return m_showFlag; }

    // Queued tasks start from now on (the window or front is up).
    void EnableQueue() { m_queueEnabled = true; }
    // Starts, in queue order, every queued task whose recorder serves no other task.
    void ProcessQueue();
    // Starts a run: lists the task's recordings, then downloads and exports them.
    void StartDownload(int32_t id);
    // "Start" by hand: refused, with the message shown, while another task of the same
    // recorder lists or downloads. False when refused.
    bool StartByHand(int32_t id);
    // Cancels a listing, download or export (states 7, 1, 6); other states are left alone.
    void Cancel(int32_t id);
    // Cancels the task, closes its connection and removes it from the queue.
    void Remove(int32_t id);
    // Ends every task that has not ended as cancelled. With keepWorkFolders (the system is
    // shutting down) the downloads made so far stay for a later run.
    void CancelAll(bool keepWorkFolders);
    // Closes every task's connection and empties the queue (the program is closing).
    void RemoveAll();

    // The control's download window of a task: shown or hidden; its status (nonzero shown,
    // -1 none).
    int16_t ShowDownloadWindow(int32_t id, bool show);
    int32_t DownloadWindowStatus(int32_t id) const;

    // Events of the control and messages of the exporters.
    void OnGetFirstRecord(int32_t id, int64_t recordId);
    void OnDownloadProgress(int32_t id, int percent);
    void OnDownloadSequenceFinish(int32_t id, int result);
    void OnExportMessage(uint32_t message, const MultiFormatExporter::CExportProgress& progress);

    const std::list<CDownloadTask>& Tasks() const { return m_tasks; }
    CDownloadTask* Find(int32_t id);
    const CDownloadTask* Find(int32_t id) const;

private:
    // Another task of the same recorder (address and port) is in one of `states`.
    bool RecorderBusy(const CDownloadTask& task, std::initializer_list<int32_t> states) const;
    // Another task of the same recorder in a run holds the record.
    bool RecordHeldElsewhere(const CDownloadTask& task) const;
    // Opens the task's connection: the control's result.
    int16_t OpenConnection(int32_t id);
    // Asks for the recordings of the task's cursor day; a reply at once is listed at once.
    void ListDay(int32_t id);
    // Goes through the day's recordings from `recordId`, keeping those that overlap the
    // interval, then on to the next day or, after the last, to the download.
    void ContinueListing(int32_t id, int64_t recordId);
    // A listing that ended: the wrong password, a failure, or nothing (kept going).
    bool ListingEnded(int32_t id, int64_t recordId);
    // After the last day: nothing kept, a record another task holds, or the download.
    void FinishListing(int32_t id);
    void RequestDownload(int32_t id);
    // The download ended well: the recordings go to the exporter.
    void HandOff(int32_t id);
    // A fresh export run for a task that starts again.
    bool PrepareExport(CDownloadTask& task);
    // Ends the run in `state`: the connection closed, an unfinished export ended, the work
    // folder removed (unless kept), and then the state set.
    void EndRun(int32_t id, int32_t state, bool keepWorkFolder = false);
    void Fail(int32_t id, const std::string& reason);
    void ShowProgress(CDownloadTask& task);
    // Why the handle's last listing failed, or "" when it did not.
    std::string ListingFailure(int32_t id) const;

    IUserMessages& m_messages;
    ITaskQueueView* m_view = nullptr;
    std::unique_ptr<CVTSequencesCtrl> m_control;
    std::list<CDownloadTask> m_tasks;
    bool m_showFlag = false;
    bool m_queueEnabled = false;
    bool m_processing = false;   // ProcessQueue runs (a nested call asks for another pass)
    bool m_processAgain = false;
    int m_refused = 0;
    // Where the exporters post their progress (on the queue's thread).
    CMessageTarget m_exportTarget;
};
