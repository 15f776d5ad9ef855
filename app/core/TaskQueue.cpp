/*
 * Runs each queued download task through its states. StartDownload sets Connecting and lists
 * recordings day by day through ListDay and ContinueListing, with OnGetFirstRecord taking late
 * answers; FinishListing passes to RequestDownload (Downloading), OnDownloadSequenceFinish to
 * HandOff (Generating), and OnExportMessage ends the run as Completed. Every failure, cancel or
 * empty result goes through EndRun, which clears the run's flags, stops an unfinished export,
 * removes the work folder, closes the connection and sets the state last. SetTaskState drives
 * ProcessQueue, which starts stopped tasks whose recorder is idle.
 */
#include "app/core/TaskQueue.h"

#include "app/core/ExportHandOff.h"
#include "app/core/ExportManifest.h"
#include "app/core/FreeSpace.h"
#include "app/core/RecordSpan.h"
#include "app/core/StringTable.h"
#include "app/core/TaskQueueView.h"
#include "app/core/TaskState.h"
#include "app/core/UserMessages.h"
#include "app/core/WorkFolder.h"
#include "export/MultiformatExporter.h"
#include "platform/ComponentRegistry.h"
#include "resources/StringIds.h"
#include "sequences/control/ControlResults.h"
#include "sequences/control/Registration.h"
#include "sequences/control/VTSequencesCtrl.h"
#include "tasks/DownloadIni.h"

#include <cstdio>
#include <utility>

using MultiFormatExporter::CExportProgress;
using MultiFormatExporter::CMultiformatExporter;

namespace {
// The connections ClipHarvest opens speak the framed protocol.
constexpr int32_t kFramedRecorderType = 1;
// How long GetRecordDetails may wait for one record's details.
constexpr int32_t kDetailsWaitMs = 10000;
// Passed to GetFirstRecord so that it does not wait: the answer may come later through
// OnGetFirstRecord.
constexpr int32_t kNoWait = -1;
// What the control's listing error text says when the last listing did not fail.
constexpr char kNoError[] = "no error";
// The control's download window: hidden during a run, shown on request.
constexpr int32_t kHide = 0;
constexpr int32_t kShow = 5;
// Exporter steps: a message for every parse percent and every frame percent; none per frame
// written (nothing reads it).
constexpr uint32_t kPercentStep = 1;
constexpr uint32_t kNoFrameMessages = 0;
} // namespace

// The export target reads lParam as a pointer to a CExportProgress; a message with lParam 0 is
// dropped, and every message returns 0.
CTaskQueue::CTaskQueue(IUserMessages& messages)
    : m_messages(messages), m_exportTarget([this](uint32_t message, uintptr_t, intptr_t lParam) -> intptr_t {
          if (lParam != 0)
              OnExportMessage(message, *reinterpret_cast<const CExportProgress*>(lParam));
          return 0;
      })
{
}

CTaskQueue::~CTaskQueue()
{
    // Removing every task cancels the runs and closes their connections while the control still
    // exists; the control member is destroyed after this body.
    RemoveAll();
}

bool CTaskQueue::CreateControl(std::string& error)
{
    // The bundled library is registered only when the registry has no library for the class id; a
    // failed registration ends here with its own message.
    if (CComponentRegistry::LibraryOf(CVTSequencesCtrl::kClassId).empty() &&
        DllRegisterServer() != CComponentRegistry::kOk) {
        error = "the sequences control cannot be registered";
        return false;
    }
    QObject* object = CComponentRegistry::Create(CVTSequencesCtrl::kClassId, nullptr, error);
    if (!object)
        return false;
    // An object registered under the same class id may be of another build; qobject_cast rejects
    // it and it is deleted, since nothing else owns it.
    auto* control = qobject_cast<CVTSequencesCtrl*>(object);
    if (!control) {
        delete object;
        error = "the class registered as the sequences control (" + CComponentRegistry::LibraryOf(CVTSequencesCtrl::kClassId) +
                ") is another build of it; register this one with \"clipharvest -register\"";
        return false;
    }
    m_control.reset(control);
    // The control is each connection's context, so the connections end when the control is
    // destroyed.
    QObject::connect(control, &CVTSequencesCtrl::OnGetFirstRecord, control,
                     [this](int id, qint64 record) { OnGetFirstRecord(id, record); });
    QObject::connect(control, &CVTSequencesCtrl::OnDownloadProgress, control,
                     [this](int id, short percent) { OnDownloadProgress(id, percent); });
    QObject::connect(control, &CVTSequencesCtrl::OnDownloadSequenceFinish, control,
                     [this](int id, const QString&, int, int result) { OnDownloadSequenceFinish(id, result); });
    // Closing a download window only hides it: the download goes on.
    m_control->SetDownloadWindowMode(true, CStringTable::Load(StringId::CancelButton));
    return true;
}

