#pragma once

#include "tasks/WizardSchedule.h"

#include <QWidget>

class QDateEdit;

// The schedule page's part for a task that runs once: the day of the run.
class CScheduleOneTime : public QWidget {
    Q_OBJECT

public:
    explicit CScheduleOneTime(QWidget* parent = nullptr);
    // Sets the day of the run (the time of day comes from the schedule page).
    void Fill(WizardSchedule& schedule) const;

private:
    QDateEdit* m_date = nullptr;
};
