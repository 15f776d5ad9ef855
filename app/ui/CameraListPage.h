#pragma once

#include "tasks/Cameras.h"

#include <QWizardPage>

#include <functional>
#include <string>
#include <vector>

class QTreeWidget;

// What both ways of choosing cameras share: an output folder for the cameras' files, a
// source of proposed file names, and a Next (or Finish) that needs at least one camera.
class CCameraListPage : public QWizardPage {
    Q_OBJECT

public:
    // A proposed output file name (no folder) for a camera known by `base`, e.g. its name.
    using FileNamer = std::function<std::string(const std::string& base)>;

    explicit CCameraListPage(QWidget* parent = nullptr);

    void SetOutputFolder(const std::string& folder);
    const std::string& OutputFolder() const { return m_outputFolder; }
    void SetFileNamer(FileNamer namer) { m_namer = std::move(namer); }

    // The chosen cameras, each with the full path of its output file.
    virtual std::vector<CCameras> Chosen() const = 0;
    virtual bool HasChosen() const = 0;

    bool isComplete() const override;
    bool validatePage() override;

protected:
    std::string ProposedName(const std::string& base) const;
    // `name` inside the output folder; a name that is a full path stays as it is.
    std::string OutputPath(const std::string& name) const;
    // Called when the output folder changes.
    virtual void OutputFolderChanged() {}

    static QTreeWidget* MakeList(const char* objectName, const std::vector<uint32_t>& columnIds, QWidget* parent);
    // The camera's name, else "Cámara <number + 1>".
    static QString CameraLabel(const CCameras& camera);

private:
    std::string m_outputFolder;
    FileNamer m_namer;
};
