// Reads arbitrary bytes as a stored work item; an item that is accepted must come back
// unchanged after being written and read again.
#include "platform/ProfileFile.h"
#include "tasks/TriggerSchedule.h"
#include "tasks/WorkItemStore.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 64 * 1024)
        return 0;
    CProfileFile profile;
    profile.Parse(std::string_view(reinterpret_cast<const char*>(data), size));
    WorkItem item;
    std::string error;
    if (!CWorkItemStore::Read(profile, item, error))
        return 0;
    CProfileFile written;
    CWorkItemStore::Write(item, written);
    CProfileFile again;
    again.Parse(written.Text());
    WorkItem back;
    if (!CWorkItemStore::Read(again, back, error) || !(back == item))
        __builtin_trap();
    // An accepted trigger has a bounded search for its next run.
    (void)CTriggerSchedule(item.trigger).NextRunAfter(1767225600); // 2026-01-01 00:00 UTC
    return 0;
}
