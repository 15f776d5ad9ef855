/*
 * A wizard page where cameras are typed in by hand. A form holds the camera number, address, port,
 * account, password and file name. Add checks the form into a CCameras and either appends it to
 * m_chosen or, after asking, updates the matching entry; Redraw then rebuilds the tree from
 * m_chosen. The choose and suggest buttons fill the file field, and choosing also moves the output
 * folder, whose label OutputFolderChanged keeps current.
 */
#include "app/ui/CamerasDisconnectedPage.h"

#include "app/core/StringTable.h"
#include "app/ui/MessageBoxMessages.h"
#include "resources/StringIds.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>

namespace {
QString Text(uint32_t id)
{
    return QString::fromStdString(CStringTable::Load(id));
}

QLineEdit* MakeEdit(const std::string& text, const char* name, QWidget* parent)
{
    auto* edit = new QLineEdit(QString::fromStdString(text), parent);
    edit->setObjectName(QLatin1String(name));
    return edit;
}

QPushButton* MakeButton(uint32_t textId, const char* name, QWidget* parent)
{
    auto* button = new QPushButton(Text(textId), parent);
    button->setObjectName(QLatin1String(name));
    return button;
}

// Column order matches the cells Redraw writes for each camera.
const std::vector<uint32_t> kColumns = {StringId::ColumnCamera, StringId::ColumnAddress, StringId::ColumnPort,
                                        StringId::AccountUser, StringId::TargetFile};
} // namespace

