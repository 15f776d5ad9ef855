// The account check against a PAM service of the test's own (pam_exec checking one fixed
// password, no system account touched), and the wizard's account page over it.
#include "app/core/AccountCheck.h"
#include "app/core/ScheduleRegistration.h"
#include "app/core/StringTable.h"
#include "app/ui/AccountPage.h"
#include "resources/StringIds.h"
#include "tests/app/DialogAnswerer.h"
#include "tests/app/PamServices.h"
#include "tests/support/TempDir.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#if defined(__SANITIZE_ADDRESS__)
#define PAM_TEST_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PAM_TEST_LEAK_CHECK 1
#endif
#endif
#ifdef PAM_TEST_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

namespace fs = std::filesystem;

namespace {

// libpam 1.5.2 loses what it allocated for a service when pam_start fails (no service
// file): while this lives, the leak checker ignores what this thread allocates.
class LibpamStartLeakIgnored {
public:
#ifdef PAM_TEST_LEAK_CHECK
    LibpamStartLeakIgnored() { __lsan_disable(); }
    ~LibpamStartLeakIgnored() { __lsan_enable(); }
#else
    LibpamStartLeakIgnored() = default;
#endif
    LibpamStartLeakIgnored(const LibpamStartLeakIgnored&) = delete;
    LibpamStartLeakIgnored& operator=(const LibpamStartLeakIgnored&) = delete;
};

TEST(AccountCheckTest, AcceptsOnlyTheRightPasswordOfAnAccountThatMayBeUsed)
{
    const PamServices services;
    const std::string user = CScheduleRegistration::UserName();
    struct Case {
        const char* name;
        const char* confdir;
        std::string password;
        CAccountCheck::Result expected;
    };
    const Case cases[] = {
        {"right password", "permit", kPassword, CAccountCheck::Result::Accepted},
        {"wrong password", "permit", "s3cret", CAccountCheck::Result::Refused},
        {"empty password", "permit", "", CAccountCheck::Result::Refused},
        {"account refused", "deny", kPassword, CAccountCheck::Result::Refused},
        {"no service", "none", kPassword, CAccountCheck::Result::Unavailable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<LibpamStartLeakIgnored> ignored;
        if (c.expected == CAccountCheck::Result::Unavailable)
            ignored.emplace();
        std::string error;
        const CAccountCheck::Result result = CAccountCheck(services.Confdir(c.confdir)).Check(user, c.password, error);
        EXPECT_EQ(result, c.expected) << error;
        EXPECT_EQ(error.empty(), c.expected == CAccountCheck::Result::Accepted) << error;
    }
}

// The account page: another account is refused before any password is asked for, a
// password the check refuses or cannot check keeps the wizard on the page.
TEST(AccountPageTest, RefusesAnotherAccountAndAPasswordTheCheckDoesNotAccept)
{
    const PamServices services;
    const std::string user = CScheduleRegistration::UserName();
    const std::string host = CScheduleRegistration::HostName();
    const QString accountError = QString::fromStdString(CStringTable::Load(StringId::AccountError));
    const QString wrongPassword = QString::fromStdString(CStringTable::Load(StringId::StateWrongPassword));
    struct Case {
        const char* name;
        const char* confdir;
        std::string account; // "" leaves the page's own proposal
        std::string password;
        QString message;     // "" when the page accepts
    };
    const Case cases[] = {
        {"own account", "permit", "", kPassword, ""},
        {"own account with its host", "permit", host + "\\" + user, kPassword, ""},
        {"wrong password", "permit", "", "wrong", wrongPassword},
        {"account refused", "deny", "", kPassword, wrongPassword},
        {"no service", "none", "", kPassword, wrongPassword},
        // The service would take this password for any user.
        {"another user", "permit", user + "-other", kPassword, accountError},
        {"another host", "permit", "elsewhere\\" + user, kPassword, accountError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CAccountPage page(CAccountCheck(services.Confdir(c.confdir)));
        EXPECT_EQ(page.Account(), user) << "the user's own account is proposed";
        if (!c.account.empty())
            page.findChild<QLineEdit*>(QStringLiteral("account"))->setText(QString::fromStdString(c.account));
        page.findChild<QLineEdit*>(QStringLiteral("password"))->setText(QString::fromStdString(c.password));
        CDialogAnswerer boxes;
        std::optional<LibpamStartLeakIgnored> ignored;
        if (std::string(c.confdir) == "none")
            ignored.emplace();
        testing::internal::CaptureStderr();
        const bool accepted = page.validatePage();
        const std::string logged = testing::internal::GetCapturedStderr();
        EXPECT_EQ(accepted, c.message.isEmpty());
        if (c.message.isEmpty()) {
            EXPECT_TRUE(boxes.Boxes().empty());
            EXPECT_EQ(page.Password(), kPassword);
            continue;
        }
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text, c.message);
        EXPECT_EQ(boxes.Boxes()[0].icon, QMessageBox::Critical);
        // Why the password could not be checked at all is for whoever installs the program.
        EXPECT_EQ(logged.find(CAccountCheck::kService) != std::string::npos, std::string(c.confdir) == "none") << logged;
    }
}

// Shows that the account page's password field has no label: the page shows a titled user
// field and, under it, a blank field that says nothing of what it wants.
TEST(AccountPageTest, ThePasswordFieldIsLabelled)
{
    const PamServices services;
    CAccountPage page(CAccountCheck(services.Confdir("permit")));
    auto* password = page.findChild<QLineEdit*>(QStringLiteral("password"));
    ASSERT_NE(password, nullptr);
    // Beside it in the page's form, or any label that has it as its buddy.
    QLabel* label = nullptr;
    if (auto* form = qobject_cast<QFormLayout*>(page.layout()))
        label = qobject_cast<QLabel*>(form->labelForField(password));
    for (QLabel* other : page.findChildren<QLabel*>()) {
        if (label == nullptr && other->buddy() == password)
            label = other;
    }
    ASSERT_NE(label, nullptr) << "no label names the password field";
    EXPECT_TRUE(label->text().contains(QString::fromStdString(CStringTable::Load(StringId::PasswordLabel))))
        << label->text().toStdString();
}

} // namespace
