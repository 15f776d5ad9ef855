#pragma once

#include <string>

// An exclusive lock on a folder: flock() on a lock file in it. It excludes every other
// holder, in this process (each CFolderLock opens the file on its own) or in another, and
// it is released when the holder closes it or dies.
class CFolderLock {
public:
    static constexpr const char* kFileName = ".lock";

    explicit CFolderLock(std::string folder);
    ~CFolderLock();
    CFolderLock(const CFolderLock&) = delete;
    CFolderLock& operator=(const CFolderLock&) = delete;

    // Takes the lock, waiting for another holder at most waitMs milliseconds. False with
    // the reason when the lock file cannot be opened or the wait ran out.
    bool Acquire(int waitMs, std::string& error);

private:
    std::string m_folder;
    int m_fd = -1;
};
