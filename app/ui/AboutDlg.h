#pragma once

#include "app/core/FileVersionInfo.h"

#include <QDialog>

class QAction;
class QLabel;
class QWidget;

// The about box: the program's icon and name with its version, a short description, OK.
class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr, const CFileVersionInfo& version = CFileVersionInfo());

    // The version as the box shows it: with the build kind in parentheses for a debug build.
    static std::string VersionText(const CFileVersionInfo& version);
    // An action "Acerca de ClipHarvest..." (string table), owned by `owner`, that opens the
    // about box over `owner`, for the main window's own menu.
    static QAction* NewMenuAction(QWidget* owner);

    QString VersionLabelText() const;

private:
    QLabel* m_versionLabel = nullptr;
};