void CTaskQueue::SetView(ITaskQueueView* view)
{
    m_view = view;
    if (!m_view)
        return;
    // Each non-null view gives every task a row and, through InsertRow, opens its connection again
    // and sets it to Stopped or Failed.
    for (CDownloadTask& task : m_tasks)
        InsertRow(task);
}

bool CTaskQueue::AddDownload(const CCameras& camera, const COleDateTime& from, const COleDateTime& to,
                             const DOWNLOADOPTIONS& options)
{
    if (!from.IsValid() || !to.IsValid()) {
        // A refused download is counted so that the caller can tell that a run of several tasks is
        // incomplete.
        ++m_refused;
        m_messages.Show(IUserMessages::Kind::Error, CStringTable::Load(StringId::BadInterval));
        return false;
    }
    CDownloadTask task;
    task.m_camera = camera;
    task.m_from = from;
    task.m_to = to;
    task.m_options = options;
    task.m_id = CDownloadTask::NextId();
    std::string error;
    if (!task.Init(error)) {
        ++m_refused;
        m_messages.Show(IUserMessages::Kind::Error, error);
        return false;
    }
    // Progress of this task's export is posted to the queue's message target, one message per
    // parse percent and per frame percent.
    task.GetExporter()->SetNotifyWindow(m_exportTarget.Port(), kPercentStep, kPercentStep, kNoFrameMessages);
    // The queue keeps its own copy; the local task goes, its exporter lives on in the copy.
    CDownloadTask& queued = m_tasks.emplace_back(task);
    if (m_view)
        InsertRow(queued);
    return true;
}

void CTaskQueue::InsertRow(CDownloadTask& task)
{
    const int32_t id = task.m_id;
    if (m_view)
        m_view->RowInserted(task);
    // Opening a connection may handle events that remove the task, so the state is set only when
    // it is found again; kNoFreeSlot still counts as Stopped, since the connection is opened again
    // when the run starts.
    const int16_t result = OpenConnection(id);
    if (Find(id))
        SetTaskState(id, result == ControlResult::kOk || result == ControlResult::kNoFreeSlot ? TaskState::Stopped
                                                                                             : TaskState::Failed);
}

int16_t CTaskQueue::OpenConnection(int32_t id)
{
    const CDownloadTask* task = Find(id);
    if (!task || !m_control)
        return -1;
    const CCameras& camera = task->m_camera;
    return m_control->Open(id, kFramedRecorderType, camera.IPAddress, static_cast<int16_t>(camera.Port),
                           camera.Username, camera.Password);
}

bool CTaskQueue::RunTaskFile(const std::string& path)
{
    CDownloadIni file;
    std::string error;
    if (!file.Open(path)) {
        m_messages.Show(IUserMessages::Kind::Error, CStringTable::Load(StringId::TaskFileNotFound) + " (" + path + ")");
        return false;
    }
    if (!file.Load(error)) {
        m_messages.Show(IUserMessages::Kind::Error, path + ": " + error);
        return false;
    }
    // The interval must be valid and strictly increasing; one equal or reversed interval refuses
    // the whole file.
    if (!file.m_from.IsValid() || !file.m_to.IsValid() || !(file.m_from < file.m_to)) {
        m_messages.Show(IUserMessages::Kind::Error, CStringTable::Load(StringId::BadInterval) + " (" + path + ")");
        return false;
    }
    // A camera that AddDownload refuses shows its message and is counted in m_refused; the other
    // cameras are still queued.
    for (const CCameras& camera : file.m_cameras)
        AddDownload(camera, file.m_from, file.m_to, file.m_options);
    if (m_showFlag && m_view)
        m_view->ShowRequested();
    // The file is deleted only after its tasks are queued; a failed deletion is reported on
    // standard error and the function still returns true.
    if (file.m_autoDelete && std::remove(path.c_str()) != 0)
        std::perror(("clipharvest: " + path).c_str());
    return true;
}

