#pragma once

#include "tasks/TaskTrigger.h"

#include <cstdint>
#include <string>

// A stored work item: what the runner needs to start a program when its trigger is due.
// It holds no password.
struct WorkItem {
    std::string program;
    std::string parameters;
    std::string workingDirectory;
    std::string account;
    std::string comment;
    uint32_t flags = 0;
    TaskTrigger trigger;
    // UTC seconds, a whole minute: the runner has dealt with every run of the trigger up to
    // and including this moment. A new item gets the minute before the one it was stored in.
    int64_t lastCheck = 0;

    // The start of the minute that holds the moment (UTC seconds).
    static constexpr int64_t MinuteOf(int64_t utcSeconds) { return utcSeconds - ((utcSeconds % 60) + 60) % 60; }

    bool operator==(const WorkItem&) const = default;
};
