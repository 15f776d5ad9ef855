#pragma once

#include <QWizardPage>

// The wizard's first page: a bold title and what the wizard does.
class CWelcomePage : public QWizardPage {
    Q_OBJECT

public:
    explicit CWelcomePage(QWidget* parent = nullptr);
};
