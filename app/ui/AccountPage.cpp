/*
 * A wizard page that takes an account and a password. The account field starts with the current
 * user's name. The wizard may go on only for the user's own account, with a password the check
 * accepts.
 */
#include "app/ui/AccountPage.h"

#include "app/core/ScheduleRegistration.h"
#include "app/core/StringTable.h"
#include "app/ui/MessageBoxMessages.h"
#include "resources/StringIds.h"

#include <QFormLayout>
#include <QLineEdit>

#include <cstdio>

namespace {
QString Text(uint32_t id)
{
    return QString::fromStdString(CStringTable::Load(id));
}
} // namespace

CAccountPage::CAccountPage(const CAccountCheck& check, QWidget* parent) : QWizardPage(parent), m_check(check)
{
    setTitle(Text(StringId::AccountCaption));
    setSubTitle(Text(StringId::AccountPrompt));
    // Prefilled with the current user's name.
    m_account = new QLineEdit(QString::fromStdString(CScheduleRegistration::UserName()), this);
    m_account->setObjectName(QStringLiteral("account"));
    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("password"));
    m_password->setEchoMode(QLineEdit::Password);
    auto* layout = new QFormLayout(this);
    layout->addRow(Text(StringId::AccountUser), m_account);
    layout->addRow(Text(StringId::PasswordLabel), m_password);
}

std::string CAccountPage::Account() const
{
    return m_account->text().toStdString();
}

std::string CAccountPage::Password() const
{
    return m_password->text().toStdString();
}

bool CAccountPage::validatePage()
{
    // Messages are shown as boxes over this page.
    CMessageBoxMessages messages(this);
    const AccountName account = AccountName::Parse(Account(), CScheduleRegistration::HostName());
    // The ownership test comes first, so a foreign account is refused without its password being
    // checked.
    if (!CScheduleRegistration::IsOwnAccount(account)) {
        messages.Show(IUserMessages::Kind::Error, CStringTable::Load(StringId::AccountError));
        return false;
    }
    std::string error;
    // Only the user part of the parsed account goes to the password check; the password is passed
    // as typed, untrimmed.
    switch (m_check.Check(account.user, Password(), error)) {
    case CAccountCheck::Result::Accepted:
        return true;
    case CAccountCheck::Result::Unavailable:
        // The user sees the same refusal; why no password can be checked is for whoever
        // installs the program.
        std::fprintf(stderr, "clipharvest: the password of %s cannot be checked (%s); is the PAM service \"%s\" installed?\n",
                     account.user.c_str(), error.c_str(), CAccountCheck::kService);
        // Falls through to the same message as a refused password.
        break;
    case CAccountCheck::Result::Refused:
        break;
    }
    // Reached for both Refused and Unavailable.
    messages.Show(IUserMessages::Kind::Error, CStringTable::Load(StringId::StateWrongPassword));
    return false;
}
