#pragma once

#include "app/ui/CameraListPage.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QTreeWidget;

// Cameras entered by hand: camera number, recorder address and port, account and output
// file, added one by one to the list of chosen cameras. Adding a camera the list already
// holds (same number, address and port) asks whether to overwrite its account and file.
class CCamerasDisconnectedPage : public CCameraListPage {
    Q_OBJECT

public:
    static constexpr int kCameraNumbers = 16;

    explicit CCamerasDisconnectedPage(QWidget* parent = nullptr);

    std::vector<CCameras> Chosen() const override { return m_chosen; }
    bool HasChosen() const override { return !m_chosen.empty(); }

private:
    QWidget* BuildEntry();
    QWidget* BuildFileRow();
    void Add();
    // The camera the fields describe; false after saying what is missing.
    bool ReadEntry(CCameras& camera);
    void ChooseFile();
    void SuggestName();
    void Redraw();
    void OutputFolderChanged() override;
    void Refuse(uint32_t messageId, QWidget* field);

    std::vector<CCameras> m_chosen; // each with the full path of its output file
    QComboBox* m_number;
    QLineEdit* m_address;
    QLineEdit* m_port;
    QLineEdit* m_user;
    QLineEdit* m_password;
    QLineEdit* m_file;
    QLabel* m_folder;
    QTreeWidget* m_list;
};
