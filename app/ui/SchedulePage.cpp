#include "app/ui/SchedulePage.h"

#include "app/core/StringTable.h"
#include "app/ui/MessageBoxMessages.h"
#include "app/ui/ScheduleDayly.h"
#include "app/ui/ScheduleMonthly.h"
#include "app/ui/ScheduleOneTime.h"
#include "app/ui/ScheduleWeekly.h"
#include "resources/StringIds.h"
#include "tasks/ScheduledTask.h"
#include "tasks/TriggerSchedule.h"

#include <QComboBox>
#include <QFormLayout>
#include <QStackedWidget>
#include <QTime>
#include <QTimeEdit>

namespace {
QString Text(uint32_t id)
{
    return QString::fromStdString(CStringTable::Load(id));
}

// The kinds in the order the page offers them, with their texts.
constexpr struct {
    WizardSchedule::Kind kind;
    uint32_t text;
} kKinds[] = {
    {WizardSchedule::Immediate, StringId::Immediately}, {WizardSchedule::Once, StringId::OnlyOnce},
    {WizardSchedule::Daily, StringId::Daily},           {WizardSchedule::Weekly, StringId::Weekly},
    {WizardSchedule::Monthly, StringId::Monthly},
};

// The minute that holds the moment: a run in the current minute still comes.
COleDateTime MinuteOf(const COleDateTime& moment)
{
    const CivilDateTime civil = moment.GetCivil();
    return COleDateTime(civil.year, civil.month, civil.day, civil.hour, civil.minute, 0);
}
} // namespace

CSchedulePage::CSchedulePage(QWidget* parent) : QWizardPage(parent)
{
    m_kind = new QComboBox(this);
    m_kind->setObjectName(QStringLiteral("kind"));
    for (const auto& entry : kKinds)
        m_kind->addItem(QString::fromStdString(CStringTable::Load(entry.text)), static_cast<int>(entry.kind));
    m_time = new QTimeEdit(QTime::currentTime(), this);
    m_time->setObjectName(QStringLiteral("time"));
    m_time->setDisplayFormat(QStringLiteral("HH:mm"));

    // One part per kind, at the kind's own index; the immediate kind's is empty.
    m_parts = new QStackedWidget(this);
    m_oneTime = new CScheduleOneTime(m_parts);
    m_dayly = new CScheduleDayly(m_parts);
    m_weekly = new CScheduleWeekly(m_parts);
    m_monthly = new CScheduleMonthly(m_parts);
    m_parts->insertWidget(WizardSchedule::Immediate, new QWidget(m_parts));
    m_parts->insertWidget(WizardSchedule::Once, m_oneTime);
    m_parts->insertWidget(WizardSchedule::Daily, m_dayly);
    m_parts->insertWidget(WizardSchedule::Weekly, m_weekly);
    m_parts->insertWidget(WizardSchedule::Monthly, m_monthly);

    setTitle(Text(StringId::ScheduleTitle));
    setSubTitle(Text(StringId::ScheduleSubtitle));
    auto* layout = new QFormLayout(this);
    layout->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    layout->addRow(Text(StringId::ScheduleWhen), m_kind);
    layout->addRow(Text(StringId::ScheduleTime), m_time);
    layout->addRow(m_parts);
    connect(m_kind, &QComboBox::currentIndexChanged, this, &CSchedulePage::KindChanged);
    KindChanged();
}

WizardSchedule::Kind CSchedulePage::Kind() const
{
    return static_cast<WizardSchedule::Kind>(m_kind->currentData().toInt());
}

void CSchedulePage::KindChanged()
{
    const WizardSchedule::Kind kind = Kind();
    m_parts->setCurrentIndex(kind);
    m_time->setEnabled(kind != WizardSchedule::Immediate);
    // Whether the page is the last one changes with the kind. The wizard works out its Next
    // and Finish buttons when a page is shown, and again only when a page's final mark
    // changes: setting the mark makes it do so now.
    setFinalPage(kind == WizardSchedule::Immediate);
    emit completeChanged();
}

WizardSchedule CSchedulePage::Schedule() const
{
    WizardSchedule schedule;
    schedule.kind = Kind();
    const QTime time = m_time->time();
    schedule.timeOfDay = COleDateTime(1899, 12, 30, time.hour(), time.minute(), 0);
    schedule.finishDay = COleDateTime::GetCurrentTime().DateOnly();
    switch (schedule.kind) {
    case WizardSchedule::Once:
        m_oneTime->Fill(schedule);
        break;
    case WizardSchedule::Daily:
        m_dayly->Fill(schedule);
        break;
    case WizardSchedule::Weekly:
        m_weekly->Fill(schedule);
        break;
    case WizardSchedule::Monthly:
        m_monthly->Fill(schedule);
        break;
    case WizardSchedule::Immediate:
        break;
    }
    return schedule;
}

uint32_t CSchedulePage::Refusal(const WizardSchedule& schedule) const
{
    if (schedule.kind == WizardSchedule::Immediate)
        return 0;
    if (schedule.kind == WizardSchedule::Once) {
        const CivilDateTime day = schedule.onceDate.GetCivil(), time = schedule.timeOfDay.GetCivil();
        const COleDateTime run(day.year, day.month, day.day, time.hour, time.minute, 0);
        if (run < MinuteOf(COleDateTime::GetCurrentTime()))
            return StringId::OnceTimePassed;
    }
    const std::optional<CScheduledTask> task = CScheduledTask::ForWizard(schedule, {}, {});
    switch (CTriggerSchedule(task->Trigger()).Problem()) {
    case TriggerProblem::None:
        return 0;
    case TriggerProblem::NoWeekday:
        return StringId::ChooseWeekday;
    case TriggerProblem::NoMonth:
        return StringId::ChooseMonth;
    case TriggerProblem::DayInNoChosenMonth:
        return StringId::DayInNoChosenMonth;
    default:
        // The fields' ranges leave no other problem; should one come, the task cannot be
        // scheduled as chosen.
        return StringId::ScheduleFailed;
    }
}

bool CSchedulePage::validatePage()
{
    const uint32_t refusal = Refusal(Schedule());
    if (refusal == 0)
        return true;
    CMessageBoxMessages(this).Show(IUserMessages::Kind::Error, CStringTable::Load(refusal));
    return false;
}

int CSchedulePage::nextId() const
{
    return Kind() == WizardSchedule::Immediate ? -1 : QWizardPage::nextId();
}
