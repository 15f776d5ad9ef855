/*
 * Builds the monthly part of the schedule page. Two radio buttons choose between a day of the
 * month and an ordinal weekday, and twelve month boxes, all checked at first, pick the months.
 * UpdateForm enables only the chosen form's fields, on each toggle and once at construction. Fill
 * writes both forms' values whatever the choice, along with a flag for the form in use and a month
 * bit mask.
 */
#include "app/ui/ScheduleMonthly.h"

#include "app/core/StringTable.h"
#include "resources/StringIds.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLocale>
#include <QRadioButton>
#include <QSpinBox>

namespace {
// The ordinal texts have consecutive string ids; the count spans from the first to the fifth,
// inclusive.
constexpr int kOrdinals = StringId::OrdinalFifth - StringId::OrdinalFirst + 1;

QString Text(uint32_t id)
{
    return QString::fromStdString(CStringTable::Load(id));
}
} // namespace

CScheduleMonthly::CScheduleMonthly(QWidget* parent) : QWidget(parent)
{
    m_dayForm = new QRadioButton(Text(StringId::DayOfMonthForm), this);
    m_dayForm->setObjectName(QStringLiteral("dayForm"));
    m_dayForm->setChecked(true);
    m_weekdayForm = new QRadioButton(Text(StringId::WeekdayOfMonthForm), this);
    m_weekdayForm->setObjectName(QStringLiteral("weekdayForm"));
    // The group makes the two buttons exclusive.
    auto* forms = new QButtonGroup(this);
    forms->addButton(m_dayForm);
    forms->addButton(m_weekdayForm);

    m_day = new QSpinBox(this);
    m_day->setObjectName(QStringLiteral("day"));
    // Allows up to 31 even though some months are shorter; the schedule page refuses a day that
    // none of the chosen months has.
    m_day->setRange(1, 31);
    m_day->setPrefix(Text(StringId::DayPrefix));
    m_ordinal = new QComboBox(this);
    m_ordinal->setObjectName(QStringLiteral("ordinal"));
    for (int ordinal = 0; ordinal < kOrdinals; ++ordinal)
        m_ordinal->addItem(Text(StringId::OrdinalFirst + ordinal));
    m_weekday = new QComboBox(this);
    m_weekday->setObjectName(QStringLiteral("weekday"));
    for (int day = 0; day < 7; ++day)
        m_weekday->addItem(Text(StringId::Monday + day));

    auto* layout = new QGridLayout(this);
    layout->addWidget(m_dayForm, 0, 0);
    layout->addWidget(m_day, 0, 1);
    layout->addWidget(m_weekdayForm, 1, 0);
    layout->addWidget(m_ordinal, 1, 1);
    layout->addWidget(m_weekday, 1, 2);
    const QLocale locale;
    for (int month = 0; month < 12; ++month) {
        // Month names come from the default locale rather than the string table, and QLocale
        // counts months from 1.
        m_months[month] = new QCheckBox(locale.standaloneMonthName(month + 1, QLocale::ShortFormat), this);
        m_months[month]->setObjectName(QStringLiteral("month%1").arg(month));
        m_months[month]->setChecked(true);
        // Two rows of six, so month index 7, August, lands on row 3, column 1.
        layout->addWidget(m_months[month], 2 + month / 6, month % 6);
    }
    // The rows keep together at the top, whatever the page's height.
    layout->setRowStretch(4, 1);
    // Only the day button is connected: in an exclusive group it toggles whenever the choice
    // changes either way.
    connect(m_dayForm, &QRadioButton::toggled, this, &CScheduleMonthly::UpdateForm);
    // Called once so the initial enabled state matches the checked day form.
    UpdateForm();
}

void CScheduleMonthly::UpdateForm()
{
    const bool byDay = m_dayForm->isChecked();
    m_day->setEnabled(byDay);
    m_ordinal->setEnabled(!byDay);
    m_weekday->setEnabled(!byDay);
}

void CScheduleMonthly::Fill(WizardSchedule& schedule) const
{
    schedule.monthlyByWeekday = m_weekdayForm->isChecked();
    schedule.dayOfMonth = m_day->value();
    // Combo indexes are written as they are, so the first entry of each combo gives 0.
    schedule.weekOrdinal = m_ordinal->currentIndex();
    schedule.weekday = m_weekday->currentIndex();
    schedule.months = 0;
    for (int month = 0; month < 12; ++month) {
        if (m_months[month]->isChecked())
            schedule.months |= 1 << month;
    }
}
