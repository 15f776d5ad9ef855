/*
 * Shared plumbing for camera-choosing wizard pages: the output folder, file name proposals, list
 * building and the rule that Next needs a chosen camera.
 */
#include "app/ui/CameraListPage.h"

#include "app/core/StringTable.h"
#include "app/ui/MessageBoxMessages.h"
#include "resources/StringIds.h"

#include <QHeaderView>
#include <QTreeWidget>

#include <filesystem>

CCameraListPage::CCameraListPage(QWidget* parent) : QWizardPage(parent) {}

void CCameraListPage::SetOutputFolder(const std::string& folder)
{
    m_outputFolder = folder;
    // Lets a subclass refresh whatever shows the folder.
    OutputFolderChanged();
}

bool CCameraListPage::isComplete() const
{
    // Ties the wizard's Next button to HasChosen; subclasses emit completeChanged when that
    // changes.
    return HasChosen();
}

bool CCameraListPage::validatePage()
{
    if (HasChosen())
        return true;
    CMessageBoxMessages(this).Show(IUserMessages::Kind::Error, CStringTable::Load(StringId::NoCameras));
    return false;
}

std::string CCameraListPage::ProposedName(const std::string& base) const
{
    // Without a namer, base "Cam 1" gives "Cam 1.avi".
    return m_namer ? m_namer(base) : base + ".avi";
}

std::string CCameraListPage::OutputPath(const std::string& name) const
{
    if (m_outputFolder.empty())
        return name;
    // The / operator of std::filesystem::path keeps an absolute name as it is and drops the
    // folder.
    return (std::filesystem::path(m_outputFolder) / name).string();
}

QTreeWidget* CCameraListPage::MakeList(const char* objectName, const std::vector<uint32_t>& columnIds,
                                       QWidget* parent)
{
    auto* list = new QTreeWidget(parent);
    list->setObjectName(QLatin1String(objectName));
    list->setRootIsDecorated(false);
    // A flat list with multi-row selection, and one column for each string id, in order.
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    QStringList headers;
    for (uint32_t id : columnIds)
        headers << QString::fromStdString(CStringTable::Load(id));
    list->setHeaderLabels(headers);
    list->header()->setStretchLastSection(true);
    return list;
}

QString CCameraListPage::CameraLabel(const CCameras& camera)
{
    if (!camera.Name.empty())
        return QString::fromStdString(camera.Name);
    // DeviceID counts from 0, so device 0 shows as number 1.
    return QString::fromStdString(CStringTable::Format(StringId::CameraNumber, int(camera.DeviceID) + 1));
}
