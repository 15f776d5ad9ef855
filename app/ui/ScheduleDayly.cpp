/*
 * Builds the daily part of the schedule page, a single spin box for the number of days, and copies
 * its value into a schedule on Fill.
 */
#include "app/ui/ScheduleDayly.h"

#include "app/core/StringTable.h"
#include "resources/StringIds.h"

#include <QFormLayout>
#include <QSpinBox>

CScheduleDayly::CScheduleDayly(QWidget* parent) : QWidget(parent)
{
    m_days = new QSpinBox(this);
    m_days->setObjectName(QStringLiteral("days"));
    // The range keeps the interval from 1 to 365, so Fill never writes zero.
    m_days->setRange(1, kMaxDays);
    m_days->setPrefix(QString::fromStdString(CStringTable::Load(StringId::EveryPrefix)));
    m_days->setSuffix(QString::fromStdString(CStringTable::Load(StringId::DaysSuffix)));
    auto* layout = new QFormLayout(this);
    // FieldsStayAtSizeHint keeps the box at its natural width instead of stretching it across the
    // page.
    layout->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    layout->addRow(m_days);
}

void CScheduleDayly::Fill(WizardSchedule& schedule) const
{
    schedule.interval = m_days->value();
}
