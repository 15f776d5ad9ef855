/*
 * Builds the weekly part of the schedule page: a spin box for the week interval and seven weekday
 * boxes, Monday first, four to a row, with today's weekday checked. Fill copies the interval and
 * turns the boxes into a bit mask.
 */
#include "app/ui/ScheduleWeekly.h"

#include "app/core/StringTable.h"
#include "resources/StringIds.h"

#include <QCheckBox>
#include <QDate>
#include <QGridLayout>
#include <QSpinBox>

CScheduleWeekly::CScheduleWeekly(QWidget* parent) : QWidget(parent)
{
    m_weeks = new QSpinBox(this);
    m_weeks->setObjectName(QStringLiteral("weeks"));
    // The interval runs from 1 to 60 weeks, so zero cannot be chosen.
    m_weeks->setRange(1, kMaxWeeks);
    m_weeks->setPrefix(QString::fromStdString(CStringTable::Load(StringId::EveryPrefix)));
    m_weeks->setSuffix(QString::fromStdString(CStringTable::Load(StringId::WeeksSuffix)));
    auto* layout = new QGridLayout(this);
    layout->addWidget(m_weeks, 0, 0, 1, 2);
    for (int day = 0; day < 7; ++day) {
        m_weekdays[day] = new QCheckBox(QString::fromStdString(CStringTable::Load(StringId::Monday + day)), this);
        m_weekdays[day]->setObjectName(QStringLiteral("weekday%1").arg(day));
        // Four columns, so Friday, index 4, goes to row 2, column 0.
        layout->addWidget(m_weekdays[day], 1 + day / 4, day % 4);
    }
    // The rows keep together at the top, whatever the page's height.
    layout->setRowStretch(3, 1);
    // Today's weekday to begin with (Qt counts Monday as 1).
    m_weekdays[QDate::currentDate().dayOfWeek() - 1]->setChecked(true);
}

void CScheduleWeekly::Fill(WizardSchedule& schedule) const
{
    schedule.interval = m_weeks->value();
    schedule.weekdays = 0;
    for (int day = 0; day < 7; ++day) {
        if (m_weekdays[day]->isChecked())
            schedule.weekdays |= 1 << day;
    }
}