void CTaskQueue::SetTaskState(int32_t id, int32_t state)
{
    CDownloadTask* task = Find(id);
    if (!task)
        return;
    task->m_state = state;
    if (m_view)
        m_view->StateChanged(*task);
    // Stopped, Paused and Connecting skip the queue pass; every other state, end states included,
    // may free a recorder. Without the Connecting exception, StartDownload would re-enter
    // ProcessQueue as it starts each task.
    if (state != TaskState::Stopped && state != TaskState::Paused && state != TaskState::Connecting)
        ProcessQueue();
}

void CTaskQueue::ProcessQueue()
{
    if (!m_queueEnabled)
        return;
    // A call nested inside a pass (a task ending during StartDownload) only asks the running pass
    // to go round once more.
    if (m_processing) {
        m_processAgain = true;
        return;
    }
    m_processing = true;
    do {
        m_processAgain = false;
        // The ids are gathered first because StartDownload can end or remove tasks; each is found
        // again and rechecked. Example: A and B stopped on one recorder: A starts and turns
        // Connecting, so B sees the recorder busy and stays Stopped.
        std::vector<int32_t> queued;
        for (const CDownloadTask& task : m_tasks) {
            if (task.m_state == TaskState::Stopped)
                queued.push_back(task.m_id);
        }
        for (int32_t id : queued) {
            const CDownloadTask* task = Find(id);
            if (task && task->m_state == TaskState::Stopped &&
                !RecorderBusy(*task, {TaskState::Downloading, TaskState::Connecting}))
                StartDownload(id);
        }
    } while (m_processAgain);
    m_processing = false;
}

bool CTaskQueue::RecorderBusy(const CDownloadTask& task, std::initializer_list<int32_t> states) const
{
    for (const CDownloadTask& other : m_tasks) {
        // A recorder is its address and port; the device id is not compared, so two cameras of one
        // recorder count as busy with each other.
        if (other.m_id == task.m_id || other.m_camera.IPAddress != task.m_camera.IPAddress ||
            other.m_camera.Port != task.m_camera.Port)
            continue;
        for (int32_t state : states) {
            if (other.m_state == state)
                return true;
        }
    }
    return false;
}

bool CTaskQueue::StartByHand(int32_t id)
{
    const CDownloadTask* task = Find(id);
    if (!task)
        return false;
    // The task's own state is not checked here; only another task of the same recorder that lists
    // or downloads refuses the start.
    if (RecorderBusy(*task, {TaskState::Downloading, TaskState::Connecting})) {
        m_messages.Show(IUserMessages::Kind::Error, CStringTable::Load(StringId::SameRecorderBusy));
        return false;
    }
    StartDownload(id);
    return true;
}

void CTaskQueue::StartDownload(int32_t id)
{
    CDownloadTask* task = Find(id);
    if (!task)
        return;
    // Every field of an earlier run is reset, and the cursor starts at the day of `from`.
    task->m_listingPending = false;
    task->m_downloadRequested = false;
    task->m_outputPath.clear();
    task->m_failure.clear();
    task->ClearRecords();
    task->m_cursor = task->m_from.DateOnly();
    // Connecting marks this run: each later step checks for it after a control call, and it does
    // not start the queue.
    SetTaskState(id, TaskState::Connecting);
    // A start day later than the end day fails the run with no failure text.
    if (RecordSpan::DayNumber(task->m_from) > RecordSpan::DayNumber(task->m_to))
        return EndRun(id, TaskState::Failed);
    if (!PrepareExport(*task))
        return EndRun(id, TaskState::Failed);
    const int16_t opened = OpenConnection(id);
    // Opening may handle events; a task cancelled or removed meanwhile is left as it is.
    if (!(task = Find(id)) || task->m_state != TaskState::Connecting)
        return;
    if (opened == ControlResult::kNoFreeSlot)
        return SetTaskState(id, TaskState::Stopped); // starts again when a connection is free
    // kHandleInUse counts as success: the id may already hold a connection, as InsertRow opens
    // one.
    if (opened != ControlResult::kOk && opened != ControlResult::kHandleInUse)
        return Fail(id, "the recorder connection cannot be opened: " + m_control->LastErrorText(id));
    task->m_progressMax = 100;
    task->m_progress = 0;
    // Percent -1 until the download reports its first percent.
    task->m_percent = -1;
    ShowProgress(*task);
    ListDay(id);
}

