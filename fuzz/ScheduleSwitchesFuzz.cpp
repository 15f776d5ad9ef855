// Feeds arbitrary bytes to the schedule switches as arguments separated by NUL bytes (the
// first one, when it is one of the words below, is taken as the kind), and the same bytes
// to the reader of run records and to the JSON string writer. A schedule that parses must
// hold only values in range; a run record that reads must have a known state; a JSON
// string must come out without raw control characters.
#include "fuzz/FuzzArguments.h"
#include "app/core/CmdLineParser.h"
#include "app/core/RunRecord.h"
#include "app/core/ScheduleSwitches.h"
#include "platform/JsonText.h"
#include "platform/ProfileFile.h"
#include "tasks/ScheduledTask.h"
#include "tasks/TriggerSchedule.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

void CheckSchedule(const WizardSchedule& s)
{
    const bool inRange = s.kind >= WizardSchedule::Once && s.kind <= WizardSchedule::Monthly && s.interval >= 1 &&
                         s.interval <= 365 && s.weekdays >= 0 && s.weekdays <= 0x7F && s.months >= 0 &&
                         s.months <= 0xFFF && s.dayOfMonth >= 1 && s.dayOfMonth <= 31 && s.weekOrdinal >= 0 &&
                         s.weekOrdinal <= 4 && s.weekday >= 0 && s.weekday <= 6 && s.timeOfDay.IsValid() &&
                         s.onceDate.IsValid();
    if (!inRange)
        __builtin_trap();
    const auto task = CScheduledTask::ForWizard(s, "/p", "/t.ini");
    if (!task)
        __builtin_trap();
    const CTriggerSchedule trigger(task->Trigger());
    if (trigger.Problem() == TriggerProblem::None)
        trigger.NextRunAfter(0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    std::vector<std::string> args = ArgumentsOf(data, size);
    static const char* const kKinds[] = {"--schedule=once", "--schedule=daily", "--schedule=weekly",
                                         "--schedule=monthly"};
    args.insert(args.begin(), kKinds[size % 4]);
    const CCmdLineParser switches(args, CCmdLineParser::Names::CaseInsensitive);
    WizardSchedule schedule;
    std::string error;
    if (CScheduleSwitches::Parse(switches, schedule, error))
        CheckSchedule(schedule);
    else if (error.empty())
        __builtin_trap();

    const std::string text(reinterpret_cast<const char*>(data), size);
    CProfileFile profile;
    profile.Parse(text);
    CRunRecord record;
    if (record.Read(profile, error) && record.Words().empty())
        __builtin_trap();
    for (char c : JsonString(text)) {
        if (static_cast<unsigned char>(c) < 0x20)
            __builtin_trap();
    }
    return 0;
}