CCamerasDisconnectedPage::CCamerasDisconnectedPage(QWidget* parent) : CCameraListPage(parent)
{
    setTitle(Text(StringId::CamerasTitle));
    setSubTitle(Text(StringId::CamerasManualSubtitle));
    m_list = MakeList("chosen", kColumns, this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(BuildEntry());
    layout->addWidget(m_list);
}

QWidget* CCamerasDisconnectedPage::BuildEntry()
{
    auto* entry = new QWidget(this);
    auto* form = new QFormLayout(entry);
    form->setContentsMargins(0, 0, 0, 0);
    // A recorder's factory account and port are what most installations keep.
    const CCameras defaults;
    m_number = new QComboBox(entry);
    m_number->setObjectName(QStringLiteral("cameraNumber"));
    // Index i in the combo is device id i, labelled i + 1.
    for (int number = 0; number < kCameraNumbers; ++number)
        m_number->addItem(QString::fromStdString(CStringTable::Format(StringId::CameraNumber, number + 1)));
    m_address = MakeEdit("", "address", entry);
    // Port, user and password start from a default-constructed camera's values; the address starts
    // empty.
    m_port = MakeEdit(std::to_string(defaults.Port), "port", entry);
    m_user = MakeEdit(defaults.Username, "user", entry);
    m_password = MakeEdit(defaults.Password, "password", entry);
    m_password->setEchoMode(QLineEdit::Password);
    form->addRow(Text(StringId::ColumnCamera), m_number);
    form->addRow(Text(StringId::ColumnAddress), m_address);
    form->addRow(Text(StringId::ColumnPort), m_port);
    form->addRow(Text(StringId::AccountUser), m_user);
    form->addRow(Text(StringId::PasswordLabel), m_password);
    // The folder is only shown here; it changes through ChooseFile or SetOutputFolder.
    form->addRow(Text(StringId::OutputFolderLabel), m_folder = new QLabel(entry));
    m_folder->setObjectName(QStringLiteral("outputFolder"));
    form->addRow(Text(StringId::TargetFile), BuildFileRow());
    return entry;
}

QWidget* CCamerasDisconnectedPage::BuildFileRow()
{
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    m_file = MakeEdit("", "fileName", row);
    auto* choose = MakeButton(StringId::ChooseFileButton, "chooseFile", row);
    auto* suggest = MakeButton(StringId::SuggestNameButton, "suggestName", row);
    auto* add = MakeButton(StringId::AddButton, "add", row);
    connect(choose, &QPushButton::clicked, this, &CCamerasDisconnectedPage::ChooseFile);
    connect(suggest, &QPushButton::clicked, this, &CCamerasDisconnectedPage::SuggestName);
    connect(add, &QPushButton::clicked, this, &CCamerasDisconnectedPage::Add);
    // Stretch 1 lets the file field take the row's spare width.
    layout->addWidget(m_file, 1);
    layout->addWidget(choose);
    layout->addWidget(suggest);
    layout->addWidget(add);
    return row;
}

void CCamerasDisconnectedPage::Refuse(uint32_t messageId, QWidget* field)
{
    // The message box runs its own event loop, during which the field may be deleted; the guard
    // then skips the focus call.
    QPointer<QWidget> guard(field);
    CMessageBoxMessages(this).Show(IUserMessages::Kind::Error, CStringTable::Load(messageId));
    if (guard)
        guard->setFocus();
}

bool CCamerasDisconnectedPage::ReadEntry(CCameras& camera)
{
    // No selection (-1) is taken as device 0.
    camera.DeviceID = static_cast<uint16_t>(std::max(0, m_number->currentIndex()));
    camera.IPAddress = m_address->text().trimmed().toStdString();
    // Fields are checked in order (address, then port, then file), and the first bad one gets the
    // message and the focus.
    if (camera.IPAddress.empty()) {
        Refuse(StringId::EnterAddress, m_address);
        return false;
    }
    bool ok = false;
    // toUInt fails on non-digits, so "80a" and "" are refused along with 0 and anything above
    // 65535.
    const uint32_t port = m_port->text().trimmed().toUInt(&ok);
    if (!ok || port == 0 || port > 0xFFFF) {
        Refuse(StringId::EnterPort, m_port);
        return false;
    }
    camera.Port = static_cast<uint16_t>(port);
    const std::string file = m_file->text().trimmed().toStdString();
    if (file.empty()) {
        Refuse(StringId::EnterValidFileName, m_file);
        return false;
    }
    // User and password are kept untrimmed, unlike the other fields.
    camera.Username = m_user->text().toStdString();
    camera.Password = m_password->text().toStdString();
    // A typed full path is kept; a bare name goes into the output folder.
    camera.FileName = OutputPath(file);
    return true;
}

void CCamerasDisconnectedPage::Add()
{
    CCameras camera;
    if (!ReadEntry(camera))
        return;
    // IsSameCamera finds an entry already chosen for this camera; a match is updated rather than
    // listed twice.
    const auto same = std::find_if(m_chosen.begin(), m_chosen.end(),
                                   [&](const CCameras& chosen) { return chosen.IsSameCamera(camera); });
    if (same == m_chosen.end()) {
        m_chosen.push_back(camera);
    } else {
        // The position is kept as an index before the question's event loop runs.
        const size_t row = static_cast<size_t>(same - m_chosen.begin());
        QPointer<CCamerasDisconnectedPage> self(this);
        const bool overwrite = CMessageBoxMessages(this).Ask(CStringTable::Load(StringId::ItemExists));
        // Declining, or the page being deleted while the box was open, leaves the list as it was.
        if (!self || !overwrite)
            return;
        // Only account, password and file change; the matched entry keeps its other fields.
        m_chosen[row].Username = camera.Username;
        m_chosen[row].Password = camera.Password;
        m_chosen[row].FileName = camera.FileName;
    }
    Redraw();
    // Lets the wizard re-run isComplete now that a camera may have been added.
    emit completeChanged();
}

// A save dialog for AVI files; the chosen path becomes the output folder and the file name.
void CCamerasDisconnectedPage::ChooseFile()
{
    // exec() runs a nested loop; the guard stops any use of a page deleted meanwhile.
    QPointer<CCamerasDisconnectedPage> self(this);
    QFileDialog dialog(this, Text(StringId::ChooseFileButton), QString::fromStdString(OutputFolder()),
                       QStringLiteral("AVI File (*.avi)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("avi"));
    if (dialog.exec() != QDialog::Accepted || !self || dialog.selectedFiles().isEmpty())
        return;
    const std::filesystem::path chosen(dialog.selectedFiles().first().toStdString());
    // The name goes into the file field and the folder becomes the output folder, so OutputPath
    // later joins them again.
    m_file->setText(QString::fromStdString(chosen.filename().string()));
    SetOutputFolder(chosen.parent_path().string());
}

void CCamerasDisconnectedPage::SuggestName()
{
    // Same numbering as the combo: index 0 proposes the base for camera 1.
    const int number = std::max(0, m_number->currentIndex()) + 1;
    m_file->setText(QString::fromStdString(ProposedName(CStringTable::Format(StringId::CameraFileBase, number))));
}

void CCamerasDisconnectedPage::OutputFolderChanged()
{
    // Called by SetOutputFolder, so the label follows ChooseFile.
    m_folder->setText(QString::fromStdString(OutputFolder()));
}

void CCamerasDisconnectedPage::Redraw()
{
    // Rebuilt from scratch; the list owns its items, and clear deletes them.
    m_list->clear();
    for (const CCameras& camera : m_chosen) {
        new QTreeWidgetItem(m_list, {QString::number(camera.DeviceID + 1), QString::fromStdString(camera.IPAddress),
                                     QString::number(camera.Port), QString::fromStdString(camera.Username),
                                     QString::fromStdString(camera.FileName)});
    }
}