bool CTaskQueue::PrepareExport(CDownloadTask& task)
{
    CMultiformatExporter* exporter = task.GetExporter();
    if (!exporter)
        return false;
    if (task.m_exportUsed) {
        // Each run writes its own output: nothing of a cancelled run is carried on.
        exporter->Finish();
        task.m_exporterReady = 0;
        task.m_exportUsed = false;
    }
    std::string error;
    // Init counts as success when nonzero, as in AddDownload; otherwise its error is shown and the
    // run fails.
    if (task.Init(error) != 0)
        return true;
    m_messages.Show(IUserMessages::Kind::Error, error);
    return false;
}

void CTaskQueue::ListDay(int32_t id)
{
    CDownloadTask* task = Find(id);
    // Set before the call: an answer that arrives through OnGetFirstRecord during the call clears
    // it, and this function then returns without listing a second time.
    task->m_listingPending = true;
    const std::string camera = std::to_string(task->m_camera.DeviceID);
    // The camera's device id goes to the control as a decimal string, the cursor as its date
    // value.
    const int64_t first = m_control->GetFirstRecord(id, camera, task->m_cursor.GetDate(), kNoWait);
    task = Find(id);
    if (!task || task->m_state != TaskState::Connecting || !task->m_listingPending)
        return;
    // kAnswerComes means the first record arrives later through OnGetFirstRecord.
    if (first == ControlResult::kAnswerComes)
        return;
    task->m_listingPending = false;
    ContinueListing(id, first);
}

void CTaskQueue::OnGetFirstRecord(int32_t id, int64_t recordId)
{
    CDownloadTask* task = Find(id);
    // A late answer (the task was cancelled or started again meanwhile) is not for this run.
    if (!task || task->m_state != TaskState::Connecting || !task->m_listingPending)
        return;
    // Cleared so that a second answer for the same request is dropped.
    task->m_listingPending = false;
    ContinueListing(id, recordId);
}

void CTaskQueue::ContinueListing(int32_t id, int64_t recordId)
{
    // A negative record id ends the day: -1 when the list is through or failed, any other value a
    // code that ListingEnded reports.
    while (recordId >= 0) {
        int32_t startMs = 0, endMs = 0;
        std::string text1, text2;
        int16_t value1 = 0, value2 = 0;
        const int16_t result = m_control->GetRecordDetails(id, recordId, &startMs, &endMs, &text1, &text2, &value1,
                                                           &value2, kDetailsWaitMs);
        CDownloadTask* task = Find(id);
        if (!task || task->m_state != TaskState::Connecting)
            return; // cancelled or removed while waiting
        if (result != 0) {
            // A nonzero details result becomes the record id, so ListingEnded fails the run with
            // that number.
            recordId = result; // the listing ends with the failure
            break;
        }
        COleDateTime start, end;
        // Clip gives the recording's start and end within the task's interval on the cursor day:
        // Kept stores them, Outside skips the recording, Bad fails the run.
        switch (RecordSpan::Clip(task->m_cursor, startMs, endMs, task->m_from, task->m_to, start, end)) {
        case RecordSpan::Verdict::Kept:
            task->AddRecord(recordId, start, end, text1, text2, value1);
            break;
        case RecordSpan::Verdict::Outside:
            break;
        case RecordSpan::Verdict::Bad:
            return Fail(id, "the recorder gave recording " + std::to_string(recordId) + " the times " +
                                std::to_string(startMs) + " to " + std::to_string(endMs) + " ms");
        }
        recordId = m_control->GetNextRecord(id);
        if (!(task = Find(id)) || task->m_state != TaskState::Connecting)
            return;
    }
    if (ListingEnded(id, recordId))
        return;
    CDownloadTask* task = Find(id);
    // Example: from March 5 08:00 to March 7 09:00 lists March 5, 6 and 7, then finishes; an
    // answer that comes at once makes each next day a nested call.
    if (RecordSpan::DayNumber(task->m_cursor) < RecordSpan::DayNumber(task->m_to)) {
        task->m_cursor = task->m_cursor.AddDays(1);
        return ListDay(id);
    }
    FinishListing(id);
}

