#pragma once

#include "tasks/DownloadOptions.h"

#include <QWizardPage>

#include <cstdint>
#include <string>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;

// What a task does with its material: splitting the output file, the stamps and the center
// name. The picture size is offered for choice but tasks export at 352 x 288, so it is not
// part of the options handed on.
class COptionsPage : public QWizardPage {
    Q_OBJECT

public:
    static constexpr uint32_t kMinSplitMegabytes = 1;
    static constexpr uint32_t kMaxSplitMegabytes = 36864;

    explicit COptionsPage(const std::string& centerName, QWidget* parent = nullptr);

    // The five flags, the center name and the split size in bytes; the frame size stays at
    // the task default.
    DOWNLOADOPTIONS Options() const;

    bool validatePage() override;

private:
    void BuildSplitAndStamps();
    void BuildFrameSize();
    void OnFrameSizeChosen(int index);
    // The split size typed, when it is a whole number of megabytes in range.
    bool SplitMegabytes(uint32_t& megabytes) const;

    QCheckBox* m_splitFile;
    QLineEdit* m_splitSize;
    QCheckBox* m_stampDate;
    QCheckBox* m_stampTime;
    QCheckBox* m_stampCamera;
    QCheckBox* m_stampCenter;
    QLineEdit* m_centerName;
    QComboBox* m_frameSize;
    QSpinBox* m_width;
    QSpinBox* m_height;
};
