#pragma once

#include "tasks/Cameras.h"

#include <QWizard>

#include <string>
#include <vector>

class QListWidget;
class QLineEdit;

// The download wizard: the cameras a caller offers (from a camera file) and the center
// name, asked page by page. Modeless; it deletes itself when closed.
class CDownloaderWizard : public QWizard {
    Q_OBJECT

public:
    CDownloaderWizard(const std::vector<CCameras>& cameras, const std::string& centerName, QWidget* parent = nullptr);

    const std::vector<CCameras>& AvailableCameras() const { return m_cameras; }
    std::string CenterName() const;
    QListWidget* CameraList() const { return m_cameraList; }

private:
    std::vector<CCameras> m_cameras;
    QListWidget* m_cameraList = nullptr;
    QLineEdit* m_center = nullptr;
};