bool CTaskQueue::ListingEnded(int32_t id, int64_t recordId)
{
    // A wrong password ends the run in its own state, with no failure text.
    if (recordId == ControlResult::kWrongPassword) {
        EndRun(id, TaskState::WrongPassword);
        return true;
    }
    if (recordId == ControlResult::kCancelled) {
        Fail(id, "the listing was cancelled");
        return true;
    }
    // With -1, only the control's error text tells a finished list from a failed one; any other
    // negative code always fails the run.
    const std::string failure = recordId == -1 ? ListingFailure(id) : "the listing ended with " + std::to_string(recordId);
    if (failure.empty())
        return false; // the day's list is through
    Fail(id, "the recordings cannot be listed: " + failure);
    return true;
}

std::string CTaskQueue::ListingFailure(int32_t id) const
{
    const std::string text = m_control->LastErrorText(id);
    // The exact text "no error" means the listing did not fail.
    return text == kNoError ? std::string() : text;
}

void CTaskQueue::FinishListing(int32_t id)
{
    CDownloadTask* task = Find(id);
    // No recording overlapped the interval on any day.
    if (task->GetRecords().empty())
        return EndRun(id, TaskState::Empty);
    if (RecordHeldElsewhere(*task)) {
        // Another run of the recorder downloads one of these records: try again later.
        task->ClearRecords();
        // Stopped does not start the queue, so the task waits until another state change gives it
        // a turn; its connection stays open.
        return SetTaskState(id, TaskState::Stopped);
    }
    RequestDownload(id);
}

bool CTaskQueue::RecordHeldElsewhere(const CDownloadTask& task) const
{
    for (const CDownloadTask& other : m_tasks) {
        // Only tasks of the same recorder in a run count; a Connecting task may still be listing,
        // so only its records so far are compared.
        if (other.m_id == task.m_id || other.m_camera.IPAddress != task.m_camera.IPAddress ||
            other.m_camera.Port != task.m_camera.Port ||
            (other.m_state != TaskState::Downloading && other.m_state != TaskState::Generating &&
             other.m_state != TaskState::Connecting))
            continue;
        for (const auto& mine : task.GetRecords()) {
            for (const auto& theirs : other.GetRecords()) {
                if (mine->m_id == theirs->m_id)
                    return true;
            }
        }
    }
    return false;
}

