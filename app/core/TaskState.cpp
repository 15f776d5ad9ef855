/*
 * Maps a task state to its string-table text and tells which states end a task; both go by the
 * numeric values of the TaskState enumeration.
 */
#include "app/core/TaskState.h"

#include "app/core/StringTable.h"
#include "resources/StringIds.h"

namespace TaskState {

std::string Text(int32_t state)
{
    // Indexed by state value, so the ids must stay in enum order.
    static constexpr uint32_t kTextIds[Count] = {
        StringId::StateStopped,   StringId::StateDownloading, StringId::StatePaused,   StringId::StateCancelled,
        StringId::StateCompleted, StringId::StateError,       StringId::StateGenerating, StringId::StateConnecting,
        StringId::StateEmpty,     StringId::StateWrongPassword,
    };
    return state >= 0 && state < Count ? CStringTable::Load(kTextIds[state]) : std::string();
}

bool IsFinal(int32_t state)
{
    return state == Cancelled || state == Completed || state == Failed || state == Empty || state == WrongPassword;
}

} // namespace TaskState
