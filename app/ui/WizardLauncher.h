#pragma once

#include <QObject>

#include <string>

class CDownloaderWizard;
class QWidget;

// Opens download wizards for the main window, on its thread, each modeless: several may be
// open at once. Each wizard puts its cameras' output files into the workspace folder.
class CWizardLauncher : public QObject {
    Q_OBJECT

public:
    // The workspace is the program's own (as start-up settled it) unless one is given.
    explicit CWizardLauncher(QWidget* window);
    CWizardLauncher(QWidget* window, std::string workspace);

    // Opens a wizard and returns it. A camera file that cannot be used leaves the wizard
    // with entry by hand, and `error` says why.
    CDownloaderWizard* Launch(const std::string& camerasFile, const std::string& centerName, std::string& error);

signals:
    // A wizard ended with its finish button; it is deleted after the handlers ran.
    void Finished(CDownloaderWizard* wizard);

private:
    std::string m_workspace;
};