void CTaskQueue::RequestDownload(int32_t id)
{
    CDownloadTask* task = Find(id);
    std::string error;
    // The folder is named after the output and the task id.
    const std::string folder = WorkFolder::PathFor(task->OutputName(), id);
    // A disk that cannot hold the recordings and the video fails the run now, not when full.
    if (std::string shortage = FreeSpace::Shortage(*task, folder); !shortage.empty())
        return Fail(id, shortage);
    if (!WorkFolder::Create(folder, error))
        return Fail(id, "no folder for the downloads: " + error);
    // Stored so that EndRun or Remove removes it.
    task->m_workFolder = folder;
    std::vector<int64_t> ids;
    for (const auto& record : task->GetRecords())
        ids.push_back(record->m_id);
    const double from = task->m_from.GetDate(), to = task->m_to.GetDate();
    const std::string caption = task->m_camera.FileName;
    // Set before the download call: a finish event during the call clears it, and the check after
    // the call then stops this function.
    task->m_downloadRequested = true;
    // This call too may handle events, hence the check after it.
    m_control->ShowDownloadWindow(id, folder, kHide);
    if (!(task = Find(id)) || task->m_state != TaskState::Connecting)
        return;
    // Every kept record is requested at once for the task's interval, with the camera's file name
    // as caption.
    const int16_t result = m_control->DownloadMultipleSequences(id, ids, folder, from, to, 0, caption);
    task = Find(id);
    // The download may have ended, or the task been cancelled, while it was being started.
    if (!task || task->m_state != TaskState::Connecting || !task->m_downloadRequested)
        return;
    if (result == ControlResult::kNothingInInterval)
        return EndRun(id, TaskState::Empty);
    if (result != 0) {
        const std::string reason = m_control->DownloadErrorText(id);
        return Fail(id, "the download cannot start (" + std::to_string(result) + ")" +
                            (reason.empty() ? std::string() : ": " + reason));
    }
    SetTaskState(id, TaskState::Downloading);
    if (Find(id))
        m_control->ShowDownloadWindow(id, folder, kHide);
}

void CTaskQueue::OnDownloadProgress(int32_t id, int percent)
{
    CDownloadTask* task = Find(id);
    if (!task || task->m_state != TaskState::Downloading)
        return;
    task->m_progress = percent;
    // The download's percent is both the progress, out of a maximum of 100, and the shown percent.
    task->m_percent = percent;
    ShowProgress(*task);
}

void CTaskQueue::OnDownloadSequenceFinish(int32_t id, int result)
{
    CDownloadTask* task = Find(id);
    // Connecting is accepted too: the finish may arrive during DownloadMultipleSequences, before
    // the task is Downloading.
    if (!task || !task->m_downloadRequested ||
        (task->m_state != TaskState::Downloading && task->m_state != TaskState::Connecting))
        return;
    // Cleared so that RequestDownload, if still inside its call, stops after it.
    task->m_downloadRequested = false;
    if (result == ControlResult::kDownloadCancelled)
        return EndRun(id, TaskState::Cancelled);
    if (result != 0) {
        const std::string reason = m_control->DownloadErrorText(id);
        return Fail(id, "the download failed (" + std::to_string(result) + ")" +
                            (reason.empty() ? std::string() : ": " + reason));
    }
    HandOff(id);
}

void CTaskQueue::HandOff(int32_t id)
{
    // Closing may handle events, so the task is found and checked again afterwards.
    m_control->Close(id);
    CDownloadTask* task = Find(id);
    if (!task || (task->m_state != TaskState::Downloading && task->m_state != TaskState::Connecting))
        return;
    // Progress restarts at 0 of 100 until the exporter reports how many files it queued.
    task->m_progress = 0;
    task->m_progressMax = 100;
    ShowProgress(*task);
    CMultiformatExporter* exporter = task->GetExporter();
    if (!exporter)
        return Fail(id, "the task has no exporter");
    exporter->SetNotifyWindow(m_exportTarget.Port(), kPercentStep, kPercentStep, kNoFrameMessages);
    ExportHandOff::Inputs inputs = ExportHandOff::MakeInputs(*task, task->m_workFolder);
    // The video's record is published beside it before the video gets its name; the
    // downloads are digested as they are read, before the export deletes them.
    exporter->SetManifest(std::make_shared<CExportManifest>(*task, task->m_workFolder));
    // Set before AddInputs, so that a failure here or a later cancel makes EndRun cancel and
    // finish the export.
    task->m_exportUsed = true;
    if (!exporter->AddInputs(inputs))
        return Fail(id, "the export did not take the downloads: " + exporter->GetWriterMessage());
    SetTaskState(id, TaskState::Generating);
}

