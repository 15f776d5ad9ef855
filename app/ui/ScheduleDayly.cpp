#include "app/ui/ScheduleDayly.h"

#include <QFormLayout>
#include <QSpinBox>

CScheduleDayly::CScheduleDayly(QWidget* parent) : QWidget(parent)
{
    m_days = new QSpinBox(this);
    m_days->setObjectName(QStringLiteral("days"));
    m_days->setRange(1, kMaxDays);
    auto* layout = new QFormLayout(this);
    layout->addRow(m_days);
}

void CScheduleDayly::Fill(WizardSchedule& schedule) const
{
    schedule.interval = m_days->value();
}
