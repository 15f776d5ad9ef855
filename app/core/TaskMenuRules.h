#pragma once

#include <cstdint>
#include <span>
#include <vector>

// Which commands of the task list's context menu the selected rows allow. A command is
// offered when at least one selected row allows it.
namespace TaskMenuRules {

// What the menu needs to know of one selected row.
struct Row {
    int32_t state = 0;
    // What the sequences control says of the task's download window: 1 shown, 0 hidden,
    // -1 none.
    int32_t windowStatus = 0;
};

// Whether one row allows `command` (a menu command id; unknown commands are not allowed).
bool Allows(const Row& row, uint32_t command);

// The commands of the menu, in menu order, that the rows allow.
std::vector<uint32_t> AllowedCommands(std::span<const Row> rows);

} // namespace TaskMenuRules