void CTaskQueue::OnExportMessage(uint32_t message, const CExportProgress& progress)
{
    // The progress tag carries the task id.
    const int32_t id = static_cast<int32_t>(progress.tag);
    CDownloadTask* task = Find(id);
    // Messages of an export that was cancelled, or of an earlier run, are late.
    if (!task || task->m_state != TaskState::Generating)
        return;
    switch (message) {
    case MultiFormatExporter::WM_EXPORT_INPUT_QUEUED:
        // Example: 3 files queued give a maximum of 300.
        task->m_progressMax = static_cast<int32_t>(progress.filesQueued) * 100;
        return ShowProgress(*task);
    case MultiFormatExporter::WM_EXPORT_FRAME_PROGRESS:
        // Example: one file done and the second at 40 percent give 140 of 300.
        task->m_progress = static_cast<int32_t>(progress.filesDone) * 100 + static_cast<int32_t>(progress.percent);
        return ShowProgress(*task);
    case MultiFormatExporter::WM_EXPORT_COMPLETE:
        // The writer error is checked first, then an empty video, then any unreadable download;
        // each fails the whole run.
        if (progress.writerError != 0)
            return Fail(id, "the export failed: " + task->GetExporter()->GetWriterMessage());
        if (progress.framesWritten == 0)
            return Fail(id, "no picture of the downloads could be exported");
        if (progress.filesFailed != 0)
            return Fail(id, std::to_string(progress.filesFailed) + " of " + std::to_string(progress.filesQueued) +
                                " downloaded files could not be read: no output written");
        task->m_outputPath = progress.outputName;
        task->m_progress = task->m_progressMax;
        task->m_percent = 100;
        ShowProgress(*task);
        return EndRun(id, TaskState::Completed);
    default:
        return;
    }
}

void CTaskQueue::ShowProgress(CDownloadTask& task)
{
    if (m_view)
        m_view->ProgressChanged(task);
}

void CTaskQueue::Fail(int32_t id, const std::string& reason)
{
    if (CDownloadTask* task = Find(id))
        task->m_failure = reason;
    EndRun(id, TaskState::Failed);
}

void CTaskQueue::EndRun(int32_t id, int32_t state, bool keepWorkFolder)
{
    CDownloadTask* task = Find(id);
    if (!task)
        return;
    // Cleared so that late events and answers of this run are dropped.
    task->m_listingPending = false;
    task->m_downloadRequested = false;
    // Nothing of the run may look done but a completed export; a new run starts afresh.
    if (state != TaskState::Completed && task->m_exporterReady != 0 && task->GetExporter()) {
        CMultiformatExporter* exporter = task->GetExporter();
        // Downloads that stay are kept whole: the stopped export deletes none of them.
        const bool deleting = keepWorkFolder ? exporter->SetDeleteSources(false) : true;
        if (task->m_exportUsed)
            exporter->Cancel();
        exporter->Finish();
        exporter->SetDeleteSources(deleting);
        task->m_exporterReady = 0;
        task->m_exportUsed = false;
    }
    // A kept folder is left to a later run: the task forgets it, so that removing the task
    // does not take it away.
    const std::string workFolder = std::exchange(task->m_workFolder, std::string());
    if (!keepWorkFolder)
        WorkFolder::Remove(workFolder);
    // The connection goes before the end is shown: twenty tasks at most hold one.
    if (m_control)
        m_control->Close(id);
    // The state comes last; an end state may start queued tasks through ProcessQueue.
    SetTaskState(id, state);
}

void CTaskQueue::Cancel(int32_t id)
{
    CDownloadTask* task = Find(id);
    if (!task)
        return;
    switch (task->m_state) {
    case TaskState::Connecting:
        // Ends the listing: a waiting call returns, a pending answer comes too late.
        task->m_listingPending = false;
        // Marked ended before the control call, so that events during the call find the run over.
        task->m_state = TaskState::Cancelled;
        m_control->Cancel(id);
        return EndRun(id, TaskState::Cancelled);
    case TaskState::Downloading:
        // Cleared so that the finish event of the cancelled download is dropped.
        task->m_downloadRequested = false;
        m_control->CancelDownloadSequence(id, task->m_camera.FileName);
        return EndRun(id, TaskState::Cancelled);
    case TaskState::Generating: {
        // Stopped, the worker has either written the video whole or left none: when it has,
        // its message is on the way and the run is done.
        CMultiformatExporter* exporter = task->GetExporter();
        exporter->Cancel();
        // A published name means the video was written whole, so the run completes instead of
        // being cancelled.
        if (std::string published = exporter->GetPublishedName(); !published.empty()) {
            task->m_outputPath = std::move(published);
            task->m_progress = task->m_progressMax;
            task->m_percent = 100;
            ShowProgress(*task);
            return EndRun(id, TaskState::Completed);
        }
        // Marked used so that EndRun cancels and finishes the export.
        task->m_exportUsed = true;
        return EndRun(id, TaskState::Cancelled);
    }
    default:
        // Stopped and ended tasks are left alone.
        return;
    }
}

