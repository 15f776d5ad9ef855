#pragma once

#include "app/core/AccountCheck.h"
#include "app/core/WizardOutcome.h"

#include <QWizard>

#include <string>

class CAccountPage;
class CCameraListPage;
class CCamerasDisconnectedPage;
class CCamerasPage;
class CIntervalPage;
class COptionsPage;
class CSchedulePage;
class CWelcomePage;

// The download wizard: one download task asked page by page (welcome, interval, options,
// the cameras, when to run it and, for a scheduled task, the account it runs under). The cameras come from a camera file (a task file whose camera sections
// are offered) or, without a readable one, are entered by hand; only the page of that mode
// is shown. Modeless; it deletes itself when closed.
class CDownloaderWizard : public QWizard {
    Q_OBJECT

public:
    enum Mode : int { kManualCameras = 0, kCameraFile = 1 };
    enum PageId : int {
        kWelcomePage = 0,
        kIntervalPage,
        kOptionsPage,
        kCamerasPage,
        kCamerasDisconnectedPage,
        kSchedulePage,
        kAccountPage,
    };

    // `workspace` is the folder the cameras' output files go to; `centerName` pre-fills
    // the options' center name; `accountCheck` checks the account page's password.
    CDownloaderWizard(const std::string& camerasFile, const std::string& centerName, const std::string& workspace,
                      const CAccountCheck& accountCheck = CAccountCheck(), QWidget* parent = nullptr);

    int Mode() const { return m_mode; }
    const std::string& CamerasFile() const { return m_camerasFile; }
    // Why the camera file was not used ("" when it was, or when none was given).
    const std::string& CamerasFileError() const { return m_camerasFileError; }

    // Everything chosen: the interval, the options, the cameras of the current mode (each
    // with the full path of its output file), the schedule and, unless it runs at once, the
    // account and its password.
    WizardOutcome Outcome() const;

    CIntervalPage* IntervalPage() const { return m_interval; }
    COptionsPage* OptionsPage() const { return m_options; }
    CSchedulePage* SchedulePage() const { return m_schedule; }
    CAccountPage* AccountPage() const { return m_account; }
    // The page of the current mode.
    CCameraListPage* CameraPage() const;

private:
    bool LoadCamerasFile(std::vector<CCameras>& cameras);
    void KeepCameraPage(const std::vector<CCameras>& cameras);
    // A camera's output file name over the interval and the center name chosen so far.
    std::string ProposedFileName(const std::string& base) const;

    std::string m_camerasFile;
    std::string m_camerasFileError;
    int m_mode = kManualCameras;
    CIntervalPage* m_interval;
    COptionsPage* m_options;
    CCamerasPage* m_cameras;
    CCamerasDisconnectedPage* m_manual;
    CSchedulePage* m_schedule;
    CAccountPage* m_account;
};
