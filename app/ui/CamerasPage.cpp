/*
 * Lets the user pick cameras from those a camera file offers, keeping two entry vectors, available
 * and requested, and redrawing both tree lists from them after every change. Each entry pairs a
 * camera with its 1-based position in the file. SetCameras puts every camera in available and
 * empties requested. Request and GiveBack move the selected rows from one vector to the other. Row
 * i of a tree widget always shows element i of its vector, because Fill rebuilds the widget from
 * the vector in order, and MoveSelected depends on that match.
 */
#include "app/ui/CamerasPage.h"

#include "app/core/StringTable.h"
#include "resources/StringIds.h"
#include "tasks/DownloadIni.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {
QString Text(uint32_t id)
{
    return QString::fromStdString(CStringTable::Load(id));
}

// The three columns of both lists; Fill writes its cells in this same order, so the tooltip column
// 2 is the target file.
const std::vector<uint32_t> kColumns = {StringId::ColumnCamera, StringId::ColumnAddress, StringId::TargetFile};

QPushButton* MakeButton(uint32_t textId, const char* name, QWidget* parent)
{
    auto* button = new QPushButton(Text(textId), parent);
    button->setObjectName(QLatin1String(name));
    return button;
}
} // namespace

CCamerasPage::CCamerasPage(QWidget* parent) : CCameraListPage(parent)
{
    setTitle(Text(StringId::CamerasTitle));
    setSubTitle(Text(StringId::CamerasSubtitle));
    m_availableList = MakeList("available", kColumns, this);
    m_requestedList = MakeList("requested", kColumns, this);
    auto* add = MakeButton(StringId::AddButton, "add", this);
    auto* remove = MakeButton(StringId::RemoveButton, "remove", this);
    connect(add, &QPushButton::clicked, this, &CCamerasPage::Request);
    connect(remove, &QPushButton::clicked, this, &CCamerasPage::GiveBack);

    // Stretches on both sides keep the two buttons centred between the lists.
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(add);
    buttons->addWidget(remove);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(Text(StringId::CamerasAvailable), this));
    layout->addWidget(m_availableList);
    layout->addLayout(buttons);
    layout->addWidget(new QLabel(Text(StringId::CamerasRequested), this));
    layout->addWidget(m_requestedList);
}

void CCamerasPage::SetCameras(const std::vector<CCameras>& cameras)
{
    m_available.clear();
    m_requested.clear();
    // Pre-increment numbers the first camera 1, the second 2, and so on.
    int position = 0;
    for (const CCameras& camera : cameras)
        m_available.push_back({camera, ++position});
    Redraw();
    // Tells the wizard to ask again whether the page is complete; after a new set of cameras
    // nothing is requested.
    emit completeChanged();
}

std::vector<CCameras> CCamerasPage::Chosen() const
{
    std::vector<CCameras> chosen;
    chosen.reserve(m_requested.size());
    for (const Entry& entry : m_requested) {
        chosen.push_back(entry.camera);
        // FileName is overwritten with the full path, so a camera that named no file leaves with
        // the proposal it was shown.
        chosen.back().FileName = OutputFile(entry);
    }
    return chosen;
}

void CCamerasPage::initializePage()
{
    // Proposed names are never stored, only computed in Fill, so redrawing here makes them again
    // from the current settings.
    Redraw();
}

void CCamerasPage::Request()
{
    MoveSelected(m_availableList, m_available, m_requested);
    Redraw();
    emit completeChanged();
}

// Cameras given back return to their place in file order.
void CCamerasPage::GiveBack()
{
    MoveSelected(m_requestedList, m_requested, m_available);
    // Given-back entries are appended, so sorting restores file order: available at positions 1
    // and 3 plus a returned 2 gives 1, 3, 2, then 1, 2, 3.
    std::stable_sort(m_available.begin(), m_available.end(),
                     [](const Entry& a, const Entry& b) { return a.position < b.position; });
    Redraw();
    emit completeChanged();
}

void CCamerasPage::MoveSelected(const QTreeWidget* list, std::vector<Entry>& from, std::vector<Entry>& to)
{
    std::vector<Entry> kept;
    // Row i of the widget must show from[i]; a missing item keeps its entry, and moved entries
    // keep their relative order.
    for (size_t row = 0; row < from.size(); ++row) {
        const QTreeWidgetItem* item = list->topLevelItem(static_cast<int>(row));
        (item != nullptr && item->isSelected() ? to : kept).push_back(std::move(from[row]));
    }
    from = std::move(kept);
}

void CCamerasPage::Redraw()
{
    Fill(m_availableList, m_available);
    Fill(m_requestedList, m_requested);
}

void CCamerasPage::Fill(QTreeWidget* list, const std::vector<Entry>& entries) const
{
    // Items are rebuilt from scratch, so any selection in the list is lost on every redraw.
    list->clear();
    for (const Entry& entry : entries) {
        const QString file = QString::fromStdString(OutputFile(entry));
        auto* item = new QTreeWidgetItem(
            list, {CameraLabel(entry.camera), QString::fromStdString(entry.camera.IPAddress), file});
        // The whole path stays readable in the tooltip even where the column cuts it short.
        item->setToolTip(2, file);
    }
}

// The file the camera file names, else a proposal from the camera's name or position.
std::string CCamerasPage::OutputFile(const Entry& entry) const
{
    const std::string& named = entry.camera.FileName;
    // An empty FileName takes the proposal built from the camera and its position; either way
    // OutputPath turns the name into the full path.
    return OutputPath(named.empty() ? ProposedName(CDownloadIni::OutputBaseName(entry.camera, entry.position)) : named);
}
