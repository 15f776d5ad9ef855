#pragma once

#include "app/core/WizardOutcome.h"

#include <QWizard>

#include <string>

class CCameraListPage;
class CCamerasDisconnectedPage;
class CCamerasPage;
class CIntervalPage;
class COptionsPage;
class CWelcomePage;

// The download wizard: one download task asked page by page (welcome, interval, options,
// then the cameras). The cameras come from a camera file (a task file whose camera sections
// are offered) or, without a readable one, are entered by hand; only the page of that mode
// is shown. Pages added later with addPage() come after these. Modeless; it deletes itself
// when closed.
class CDownloaderWizard : public QWizard {
    Q_OBJECT

public:
    enum Mode : int { kManualCameras = 0, kCameraFile = 1 };
    enum PageId : int { kWelcomePage = 0, kIntervalPage, kOptionsPage, kCamerasPage, kCamerasDisconnectedPage };

    // `workspace` is the folder the cameras' output files go to; `centerName` pre-fills
    // the options' center name.
    CDownloaderWizard(const std::string& camerasFile, const std::string& centerName, const std::string& workspace,
                      QWidget* parent = nullptr);

    int Mode() const { return m_mode; }
    const std::string& CamerasFile() const { return m_camerasFile; }
    // Why the camera file was not used ("" when it was, or when none was given).
    const std::string& CamerasFileError() const { return m_camerasFileError; }

    // The interval, the options and the chosen cameras of the current mode (each with the
    // full path of its output file). Schedule and account stay at their defaults.
    WizardOutcome Outcome() const;

    CIntervalPage* IntervalPage() const { return m_interval; }
    COptionsPage* OptionsPage() const { return m_options; }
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
};
