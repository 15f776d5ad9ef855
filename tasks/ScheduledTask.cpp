#include "tasks/ScheduledTask.h"

namespace {

// A parameter as a 16-bit trigger field; 0 (refused by the trigger's check) when it does
// not fit, so that a large value is not cut into a valid-looking one.
uint16_t Field16(int value)
{
    return value < 0 || value > 0xFFFF ? 0 : static_cast<uint16_t>(value);
}

// Bit D-1 for day D of a month; 0 (refused) for a day outside 1 to 31.
uint32_t DayBit(int day)
{
    return day < 1 || day > 31 ? 0 : uint32_t{1} << (day - 1);
}

// A week ordinal index (0 first to 4 the last) as the trigger's whichWeek (1 to 5).
uint16_t WhichWeek(int ordinalIndex)
{
    return ordinalIndex < 0 || ordinalIndex > 4 ? 0 : static_cast<uint16_t>(ordinalIndex + 1);
}

} // namespace

std::optional<CScheduledTask> CScheduledTask::ForWizard(const WizardSchedule& schedule, const std::string& program,
                                                        const std::string& taskFile)
{
    if (schedule.kind == WizardSchedule::Immediate)
        return std::nullopt;
    CScheduledTask task;
    task.SetProgram(program);
    task.SetParameters(TaskFileParameters(taskFile));
    task.AddFlags(kRunOnlyIfLoggedOn);
    task.SetWizardTrigger(schedule);
    return task;
}

void CScheduledTask::SetWizardTrigger(const WizardSchedule& schedule)
{
    const CivilDateTime time = schedule.timeOfDay.GetCivil();
    // A one-time run is on its chosen day; a recurring schedule starts on the day the
    // wizard finished, so that every-N-days and every-N-weeks count from that day.
    const COleDateTime day = schedule.kind == WizardSchedule::Once ? schedule.onceDate : schedule.finishDay;
    const CivilDateTime date = day.GetCivil();
    if (day.IsValid() && schedule.timeOfDay.IsValid())
        SetStartDateTime(COleDateTime(date.year, date.month, date.day, time.hour, time.minute, time.second));
    if (schedule.kind != WizardSchedule::Once)
        SetEndDate(schedule.endDay);

    switch (schedule.kind) {
    case WizardSchedule::Once:
        SetSchedule(Once, 1, -1, 0);
        AddFlags(kDeleteWhenDone);
        break;
    case WizardSchedule::Daily:
        SetSchedule(Daily, schedule.interval, 0, 0);
        break;
    case WizardSchedule::Weekly:
        SetSchedule(Weekly, schedule.interval, 0, schedule.weekdays);
        break;
    case WizardSchedule::Monthly:
        if (schedule.monthlyByWeekday) {
            const int weekdayBit = schedule.weekday >= 0 && schedule.weekday <= 6 ? 1 << schedule.weekday : 0;
            SetSchedule(MonthlyWeekday, schedule.weekOrdinal, schedule.months, weekdayBit);
        } else {
            SetSchedule(MonthlyDate, schedule.dayOfMonth, schedule.months, 0);
        }
        break;
    case WizardSchedule::Immediate:
        break;
    }
}

std::string CScheduledTask::TaskFileParameters(const std::string& taskFile)
{
    return "-file:\"" + taskFile + "\"";
}

uint16_t CScheduledTask::TriggerWeekdays(int mask)
{
    // Monday (bit 0) to Saturday move up one bit; Sunday (bit 6) becomes bit 0.
    uint16_t weekdays = static_cast<uint16_t>((mask & 63) << 1);
    if (mask & 64)
        weekdays |= TaskTrigger::kSunday;
    return weekdays;
}

void CScheduledTask::SetSchedule(int kind, int param1, int param2, int param3)
{
    m_kind = kind;
    m_param1 = param1;
    m_param2 = param2;
    m_param3 = param3;
}

void CScheduledTask::SetStartDateTime(const COleDateTime& start)
{
    if (start.IsValid())
        m_start = start.GetCivil();
}

void CScheduledTask::SetEndDate(const COleDateTime& end)
{
    m_end = end.IsValid() ? end.GetCivil() : CivilDateTime{0, 0, 0, 0, 0, 0};
}

TaskTrigger CScheduledTask::Trigger() const
{
    TaskTrigger trigger;
    trigger.beginYear = Field16(m_start.year);
    trigger.beginMonth = Field16(m_start.month);
    trigger.beginDay = Field16(m_start.day);
    trigger.startHour = Field16(m_start.hour);
    trigger.startMinute = Field16(m_start.minute);
    if (m_end.year != 0) {
        trigger.flags |= TaskTrigger::kHasEndDate;
        trigger.endYear = Field16(m_end.year);
        trigger.endMonth = Field16(m_end.month);
        trigger.endDay = Field16(m_end.day);
    }
    switch (m_kind) {
    case Once:
        trigger.type = TaskTrigger::Type::Once;
        break;
    case Daily:
        trigger.type = TaskTrigger::Type::Daily;
        trigger.daysInterval = Field16(m_param1);
        break;
    case Weekly:
        trigger.type = TaskTrigger::Type::Weekly;
        trigger.weeksInterval = Field16(m_param1);
        trigger.daysOfTheWeek = TriggerWeekdays(m_param3);
        break;
    case MonthlyDate:
        trigger.type = TaskTrigger::Type::MonthlyDate;
        trigger.days = DayBit(m_param1);
        trigger.months = Field16(m_param2);
        break;
    case MonthlyWeekday:
        trigger.type = TaskTrigger::Type::MonthlyWeekday;
        trigger.whichWeek = WhichWeek(m_param1);
        trigger.daysOfTheWeek = TriggerWeekdays(m_param3);
        trigger.months = Field16(m_param2);
        break;
    default:
        trigger.type = TaskTrigger::Type::Unknown;
        break;
    }
    return trigger;
}
