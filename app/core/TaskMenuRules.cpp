/*
 * Decides which commands of the task list's context menu a selection of rows offers. Allows
 * matches each command id against the row's state and, for Show and Hide, the download window
 * status. AllowedCommands walks kMenuOrder and keeps each command as soon as any row allows it, so
 * the result follows menu order and holds no duplicates.
 */
#include "app/core/TaskMenuRules.h"

#include "app/core/TaskState.h"
#include "resources/StringIds.h"

#include <initializer_list>

namespace TaskMenuRules {

namespace {

// Fixes the order of AllowedCommands' result; a command left out here is never offered, whatever
// Allows says.
constexpr uint32_t kMenuOrder[] = {StringId::MenuStart, StringId::MenuCancel, StringId::MenuRemove,
                                   StringId::MenuShow,  StringId::MenuHide,   StringId::MenuPlay,
                                   StringId::MenuOpenFolder};

bool StateIn(int32_t state, std::initializer_list<int32_t> states)
{
    for (int32_t s : states) {
        if (s == state)
            return true;
    }
    return false;
}

} // namespace

bool Allows(const Row& row, uint32_t command)
{
    using namespace TaskState;
    switch (command) {
    case StringId::MenuStart:
        return StateIn(row.state, {Stopped, Cancelled, Failed, Empty, WrongPassword});
    case StringId::MenuCancel:
        return StateIn(row.state, {Downloading, Generating, Connecting});
    case StringId::MenuRemove:
        return true;
    case StringId::MenuShow:
        // Show needs a hidden window (0) and Hide a shown one (above 0); a status of -1 allows
        // neither.
        return row.state == Downloading && row.windowStatus == 0;
    case StringId::MenuHide:
        return row.state == Downloading && row.windowStatus > 0;
    case StringId::MenuPlay:
    case StringId::MenuOpenFolder:
        return row.state == Completed;
    default:
        return false;
    }
}

std::vector<uint32_t> AllowedCommands(std::span<const Row> rows)
{
    std::vector<uint32_t> allowed;
    for (uint32_t command : kMenuOrder) {
        for (const Row& row : rows) {
            if (Allows(row, command)) {
                allowed.push_back(command);
                // One allowing row is enough, so each command is pushed at most once; an empty
                // selection gives an empty list.
                break;
            }
        }
    }
    return allowed;
}

} // namespace TaskMenuRules
