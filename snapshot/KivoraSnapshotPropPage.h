#pragma once

#include <QPointer>
#include <QWidget>

class QLineEdit;
class QSpinBox;

// The snapshot control's property page "General": editors for the recorder address, port,
// camera, refresh time, user name, password and URL of a control. The page reads them from
// the control it is given and writes them back on Apply, by property name, so it serves any
// object with those properties.
class CKivoraSnapshotPropPage : public QWidget {
    Q_OBJECT

public:
    static constexpr char kClassId[] = "{F0DCFCA4-5F74-4961-A2F4-884F3191328E}";
    static constexpr char kProgId[] = "KIVORASNAPSHOT.KivoraSnapshotPropPage.1";
    static constexpr char kPageName[] = "KivoraSnapshot Property Page";
    static constexpr int kCaptionStringId = 200;
    static constexpr char kCaption[] = "General";

    explicit CKivoraSnapshotPropPage(QWidget* parent = nullptr);
    ~CKivoraSnapshotPropPage() override;

    // The control the page edits (null: none); its values fill the editors.
    void SetControl(QObject* control);
    // Writes the editors' values into the control's properties; false without a control
    // or when the control refuses a value.
    bool Apply();

    // Pages alive in the process.
    static int LiveInstances();

private:
    void Load();

    QPointer<QObject> m_control;
    QLineEdit* m_address;
    QSpinBox* m_port;
    QSpinBox* m_camera;
    QSpinBox* m_refreshMs;
    QLineEdit* m_user;
    QLineEdit* m_password;
    QLineEdit* m_url;
};
