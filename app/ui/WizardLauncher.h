#pragma once

#include <QObject>

#include <string>

class CDownloaderWizard;
class QWidget;

// Opens download wizards for the main window, on its thread, each modeless: several may be
// open at once. The cameras come from a camera file (a task file whose camera sections are
// offered), the center name as given.
class CWizardLauncher : public QObject {
    Q_OBJECT

public:
    explicit CWizardLauncher(QWidget* window);
    // Opens a wizard and returns it; when the camera file cannot be read, `error` says why
    // and the wizard offers no cameras.
    CDownloaderWizard* Launch(const std::string& camerasFile, const std::string& centerName, std::string& error);

signals:
    // A wizard ended with its finish button; it is deleted after the handlers ran.
    void Finished(CDownloaderWizard* wizard);
};
