#include "app/core/TaskLine.h"

#include "app/core/DownloadTask.h"
#include "app/core/TaskState.h"

std::string TaskLine(const CDownloadTask& task)
{
    constexpr char kFormat[] = "%Y-%m-%d %H:%M:%S";
    return "task " + std::to_string(task.m_id) + ": " + task.m_camera.Name + " " + task.m_camera.IPAddress + ":" +
           std::to_string(task.m_camera.Port) + " " + task.m_from.Format(kFormat) + " - " + task.m_to.Format(kFormat) +
           ": " + TaskState::Text(task.m_state);
}
