#pragma once

#include "tasks/WizardSchedule.h"

#include <QWidget>

class QCheckBox;
class QSpinBox;

// The schedule page's part for a task that runs every N weeks on chosen weekdays, Monday
// first.
class CScheduleWeekly : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMaxWeeks = 60;

    explicit CScheduleWeekly(QWidget* parent = nullptr);
    // Sets the interval in weeks and the weekday mask (bit 0 Monday).
    void Fill(WizardSchedule& schedule) const;

private:
    QSpinBox* m_weeks = nullptr;
    QCheckBox* m_weekdays[7] = {};
};
