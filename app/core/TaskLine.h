#pragma once

#include <string>

class CDownloadTask;

// One line that names a task and its state, for standard error and logs:
// "task 3: Entrada 192.168.1.50:2001 2007-03-05 08:00:00 - 2007-03-05 09:00:00: Detenido",
// followed by why a failed task failed ("Error (the download failed ...)") and where a
// completed task's video went ("Completado: /video/Entrada.avi").
std::string TaskLine(const CDownloadTask& task);

// What a terminal shows of a task while it runs: camera, recorder, state and percent.
std::string TaskStatusLine(const CDownloadTask& task);
