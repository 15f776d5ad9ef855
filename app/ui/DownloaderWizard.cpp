#include "app/ui/DownloaderWizard.h"

#include "app/core/StringTable.h"
#include "resources/StringIds.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QWizardPage>

namespace {
QString Text(uint32_t id)
{
    return QString::fromStdString(CStringTable::Load(id));
}
} // namespace

CDownloaderWizard::CDownloaderWizard(const std::vector<CCameras>& cameras, const std::string& centerName,
                                     QWidget* parent)
    : QWizard(parent), m_cameras(cameras)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(Text(StringId::WizardCaption));
    auto* page = new QWizardPage(this);
    page->setTitle(Text(StringId::CamerasAvailable));
    auto* layout = new QFormLayout(page);
    m_cameraList = new QListWidget(page);
    for (const CCameras& camera : m_cameras) {
        m_cameraList->addItem(QStringLiteral("%1 (%2:%3)")
                                  .arg(QString::fromStdString(camera.Name), QString::fromStdString(camera.IPAddress))
                                  .arg(camera.Port));
    }
    layout->addRow(m_cameraList);
    m_center = new QLineEdit(QString::fromStdString(centerName), page);
    m_center->setObjectName(QStringLiteral("center"));
    layout->addRow(m_center);
    addPage(page);
}

std::string CDownloaderWizard::CenterName() const
{
    return m_center->text().toStdString();
}
