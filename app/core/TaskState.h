#pragma once

#include <cstdint>
#include <string>

// The states of a download task, as the task list shows them.
namespace TaskState {
enum : int32_t {
    Stopped = 0,       // queued, waiting to start
    Downloading = 1,
    Paused = 2,
    Cancelled = 3,
    Completed = 4,
    Failed = 5,
    Generating = 6,    // the exporter is writing the output
    Connecting = 7,    // recorder session open, recordings being listed
    Empty = 8,         // no recording matched the interval
    WrongPassword = 9,
    Count = 10,
};

// The state's text from the string table ("Detenido" ... "Contraseña incorrecta.").
std::string Text(int32_t state);
// States in which a task has ended: it starts again only by hand.
bool IsFinal(int32_t state);
} // namespace TaskState
