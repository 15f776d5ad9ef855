/*
 * Builds the wizard page of download options in one form layout. The constructor makes the layout
 * first, then the split and stamp rows, then the frame size rows, and each builder finds the
 * layout again through layout(). Check boxes enable their text fields through toggled connections.
 * SplitMegabytes parses the split size for both Options, which builds a DOWNLOADOPTIONS, and
 * validatePage. The frame size combo only drives the width and height boxes.
 */
#include "app/ui/OptionsPage.h"

#include "app/core/StringTable.h"
#include "app/ui/MessageBoxMessages.h"
#include "resources/StringIds.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QSpinBox>

#include <array>

namespace {
QString Text(uint32_t id)
{
    return QString::fromStdString(CStringTable::Load(id));
}

// One named picture size in pixels.
struct FrameFormat {
    const char* name;
    int width;
    int height;
};

// Largest first; "CIF" is what tasks export.
constexpr std::array<FrameFormat, 7> kFrameFormats = {{
    {"16CIF (4xD1)", 1408, 1152},
    {"8CIF (2xD1)", 1408, 576},
    {"4CIF (D1)", 704, 576},
    {"2CIF", 704, 288},
    {"CIF", 352, 288},
    {"QCIF", 176, 144},
    {"QQCIF", 88, 72},
}};
// Index of "CIF", 352 x 288, in kFrameFormats.
constexpr int kDefaultFrameFormat = 4;
// Upper bound of the width and height boxes.
constexpr int kMaxFrameSide = 4096;

QCheckBox* MakeCheckBox(uint32_t textId, const char* name, bool checked, QWidget* parent)
{
    auto* box = new QCheckBox(Text(textId), parent);
    box->setObjectName(QLatin1String(name));
    box->setChecked(checked);
    return box;
}

QSpinBox* MakeSideBox(const char* name, QWidget* parent)
{
    auto* box = new QSpinBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setRange(1, kMaxFrameSide);
    return box;
}
} // namespace

COptionsPage::COptionsPage(const std::string& centerName, QWidget* parent) : QWizardPage(parent)
{
    setTitle(Text(StringId::OptionsTitle));
    setSubTitle(Text(StringId::OptionsSubtitle));
    // The layout must exist before the builders run, because they cast this->layout() to
    // QFormLayout.
    new QFormLayout(this);
    BuildSplitAndStamps();
    // Set after BuildSplitAndStamps, which makes the field. A non-empty name checks the stamp box,
    // whose toggled signal then enables the field.
    m_centerName->setText(QString::fromStdString(centerName));
    m_stampCenter->setChecked(!centerName.empty());
    BuildFrameSize();
}

void COptionsPage::BuildSplitAndStamps()
{
    auto* layout = static_cast<QFormLayout*>(this->layout());
    const DOWNLOADOPTIONS defaults;
    m_splitFile = MakeCheckBox(StringId::SplitFileLabel, "splitFile", false, this);
    // The default is held in bytes; shifting right by 20 shows whole megabytes, so 1073741824
    // bytes would show as 1024.
    m_splitSize = new QLineEdit(QString::number(defaults.SplitSize >> 20), this);
    m_splitSize->setObjectName(QStringLiteral("splitSize"));
    // Disabled to match the unchecked box; the connection below keeps the two in step from then
    // on.
    m_splitSize->setEnabled(false);
    connect(m_splitFile, &QCheckBox::toggled, m_splitSize, &QWidget::setEnabled);
    layout->addRow(m_splitFile, m_splitSize);

    m_stampDate = MakeCheckBox(StringId::StampDateLabel, "stampDate", true, this);
    m_stampTime = MakeCheckBox(StringId::StampTimeLabel, "stampTime", true, this);
    m_stampCamera = MakeCheckBox(StringId::StampCameraLabel, "stampCamera", true, this);
    m_stampCenter = MakeCheckBox(StringId::StampCenterLabel, "stampCenter", false, this);
    m_centerName = new QLineEdit(this);
    m_centerName->setObjectName(QStringLiteral("centerName"));
    m_centerName->setEnabled(false);
    connect(m_stampCenter, &QCheckBox::toggled, m_centerName, &QWidget::setEnabled);
    layout->addRow(m_stampDate);
    layout->addRow(m_stampTime);
    layout->addRow(m_stampCamera);
    layout->addRow(m_stampCenter, m_centerName);
}

