/*
 * Builds the wizard page that asks for a download interval: two rows, each a calendar date edit
 * beside a time edit, in one form layout. From and To read the widgets afresh on each call through
 * Combine, which turns a date and a time into one COleDateTime, or an invalid one. validatePage
 * reads both ends and refuses Next with an error box only when both are valid and the end comes
 * first.
 */
#include "app/ui/IntervalPage.h"

#include "app/core/StringTable.h"
#include "app/ui/MessageBoxMessages.h"
#include "resources/StringIds.h"

#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QTimeEdit>

namespace {
QString Text(uint32_t id)
{
    return QString::fromStdString(CStringTable::Load(id));
}

QDateEdit* MakeDateEdit(const QDate& date, const char* name, QWidget* parent)
{
    auto* edit = new QDateEdit(date, parent);
    edit->setObjectName(QLatin1String(name));
    // The popup lets the user pick the day from a calendar as well as typing it.
    edit->setCalendarPopup(true);
    return edit;
}

QTimeEdit* MakeTimeEdit(const char* name, QWidget* parent)
{
    // Each time starts at midnight, so the default interval runs from 00:00:00 yesterday to
    // 00:00:00 today, exactly one day.
    auto* edit = new QTimeEdit(QTime(0, 0, 0), parent);
    edit->setObjectName(QLatin1String(name));
    edit->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    return edit;
}

QWidget* Row(QWidget* date, QWidget* time, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    // No margins, so the pair lines up with the form's other fields.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(date);
    layout->addWidget(time);
    layout->addStretch();
    return row;
}

COleDateTime Combine(const QDateEdit* date, const QTimeEdit* time)
{
    const QDate day = date->date();
    const QTime moment = time->time();
    // An invalid date or time gives an invalid moment rather than one built from bad parts.
    if (!day.isValid() || !moment.isValid())
        return COleDateTime::Invalid();
    return COleDateTime(day.year(), day.month(), day.day(), moment.hour(), moment.minute(), moment.second());
}
} // namespace

CIntervalPage::CIntervalPage(QWidget* parent) : QWizardPage(parent)
{
    setTitle(Text(StringId::IntervalTitle));
    setSubTitle(Text(StringId::IntervalSubtitle));
    // Yesterday as a whole day: the usual request of a daily download.
    const QDate today = QDate::currentDate();
    m_fromDate = MakeDateEdit(today.addDays(-1), "fromDate", this);
    m_fromTime = MakeTimeEdit("fromTime", this);
    m_toDate = MakeDateEdit(today, "toDate", this);
    m_toTime = MakeTimeEdit("toTime", this);

    auto* layout = new QFormLayout(this);
    layout->addRow(Text(StringId::IntervalFrom), Row(m_fromDate, m_fromTime, this));
    layout->addRow(Text(StringId::IntervalTo), Row(m_toDate, m_toTime, this));
}

COleDateTime CIntervalPage::From() const
{
    return Combine(m_fromDate, m_fromTime);
}

COleDateTime CIntervalPage::To() const
{
    return Combine(m_toDate, m_toTime);
}

bool CIntervalPage::validatePage()
{
    const COleDateTime from = From();
    const COleDateTime to = To();
    // Equal ends are accepted, and an invalid end skips the comparison, so such an interval is not
    // refused here.
    if (from.IsValid() && to.IsValid() && to < from) {
        CMessageBoxMessages(this).Show(IUserMessages::Kind::Error, CStringTable::Load(StringId::BadInterval));
        return false;
    }
    return true;
}
