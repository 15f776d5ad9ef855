/*
 * Builds the one-time part of the schedule page, a calendar date edit that starts at today, and on
 * Fill writes the chosen day at midnight into the schedule.
 */
#include "app/ui/ScheduleOneTime.h"

#include <QDateEdit>
#include <QFormLayout>

CScheduleOneTime::CScheduleOneTime(QWidget* parent) : QWidget(parent)
{
    m_date = new QDateEdit(QDate::currentDate(), this);
    m_date->setObjectName(QStringLiteral("onceDate"));
    m_date->setCalendarPopup(true);
    auto* layout = new QFormLayout(this);
    layout->addRow(m_date);
}

void CScheduleOneTime::Fill(WizardSchedule& schedule) const
{
    const QDate date = m_date->date();
    // The time part is zero here; the schedule page joins this day with its own time of day when
    // it checks the run.
    schedule.onceDate = COleDateTime(date.year(), date.month(), date.day(), 0, 0, 0);
}
