#pragma once

#include "tasks/WizardSchedule.h"

#include <QWizardPage>

class CScheduleDayly;
class CScheduleMonthly;
class CScheduleOneTime;
class CScheduleWeekly;
class QComboBox;
class QStackedWidget;
class QTimeEdit;

// The wizard's page of when a task runs: at once, once, every N days, every N weeks or in
// chosen months, at a time of day. Each kind but the immediate one has its own part below
// the kind. An immediate task needs no account: the wizard finishes here.
class CSchedulePage : public QWizardPage {
    Q_OBJECT

public:
    explicit CSchedulePage(QWidget* parent = nullptr);

    // What the page chose; a recurring schedule starts today.
    WizardSchedule Schedule() const;
    WizardSchedule::Kind Kind() const;

    // Refuses, with a message, a weekly schedule without a weekday, a monthly one without a
    // month or with a day that none of its months has, and a one-time run already past.
    bool validatePage() override;
    int nextId() const override;

private:
    void KindChanged();
    // The text of why the schedule cannot be used; 0 when it can.
    uint32_t Refusal(const WizardSchedule& schedule) const;

    QComboBox* m_kind = nullptr;
    QTimeEdit* m_time = nullptr;
    QStackedWidget* m_parts = nullptr;
    CScheduleOneTime* m_oneTime = nullptr;
    CScheduleDayly* m_dayly = nullptr;
    CScheduleWeekly* m_weekly = nullptr;
    CScheduleMonthly* m_monthly = nullptr;
};
