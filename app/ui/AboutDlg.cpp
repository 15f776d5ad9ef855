/*
 * Builds the about box from the string table and the version info, and makes a menu action that
 * opens a new box on each trigger. The window title reuses the menu item's text, stripped of its
 * accelerator mark and trailing dots.
 */
#include "app/ui/AboutDlg.h"

#include "app/core/IconIds.h"
#include "app/core/StringTable.h"
#include "app/ui/IconLibrary.h"
#include "resources/StringIds.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {
constexpr int kIconSize = 48;

// The menu text without its accelerator mark and trailing dots, as a window title.
QString TitleFromMenuText(std::string text)
{
    // E.g. "&About..." becomes "About".
    std::erase(text, '&');
    while (!text.empty() && text.back() == '.')
        text.pop_back();
    return QString::fromStdString(text);
}
} // namespace

CAboutDlg::CAboutDlg(QWidget* parent, const CFileVersionInfo& version) : QDialog(parent)
{
    setWindowTitle(TitleFromMenuText(CStringTable::Load(StringId::AboutMenuItem)));
    setWindowIcon(CIconLibrary::Icon(IconId::MainWindow));

    auto* icon = new QLabel(this);
    icon->setPixmap(CIconLibrary::Pixmap(IconId::MainWindow, kIconSize));
    icon->setAlignment(Qt::AlignTop);

    // The label is the version prefix string followed by VersionText; VersionLabelText returns it
    // whole.
    m_versionLabel = new QLabel(QString::fromStdString(CStringTable::Load(StringId::AboutVersion)) + QString::fromStdString(VersionText(version)), this);
    QFont bold = m_versionLabel->font();
    bold.setBold(true);
    m_versionLabel->setFont(bold);
    auto* description = new QLabel(QString::fromStdString(CStringTable::Load(StringId::AboutDescription)), this);
    description->setWordWrap(true);

    auto* texts = new QVBoxLayout;
    texts->addWidget(m_versionLabel);
    texts->addWidget(description);
    texts->addStretch();
    auto* top = new QHBoxLayout;
    top->addWidget(icon);
    // Stretch factor 1 gives the texts the width beside the fixed icon.
    top->addLayout(texts, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(buttons);
    setMinimumWidth(360);
}

std::string CAboutDlg::VersionText(const CFileVersionInfo& version)
{
    // A debug build adds " (%T)" to the same format.
    return version.Format(version.IsDebug() ? "%M.%N.%B.%Q (%T)" : "%M.%N.%B.%Q");
}

QString CAboutDlg::VersionLabelText() const
{
    return m_versionLabel->text();
}

QAction* CAboutDlg::NewMenuAction(QWidget* owner)
{
    auto* action = new QAction(QString::fromStdString(CStringTable::Load(StringId::AboutMenuItem)), owner);
    // Opened without a nested event loop, deleted when closed: nothing waits on it.
    QObject::connect(action, &QAction::triggered, action, [owner] {
        // Each trigger builds a fresh box with the default version info.
        auto* dialog = new CAboutDlg(owner);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        // open() is window-modal and returns at once, unlike exec().
        dialog->open();
    });
    return action;
}
