/*
 * Checks the language dialog on a real list of languages. SetUp points the user settings at a
 * temporary folder, copies the English library beside a program path and scans it, so the dialog
 * offers Spanish (3082) and American English (1033). Choose selects the row whose Qt::UserRole
 * holds a language id and clicks a button of the button box; Stored reads back the Language value.
 * CRecordedMessages keeps what the dialog would show, so tests check its kind and text without a
 * message box.
 */
#include "app/ui/DlgLanguages.h"

#include "app/core/MultiLanguage.h"
#include "app/core/UserMessages.h"
#include "platform/SettingsStore.h"
#include "tests/support/TempDir.h"

#include <QDialogButtonBox>
#include <QListWidget>
#include <QPushButton>

#include <gtest/gtest.h>

#include <filesystem>

namespace {
// The messages the dialog shows, kept instead of opening message boxes.
class CRecordedMessages : public IUserMessages {
public:
    // Each message is appended with its kind, in the order shown; nothing is displayed.
    void Show(Kind kind, const std::string& text) override { m_shown.emplace_back(kind, text); }
    std::vector<std::pair<Kind, std::string>> m_shown;
};

class DlgLanguagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The user settings live in m_settings, so Stored finds nothing until a test writes.
        CSettingsStore::SetFolder(CSettingsStore::Hive::CurrentUser, m_settings.Path());
        // The copied library, named enu.so beside "clipharvest", lets Scan find a second language
        // besides the built-in Spanish.
        std::filesystem::copy_file(ENGLISH_LIBRARY_PATH, m_program.File("enu.so"));
        m_languages.Scan(m_program.File("clipharvest"));
        m_languages.Load(); // no preference: the own Spanish texts
    }

    // Selects the row of `languageId` and presses the button.
    void Choose(CDlgLanguages& dialog, uint32_t languageId, QDialogButtonBox::StandardButton button)
    {
        auto* list = dialog.findChild<QListWidget*>();
        // A language id with no row leaves the current row as it was, so the button then acts on
        // the preselected language.
        for (int row = 0; row < list->count(); ++row) {
            if (list->item(row)->data(Qt::UserRole).toUInt() == languageId)
                list->setCurrentRow(row);
        }
        dialog.findChild<QDialogButtonBox*>()->button(button)->click();
    }

    // nullopt when no Language value was written.
    std::optional<uint32_t> Stored() const
    {
        return CSettingsStore(CSettingsStore::Hive::CurrentUser, "Software\\Veltrisco Vududov\\ClipHarvest\\Window")
            .ReadDword("Language");
    }

    CTempDir m_settings;
    CTempDir m_program;
    CMultiLanguage m_languages;
    CRecordedMessages m_messages;
};

TEST_F(DlgLanguagesTest, ListsTheLanguagesWithTheCurrentOneSelected)
{
    CDlgLanguages dialog(m_languages, m_messages);
    EXPECT_EQ(dialog.windowTitle(), "Lenguaje");
    auto* list = dialog.findChild<QListWidget*>();
    // Spanish first and English second, with Spanish selected because Load found no stored
    // preference.
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text(), "Español de España");
    EXPECT_EQ(list->item(1)->text(), "American English");
    EXPECT_EQ(dialog.SelectedLanguage(), 3082u);
}

TEST_F(DlgLanguagesTest, OkStoresTheChosenLanguageAndAsksForARestart)
{
    CDlgLanguages dialog(m_languages, m_messages);
    Choose(dialog, 1033, QDialogButtonBox::Ok);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(Stored(), 1033u);
    ASSERT_EQ(m_messages.m_shown.size(), 1u);
    EXPECT_EQ(m_messages.m_shown[0].first, IUserMessages::Kind::Information);
    EXPECT_EQ(m_messages.m_shown[0].second, "Debe reiniciar la aplicación para trabajar con el lenguaje seleccionado.");
}

TEST_F(DlgLanguagesTest, AChoiceThatCannotBeStoredIsSaidAndTheDialogStays)
{
    // The settings would go below a plain file: no user, root included, can write them.
    m_settings.Write("file", "");
    // A settings folder below a plain file cannot be created, so storing fails; the dialog must
    // say so and not accept.
    CSettingsStore::SetFolder(CSettingsStore::Hive::CurrentUser, m_settings.File("file/settings"));
    CDlgLanguages dialog(m_languages, m_messages);
    Choose(dialog, 1033, QDialogButtonBox::Ok);
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    ASSERT_EQ(m_messages.m_shown.size(), 1u) << "the user is told why nothing happened";
    EXPECT_EQ(m_messages.m_shown[0].first, IUserMessages::Kind::Error);
    EXPECT_EQ(m_messages.m_shown[0].second, "No se ha podido guardar el lenguaje seleccionado.");
}

TEST_F(DlgLanguagesTest, CancelStoresNothing)
{
    CDlgLanguages dialog(m_languages, m_messages);
    Choose(dialog, 1033, QDialogButtonBox::Cancel);
    // Cancel rejects without writing the choice or showing a message.
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(Stored(), std::nullopt);
    EXPECT_TRUE(m_messages.m_shown.empty());
}
} // namespace
