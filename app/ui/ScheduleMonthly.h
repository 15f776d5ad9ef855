#pragma once

#include "tasks/WizardSchedule.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QRadioButton;
class QSpinBox;

// The schedule page's part for a task that runs in chosen months: on day D, or on the Nth
// (or last) weekday of each of them.
class CScheduleMonthly : public QWidget {
    Q_OBJECT

public:
    explicit CScheduleMonthly(QWidget* parent = nullptr);
    // Sets the form, its day or its ordinal and weekday, and the month mask (bit 0 January).
    void Fill(WizardSchedule& schedule) const;

private:
    // Only the chosen form's fields can be edited.
    void UpdateForm();

    QRadioButton* m_dayForm = nullptr;
    QRadioButton* m_weekdayForm = nullptr;
    QSpinBox* m_day = nullptr;
    QComboBox* m_ordinal = nullptr;
    QComboBox* m_weekday = nullptr;
    QCheckBox* m_months[12] = {};
};
