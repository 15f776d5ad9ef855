#pragma once

#include <cstdint>
#include <string>

class CProfileFile;

// The last scheduled run of a work item, kept as "<name>.last" in the runs folder beside
// the run's log "<name>_<YYYYMMDDTHHMMSSZ>.log" (the start in UTC). The runner writes it
// when it starts a run (running) or decides not to (not started, with the reason); the
// process that waits for the run writes it again when the run ends. Each write replaces
// the whole file at once, so a reader never sees half a record. The file is a small INI:
//   [Run]  State (not-started, running, exited, killed, handed-over), Code (exit status or signal),
//          Started, Ended (UTC seconds), Reason (not started: why)
class CRunRecord {
public:
    // HandedOver: the user's running instance took the task file; how its run ends shows
    // there (a failure in a tray popup), not here.
    enum class State { NotStarted, Running, Exited, Killed, HandedOver };
    static constexpr const char* kExtension = ".last";
    // How long a record's writer waits for another's.
    static constexpr int kLockWaitMs = 5000;

    State state = State::Running;
    int code = 0;         // Exited: the exit status; Killed: the signal
    int64_t started = 0;  // UTC seconds: when the run started (or was refused)
    int64_t ended = 0;    // UTC seconds; 0 while it runs
    std::string reason;   // NotStarted: why

    // Where runs are recorded: $XDG_STATE_HOME/ClipHarvest/runs, by default under
    // ~/.local/state.
    static std::string Folder();
    static std::string PathOf(const std::string& folder, const std::string& name);
    // The log of the run of the item that started at the moment.
    static std::string LogPathOf(const std::string& folder, const std::string& name, int64_t started);

    // The record of a process that ended with the wait status (as waitpid gives it); a
    // process that handed the task file to the running instance and ended well gives
    // HandedOver.
    void SetEnded(int waitStatus, int64_t now, bool handedOver = false);
    // The record in a few words: "exit 0", "running", "killed by signal 9", "not started: ...".
    std::string Words() const;
    // Whether the run ended well (exit 0).
    bool Succeeded() const { return state == State::Exited && code == 0; }
    // Whether the outcome is known here: not while it runs, nor once handed over.
    bool Known() const { return state != State::Running && state != State::HandedOver; }

    bool Save(const std::string& path, std::string& error) const;
    // Records a run's end over that run's own "running" record only (same start): when the
    // record is gone (its item was removed, or the name given to a new item) or is a later
    // run's, nothing is written and the result is false. Under the runs folder's lock.
    bool SaveEnd(const std::string& path, std::string& error) const;
    // Forgets the record of an item that is gone, under the same lock, so that a run still
    // going cannot bring it back when it ends.
    static void Forget(const std::string& folder, const std::string& name);
    // False with the reason when the file is missing or is not a record.
    bool Load(const std::string& path, std::string& error);
    // The record a profile holds; false (this record unchanged) when it holds none.
    bool Read(const CProfileFile& profile, std::string& error);
};
