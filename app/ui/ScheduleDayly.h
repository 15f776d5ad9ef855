#pragma once

#include "tasks/WizardSchedule.h"

#include <QWidget>

class QSpinBox;

// The schedule page's part for a task that runs every N days.
class CScheduleDayly : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMaxDays = 365;

    explicit CScheduleDayly(QWidget* parent = nullptr);
    // Sets the interval in days.
    void Fill(WizardSchedule& schedule) const;

private:
    QSpinBox* m_days = nullptr;
};
