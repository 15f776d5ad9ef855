#pragma once

#include "app/core/AccountCheck.h"

#include <QWizardPage>

#include <string>

class QLineEdit;

// The wizard's page of the account a scheduled task runs under: the user's own, with his
// password. Work items run as the user whose runner finds them, so another account is
// refused; the password is checked but never kept.
class CAccountPage : public QWizardPage {
    Q_OBJECT

public:
    CAccountPage(const CAccountCheck& check, QWidget* parent = nullptr);

    // The account as typed ("user" or "HOST\user") and the password.
    std::string Account() const;
    std::string Password() const;

    // Refuses another account than the user's own (message 133) before asking for the
    // password, then a password the check does not accept (message 181).
    bool validatePage() override;

private:
    CAccountCheck m_check;
    QLineEdit* m_account = nullptr;
    QLineEdit* m_password = nullptr;
};
