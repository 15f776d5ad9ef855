/*
 * Counts task states for the tray. The constructor sorts each state into four fields: how many are
 * active, how many are queued, whether any completed and whether any failed. The accessors, the
 * icon choice and the tooltip all read only those fields.
 */
#include "app/core/TaskCounters.h"

#include "app/core/IconIds.h"
#include "app/core/StringTable.h"
#include "app/core/TaskState.h"
#include "resources/StringIds.h"

namespace {

// The text for a count: one id for none, one for exactly one, a "%d" text for more.
std::string CountText(int count, uint32_t noneId, uint32_t oneId, uint32_t manyId)
{
    // Zero and one have texts of their own; only the "many" text gets the count as its argument,
    // so 3 gives the ActiveMany format applied to 3.
    if (count == 0)
        return CStringTable::Format(noneId);
    if (count == 1)
        return CStringTable::Format(oneId);
    return CStringTable::Format(manyId, count);
}
} // namespace

CTaskCounters::CTaskCounters(std::span<const int> states)
{
    using namespace TaskState;
    for (const int state : states) {
        switch (state) {
        case Connecting:
        case Generating:
        case Downloading:
            ++m_active;
            break;
        case Paused:
        case Stopped:
            ++m_queued;
            break;
        case Completed:
            m_completed = true;
            break;
        case Failed:
        case WrongPassword:
            m_failed = true;
            break;
        // Any other state, or a value out of range, is counted nowhere.
        default:
            break;
        }
    }
}

uint32_t CTaskCounters::StillIconId() const
{
    // Completion is checked first: with both a completed and a failed task the icon is DoneError,
    // and with neither it is Idle.
    if (m_completed)
        return m_failed ? IconId::DoneError : IconId::Done;
    return m_failed ? IconId::IdleError : IconId::Idle;
}

std::string CTaskCounters::TooltipText() const
{
    return CountText(m_active, StringId::ActiveNone, StringId::ActiveOne, StringId::ActiveMany) + "\n" +
           CountText(m_queued, StringId::QueuedNone, StringId::QueuedOne, StringId::QueuedMany);
}
