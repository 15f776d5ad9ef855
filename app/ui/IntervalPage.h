#pragma once

#include "platform/OleDateTime.h"

#include <QWizardPage>

class QDateEdit;
class QTimeEdit;

// The interval to download: a From and a To moment, each a date and a time of day to the
// second. Next refuses an interval whose end comes before its start.
class CIntervalPage : public QWizardPage {
    Q_OBJECT

public:
    explicit CIntervalPage(QWidget* parent = nullptr);

    COleDateTime From() const;
    COleDateTime To() const;

    bool validatePage() override;

private:
    QDateEdit* m_fromDate;
    QTimeEdit* m_fromTime;
    QDateEdit* m_toDate;
    QTimeEdit* m_toTime;
};