void CTaskQueue::CancelAll(bool keepWorkFolders)
{
    // Queued tasks end too: nothing is left to start.
    m_queueEnabled = false;
    // Ids are copied first: EndRun and the control calls can change the list.
    std::vector<int32_t> ids;
    for (const CDownloadTask& task : m_tasks)
        ids.push_back(task.m_id);
    for (int32_t id : ids) {
        CDownloadTask* task = Find(id);
        if (!task || TaskState::IsFinal(task->m_state))
            continue;
        task->m_listingPending = false;
        task->m_downloadRequested = false;
        // The previous state chooses how the run is stopped.
        const int32_t state = std::exchange(task->m_state, TaskState::Cancelled);
        // Marked first: a second cancel, or events, while the control ends the connection
        // find the task ended.
        if (state == TaskState::Generating)
            task->m_exportUsed = true;
        // Only a listing or a download has a control operation to cancel; a queued task just ends.
        if (state == TaskState::Connecting || state == TaskState::Downloading)
            m_control->Cancel(id);
        EndRun(id, TaskState::Cancelled, keepWorkFolders);
    }
}

void CTaskQueue::Remove(int32_t id)
{
    // Cancel ends any running part first; a Stopped or ended task is only taken out.
    Cancel(id);
    auto it = m_tasks.begin();
    while (it != m_tasks.end() && it->m_id != id)
        ++it;
    if (it == m_tasks.end())
        return;
    // Out of the queue before its connection closes: closing handles events, and a turn of
    // the queue then must not start the task, nor the view count it.
    std::list<CDownloadTask> removed;
    // Splicing unlinks the task without destroying it, so it stays alive for the view and the
    // connection close but Find no longer sees it.
    removed.splice(removed.end(), m_tasks, it);
    if (m_view)
        m_view->RowRemoved(removed.front());
    if (m_control)
        m_control->Close(id);
    // After any EndRun the task holds no folder, so this removes only a folder it still records.
    WorkFolder::Remove(removed.front().m_workFolder);
}

void CTaskQueue::RemoveAll()
{
    // Turned off first so that the cancels start no queued task.
    m_queueEnabled = false;
    while (!m_tasks.empty())
        Remove(m_tasks.front().m_id);
}

int16_t CTaskQueue::ShowDownloadWindow(int32_t id, bool show)
{
    const CDownloadTask* task = Find(id);
    if (!task || !m_control)
        return -1;
    const int16_t result = m_control->ShowDownloadWindow(id, task->m_camera.FileName, show ? kShow : kHide);
    // The task is found again after the call; the shown flag changes only when the control
    // returned 0.
    if (CDownloadTask* again = Find(id); again && result == 0)
        again->m_shown = show ? 1 : 0;
    return result;
}

int32_t CTaskQueue::DownloadWindowStatus(int32_t id) const
{
    const CDownloadTask* task = Find(id);
    if (!task || !m_control)
        return -1;
    // The control's status for the task, or -1 without a task or control.
    return m_control->GetDownloadWindowStatus(id, task->m_camera.FileName);
}

const CDownloadTask* CTaskQueue::Find(int32_t id) const
{
    // A linear search by id; null when the task was removed.
    for (const CDownloadTask& task : m_tasks) {
        if (task.m_id == id)
            return &task;
    }
    return nullptr;
}

CDownloadTask* CTaskQueue::Find(int32_t id)
{
    // The non-const lookup reuses the const one and removes const from its result.
    return const_cast<CDownloadTask*>(std::as_const(*this).Find(id));
}
