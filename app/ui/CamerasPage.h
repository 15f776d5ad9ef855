#pragma once

#include "app/ui/CameraListPage.h"

class QTreeWidget;

// Cameras chosen from those a camera file offers: "Añadir" moves the selected available
// cameras to the requested list, "Eliminar" moves the selected requested ones back. A
// camera that names no output file gets a proposed name, made again whenever the page is
// shown so that it follows the interval and the center name.
class CCamerasPage : public CCameraListPage {
    Q_OBJECT

public:
    explicit CCamerasPage(QWidget* parent = nullptr);

    // The cameras offered, in file order; nothing is requested yet.
    void SetCameras(const std::vector<CCameras>& cameras);

    std::vector<CCameras> Chosen() const override;
    bool HasChosen() const override { return !m_requested.empty(); }

    void initializePage() override;

private:
    struct Entry {
        CCameras camera;
        int position; // in the camera file, counted from 1
    };

    void Request();
    void GiveBack();
    void Redraw();
    void Fill(QTreeWidget* list, const std::vector<Entry>& entries) const;
    std::string OutputFile(const Entry& entry) const;
    // Moves the entries selected in `list` from `from` to the end of `to`.
    static void MoveSelected(const QTreeWidget* list, std::vector<Entry>& from, std::vector<Entry>& to);
    void OutputFolderChanged() override { Redraw(); }

    std::vector<Entry> m_available;
    std::vector<Entry> m_requested;
    QTreeWidget* m_availableList;
    QTreeWidget* m_requestedList;
};
