#pragma once

#include <cstdint>
#include <string>

// Starts one scheduled run of a task file as a process of its own that outlives the
// runner: `PROGRAM -file:"TASKFILE"` (handed on to the user's running instance) or
// `PROGRAM --headless -file:"TASKFILE"`, in a session of its own, reading /dev/null, its
// output going to the run's log. A hand-over the instance does not take (it ended or
// refused meanwhile) is followed by the run without a window. A watcher process waits for it and records how it ended
// (see CRunRecord); the runner does not wait. None of them keeps a descriptor of the
// runner's (the store's lock above all): the watcher closes them, the run never sees them.
// The runner must be single-threaded: the watcher is a plain fork of it.
class CRunLauncher {
public:
    enum class Front {
        Forward,  // an instance of the user runs: it takes the task file
        Headless, // no instance: the run is a process without a window
    };

    explicit CRunLauncher(std::string runsFolder);

    // Starts the run of the item `name`, records it as running and gives its log. False
    // with the reason when the folder, log or record cannot be written or the program
    // cannot be executed (its record then tells exit 127).
    bool Start(const std::string& name, const std::string& program, const std::string& taskFile, Front front,
               int64_t now, std::string& logPath, std::string& error) const;

private:
    std::string m_folder;
};
