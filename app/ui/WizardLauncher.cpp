#include "app/ui/WizardLauncher.h"

#include "app/ui/DownloaderWizard.h"
#include "tasks/DownloadIni.h"

#include <QWidget>

CWizardLauncher::CWizardLauncher(QWidget* window) : QObject(window) {}

CDownloaderWizard* CWizardLauncher::Launch(const std::string& camerasFile, const std::string& centerName,
                                           std::string& error)
{
    std::vector<CCameras> cameras;
    if (!camerasFile.empty()) {
        CDownloadIni file;
        if (!file.Open(camerasFile))
            error = camerasFile + ": cannot be opened";
        else if (file.Load(error))
            cameras = file.m_cameras;
        else
            error = camerasFile + ": " + error;
    }
    // A top-level window of its own: the main window may be hidden in the tray.
    auto* wizard = new CDownloaderWizard(cameras, centerName);
    connect(wizard, &QWizard::accepted, this, [this, wizard] { emit Finished(wizard); });
    wizard->show();
    wizard->raise();
    return wizard;
}
