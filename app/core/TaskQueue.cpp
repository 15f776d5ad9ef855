#include "app/core/TaskQueue.h"

#include "app/core/TaskQueueView.h"
#include "app/core/StringTable.h"
#include "app/core/TaskState.h"
#include "app/core/UserMessages.h"
#include "platform/ComponentRegistry.h"
#include "resources/StringIds.h"
#include "sequences/control/Registration.h"
#include "sequences/control/VTSequencesCtrl.h"
#include "tasks/DownloadIni.h"

#include <cstdio>

namespace {
// The connections ClipHarvest opens speak the framed protocol.
constexpr int32_t kFramedRecorderType = 1;
} // namespace

CTaskQueue::CTaskQueue(IUserMessages& messages) : m_messages(messages) {}

CTaskQueue::~CTaskQueue()
{
    RemoveAll();
}

bool CTaskQueue::CreateControl(std::string& error)
{
    if (CComponentRegistry::LibraryOf(CVTSequencesCtrl::kClassId).empty() &&
        DllRegisterServer() != CComponentRegistry::kOk) {
        error = "the sequences control cannot be registered";
        return false;
    }
    QObject* object = CComponentRegistry::Create(CVTSequencesCtrl::kClassId, nullptr, error);
    if (!object)
        return false;
    auto* control = qobject_cast<CVTSequencesCtrl*>(object);
    if (!control) {
        delete object;
        error = "the class registered as the sequences control (" + CComponentRegistry::LibraryOf(CVTSequencesCtrl::kClassId) +
                ") is another build of it; register this one with \"clipharvest -register\"";
        return false;
    }
    m_control.reset(control);
    return true;
}

void CTaskQueue::SetView(ITaskQueueView* view)
{
    m_view = view;
    if (!m_view)
        return;
    for (CDownloadTask& task : m_tasks)
        InsertRow(task);
}

bool CTaskQueue::AddDownload(const CCameras& camera, const COleDateTime& from, const COleDateTime& to,
                             const DOWNLOADOPTIONS& options)
{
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
    // The queue keeps its own copy; the local task goes, its exporter lives on in the copy.
    CDownloadTask& queued = m_tasks.emplace_back(task);
    if (m_view)
        InsertRow(queued);
    return true;
}

void CTaskQueue::InsertRow(CDownloadTask& task)
{
    if (m_view)
        m_view->RowInserted(task);
    const CCameras& camera = task.m_camera;
    const int16_t result =
        m_control ? m_control->Open(task.m_id, kFramedRecorderType, camera.IPAddress, static_cast<int16_t>(camera.Port),
                                    camera.Username, camera.Password)
                  : int16_t{-1};
    SetTaskState(task, result == 0 ? TaskState::Stopped : TaskState::Failed);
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
    for (const CCameras& camera : file.m_cameras)
        AddDownload(camera, file.m_from, file.m_to, file.m_options);
    if (m_showFlag && m_view)
        m_view->ShowRequested();
    if (file.m_autoDelete && std::remove(path.c_str()) != 0)
        std::perror(("clipharvest: " + path).c_str());
    return true;
}

void CTaskQueue::SetTaskState(CDownloadTask& task, int32_t state)
{
    task.m_state = state;
    if (m_view)
        m_view->StateChanged(task);
}

void CTaskQueue::RemoveAll()
{
    while (!m_tasks.empty()) {
        CDownloadTask& task = m_tasks.front();
        if (m_control)
            m_control->Close(task.m_id);
        if (m_view)
            m_view->RowRemoved(task);
        m_tasks.pop_front();
    }
}

CDownloadTask* CTaskQueue::Find(int32_t id)
{
    for (CDownloadTask& task : m_tasks) {
        if (task.m_id == id)
            return &task;
    }
    return nullptr;
}
