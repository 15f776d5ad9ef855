/*
 * Builds one-line descriptions of a download task. TaskLine gives the id, camera, recorder, time
 * range and outcome. TaskStatusLine gives a shorter line that shows progress while a task runs and
 * the outcome once it is final.
 */
#include "app/core/TaskLine.h"

#include "app/core/DownloadTask.h"
#include "app/core/ExportHandOff.h"
#include "app/core/TaskState.h"

namespace {

std::string Outcome(const CDownloadTask& task)
{
    std::string text = TaskState::Text(task.m_state);
    // Only a failed task adds its reason in brackets, and only a completed task adds its output
    // path.
    if (task.m_state == TaskState::Failed && !task.m_failure.empty())
        text += " (" + task.m_failure + ")";
    if (task.m_state == TaskState::Completed && !task.m_outputPath.empty())
        text += ": " + task.m_outputPath;
    return text;
}

std::string Recorder(const CDownloadTask& task)
{
    // The recorder as IPAddress:Port, with the port written in decimal.
    return task.m_camera.IPAddress + ":" + std::to_string(task.m_camera.Port);
}

} // namespace

std::string TaskLine(const CDownloadTask& task)
{
    constexpr char kFormat[] = "%Y-%m-%d %H:%M:%S";
    return "task " + std::to_string(task.m_id) + ": " + task.m_camera.Name + " " + Recorder(task) + " " +
           task.m_from.Format(kFormat) + " - " + task.m_to.Format(kFormat) + ": " + Outcome(task);
}

std::string TaskStatusLine(const CDownloadTask& task)
{
    std::string line = ExportHandOff::CameraText(task) + "  " + Recorder(task) + "  ";
    // A task in a final state shows its outcome instead of progress.
    if (TaskState::IsFinal(task.m_state))
        return line + Outcome(task);
    line += TaskState::Text(task.m_state);
    const bool running = task.m_state == TaskState::Downloading || task.m_state == TaskState::Generating;
    if (running && task.m_progressMax > 0)
        line += "  " + std::to_string(static_cast<int64_t>(task.m_progress) * 100 / task.m_progressMax) + "%";
    return line;
}
