/*
 * Creates download wizards as parentless top-level windows, all sharing one workspace, and relays
 * each wizard's accepted signal as Finished. The launcher is a child of the main window.
 */
#include "app/ui/WizardLauncher.h"

#include "app/ui/ClipHarvestApp.h"
#include "app/ui/DownloaderWizard.h"

#include <QWidget>

CWizardLauncher::CWizardLauncher(QWidget* window) : CWizardLauncher(window, CClipHarvestApp::Workspace()) {}

CWizardLauncher::CWizardLauncher(QWidget* window, std::string workspace)
    : QObject(window), m_workspace(std::move(workspace))
{
}

CDownloaderWizard* CWizardLauncher::Launch(const std::string& camerasFile, const std::string& centerName,
                                           std::string& error)
{
    // A top-level window of its own: the main window may be hidden in the tray.
    auto* wizard = new CDownloaderWizard(camerasFile, centerName, m_workspace);
    error = wizard->CamerasFileError();
    // The launcher is the connection's context: once the launcher is destroyed, an accepted wizard
    // no longer emits Finished.
    connect(wizard, &QWizard::accepted, this, [this, wizard] { emit Finished(wizard); });
    wizard->show();
    wizard->raise();
    return wizard;
}
