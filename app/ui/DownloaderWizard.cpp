/*
 * Builds the wizard's pages and checks whether the camera file loads. That decides whether cameras
 * are picked from the file or typed in, and the camera page of the other mode is dropped. Both
 * camera pages are created first so each gets the output folder and a file namer. KeepCameraPage
 * then deletes the unused page and nulls its pointer. ProposedFileName serves as that namer and
 * reads the interval and options pages when called, so proposed names follow the current choices.
 * Outcome gathers the pages' values.
 */
#include "app/ui/DownloaderWizard.h"

#include "app/core/StringTable.h"
#include "app/ui/AccountPage.h"
#include "app/ui/CamerasDisconnectedPage.h"
#include "app/ui/CamerasPage.h"
#include "app/ui/IntervalPage.h"
#include "app/ui/OptionsPage.h"
#include "app/ui/SchedulePage.h"
#include "app/ui/WelcomePage.h"
#include "resources/StringIds.h"
#include "tasks/DownloadIni.h"

#include <utility>

CDownloaderWizard::CDownloaderWizard(const std::string& camerasFile, const std::string& centerName,
                                     const std::string& workspace, const CAccountCheck& accountCheck,
                                     QWidget* parent)
    : QWizard(parent), m_camerasFile(camerasFile)
{
    // The wizard frees itself when closed, so a caller's pointer to it is not valid after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString::fromStdString(CStringTable::Load(StringId::WizardCaption)));
    setWizardStyle(QWizard::ModernStyle);
    setOption(QWizard::NoBackButtonOnStartPage);
    // Button captions come from the program's string table rather than Qt's own texts.
    for (const auto& [button, textId] : {std::pair{QWizard::BackButton, uint32_t{StringId::BackButton}},
                                          std::pair{QWizard::NextButton, uint32_t{StringId::NextButton}},
                                          std::pair{QWizard::FinishButton, uint32_t{StringId::FinishButton}},
                                          std::pair{QWizard::CancelButton, uint32_t{StringId::CancelButton}}})
        setButtonText(button, QString::fromStdString(CStringTable::Load(textId)));

    setPage(kWelcomePage, new CWelcomePage(this));
    setPage(kIntervalPage, m_interval = new CIntervalPage(this));
    setPage(kOptionsPage, m_options = new COptionsPage(centerName, this));
    setPage(kCamerasPage, m_cameras = new CCamerasPage(this));
    setPage(kCamerasDisconnectedPage, m_manual = new CCamerasDisconnectedPage(this));
    setPage(kSchedulePage, m_schedule = new CSchedulePage(this));
    setPage(kAccountPage, m_account = new CAccountPage(accountCheck, this));
    // Both camera pages are still alive here; only after this loop does KeepCameraPage delete one
    // of them.
    for (CCameraListPage* page : {static_cast<CCameraListPage*>(m_cameras), static_cast<CCameraListPage*>(m_manual)}) {
        page->SetOutputFolder(workspace);
        // The namer calls back into the wizard each time a name is proposed, so the name reflects
        // the interval and options at that moment.
        page->SetFileNamer([this](const std::string& base) { return ProposedFileName(base); });
    }
    std::vector<CCameras> cameras;
    // m_mode stays kManualCameras unless the file loads and offers at least one camera.
    if (LoadCamerasFile(cameras))
        m_mode = kCameraFile;
    KeepCameraPage(cameras);
}

// A camera file that cannot be read, or that offers no camera, leaves entry by hand.
bool CDownloaderWizard::LoadCamerasFile(std::vector<CCameras>& cameras)
{
    // No camera file given: manual entry, and CamerasFileError stays empty.
    if (m_camerasFile.empty())
        return false;
    CDownloadIni file;
    std::string error;
    // Each failure stores the path and a reason in m_camerasFileError; a file without cameras
    // gives "<path>: the file offers no camera".
    if (!file.Open(m_camerasFile)) {
        m_camerasFileError = m_camerasFile + ": cannot be opened";
        return false;
    }
    if (!file.Load(error)) {
        m_camerasFileError = m_camerasFile + ": " + error;
        return false;
    }
    if (file.m_cameras.empty()) {
        m_camerasFileError = m_camerasFile + ": the file offers no camera";
        return false;
    }
    // Moved out, since the local CDownloadIni is discarded on return.
    cameras = std::move(file.m_cameras);
    return true;
}

void CDownloaderWizard::KeepCameraPage(const std::vector<CCameras>& cameras)
{
    // The page to discard belongs to the other mode: the hand-entry page in file mode, otherwise
    // the file's camera list page.
    const int unused = m_mode == kCameraFile ? kCamerasDisconnectedPage : kCamerasPage;
    QWizardPage* page = this->page(unused);
    // removePage takes the page out of the wizard without deleting it, hence the explicit delete
    // afterwards.
    removePage(unused);
    delete page;
    if (m_mode == kCameraFile) {
        // The deleted page's pointer is cleared so CameraPage and Outcome reach only the page that
        // remains.
        m_manual = nullptr;
        m_cameras->SetCameras(cameras);
    } else {
        m_cameras = nullptr;
    }
}

CCameraListPage* CDownloaderWizard::CameraPage() const
{
    // Relies on KeepCameraPage having run: it returns whichever of the two pointers was not
    // cleared.
    if (m_mode == kCameraFile)
        return m_cameras;
    return m_manual;
}

WizardOutcome CDownloaderWizard::Outcome() const
{
    WizardOutcome outcome;
    outcome.from = m_interval->From();
    outcome.to = m_interval->To();
    outcome.options = m_options->Options();
    outcome.cameras = CameraPage()->Chosen();
    outcome.schedule = m_schedule->Schedule();
    // An immediate run needs no account, so account and password are left as default-constructed.
    if (outcome.schedule.kind != WizardSchedule::Immediate) {
        outcome.account = m_account->Account();
        outcome.password = m_account->Password();
    }
    return outcome;
}

std::string CDownloaderWizard::ProposedFileName(const std::string& base) const
{
    // A throwaway task that carries only the interval and options, which is what
    // MakeOutputFileName needs to build the name from base.
    CDownloadIni task;
    task.m_from = m_interval->From();
    task.m_to = m_interval->To();
    task.m_options = m_options->Options();
    return task.MakeOutputFileName(base);
}