void COptionsPage::BuildFrameSize()
{
    auto* layout = static_cast<QFormLayout*>(this->layout());
    m_frameSize = new QComboBox(this);
    m_frameSize->setObjectName(QStringLiteral("frameSize"));
    for (const FrameFormat& format : kFrameFormats)
        m_frameSize->addItem(QLatin1String(format.name));
    m_frameSize->addItem(Text(StringId::Custom));
    m_width = MakeSideBox("width", this);
    m_height = MakeSideBox("height", this);
    layout->addRow(Text(StringId::FrameSizeLabel), m_frameSize);
    layout->addRow(Text(StringId::WidthLabel), m_width);
    layout->addRow(Text(StringId::HeightLabel), m_height);
    // Connected before the index is set, so choosing the default fills the width and height boxes.
    // The first addItem already made index 0 current with no slot connected.
    connect(m_frameSize, &QComboBox::currentIndexChanged, this, &COptionsPage::OnFrameSizeChosen);
    m_frameSize->setCurrentIndex(kDefaultFrameFormat);
}

// A named format shows its size; the last entry ("custom") lets the user type one.
void COptionsPage::OnFrameSizeChosen(int index)
{
    // Any index after the seven formats is the custom entry; -1, from an empty combo, is treated
    // the same way.
    const bool custom = index < 0 || index >= static_cast<int>(kFrameFormats.size());
    m_width->setEnabled(custom);
    m_height->setEnabled(custom);
    if (!custom) {
        // For example, index 2 sets 704 x 576 and leaves both boxes disabled.
        m_width->setValue(kFrameFormats[static_cast<size_t>(index)].width);
        m_height->setValue(kFrameFormats[static_cast<size_t>(index)].height);
    }
}

bool COptionsPage::SplitMegabytes(uint32_t& megabytes) const
{
    bool ok = false;
    // trimmed drops surrounding spaces, and toUInt fails on anything that is not a whole number: "
    // 500 " gives 500, while "1.5" fails.
    const uint32_t value = m_splitSize->text().trimmed().toUInt(&ok);
    // The range is inclusive: 1 and 36864 pass, while 0 and 36865 are refused.
    if (!ok || value < kMinSplitMegabytes || value > kMaxSplitMegabytes)
        return false;
    megabytes = value;
    return true;
}

DOWNLOADOPTIONS COptionsPage::Options() const
{
    DOWNLOADOPTIONS options;
    options.SplitFile = m_splitFile->isChecked();
    options.StampDate = m_stampDate->isChecked();
    options.StampTime = m_stampTime->isChecked();
    options.StampCamera = m_stampCamera->isChecked();
    options.StampCenter = m_stampCenter->isChecked();
    options.CenterName = m_centerName->text().toStdString();
    // A size left out of range while splitting is off keeps the default.
    if (uint32_t megabytes = 0; SplitMegabytes(megabytes))
        options.SplitSize = uint64_t{megabytes} << 20;
    return options;
}

// The size is checked only while splitting is on: a disabled field cannot be corrected.
bool COptionsPage::validatePage()
{
    uint32_t megabytes = 0;
    if (m_splitFile->isChecked() && !SplitMegabytes(megabytes)) {
        // The message takes its bounds from the same class constants that SplitMegabytes checks.
        CMessageBoxMessages(this).Show(IUserMessages::Kind::Warning,
                                       CStringTable::Format(StringId::EnterNumberBetween, int(kMinSplitMegabytes),
                                                            int(kMaxSplitMegabytes)));
        // Focus goes to the field so the user can correct it at once.
        m_splitSize->setFocus();
        return false;
    }
    return true;
}
