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

    bool operator==(const WorkItem&) const = default;
};
