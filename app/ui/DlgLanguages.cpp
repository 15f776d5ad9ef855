/*
 * Offers the languages of a CMultiLanguage in a list and, on OK or a double-click, stores the
 * chosen id in the current user's settings before closing. The dialog closes only after the write
 * succeeded or when nothing is selected; a failed write keeps it open with an error message.
 */
#include "app/ui/DlgLanguages.h"

#include "app/core/MultiLanguage.h"
#include "app/core/StringTable.h"
#include "app/core/UserMessages.h"
#include "platform/SettingsStore.h"
#include "resources/StringIds.h"

#include <QDialogButtonBox>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Per-user settings key under which accept writes the "Language" value.
constexpr const char* kWindowKey = "Software\\Veltrisco Vududov\\ClipHarvest\\Window";

// A menu text as a caption: without the "&" that marks its access key.
QString WithoutAccessKey(const std::string& menuText)
{
    // Every ampersand is removed, not only the first: "&Language" becomes "Language".
    return QString::fromStdString(menuText).remove(QLatin1Char('&'));
}
} // namespace

CDlgLanguages::CDlgLanguages(const CMultiLanguage& languages, IUserMessages& messages, QWidget* parent)
    : QDialog(parent), m_list(new QListWidget(this)), m_messages(messages)
{
    setWindowTitle(WithoutAccessKey(CStringTable::Load(StringId::MenuLanguage)));
    for (const LANDLLRES& language : languages.Languages()) {
        auto* item = new QListWidgetItem(QString::fromStdString(language.DisplayName), m_list);
        item->setData(Qt::UserRole, language.LanguageId);
        // The language in use is preselected, so OK without any change stores that same id again.
        if (language.LanguageId == languages.GetLanguage())
            m_list->setCurrentItem(item);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // Only Cancel takes its text from the string table; OK keeps the button box's own text.
    buttons->button(QDialogButtonBox::Cancel)->setText(QString::fromStdString(CStringTable::Load(StringId::CancelButton)));
    connect(buttons, &QDialogButtonBox::accepted, this, &CDlgLanguages::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CDlgLanguages::reject);
    // A double-click goes through the same accept override as OK, so it stores the choice too.
    connect(m_list, &QListWidget::itemDoubleClicked, this, &CDlgLanguages::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list);
    layout->addWidget(buttons);
}

uint32_t CDlgLanguages::SelectedLanguage() const
{
    const QListWidgetItem* item = m_list->currentItem();
    // The id sits in Qt::UserRole of each item. With no current item the result is 0, which accept
    // treats as nothing to store.
    return item ? item->data(Qt::UserRole).toUInt() : 0;
}

void CDlgLanguages::accept()
{
    const uint32_t language = SelectedLanguage();
    // Nothing selected: the dialog closes without writing or telling the user anything.
    if (language != 0) {
        CSettingsStore window(CSettingsStore::Hive::CurrentUser, kWindowKey);
        if (!window.WriteDword("Language", language)) {
            // Keep the dialog open: the choice was not stored, and the user is told so.
            m_messages.Show(IUserMessages::Kind::Error, CStringTable::Load(StringId::LanguageNotSaved));
            return;
        }
        // The stored id takes effect only at the next start, so the user is told before the dialog
        // closes.
        m_messages.Show(IUserMessages::Kind::Information, CStringTable::Load(StringId::RestartForLanguage));
    }
    QDialog::accept();
}
