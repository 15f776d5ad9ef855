/*
 * Builds the main window, a table with one row per download task of the owned CTaskQueue. Each row
 * is tied to its task by the id stored in the camera cell's UserRole. Once OnInitDialog calls
 * SetView(this), the queue reports through RowInserted, StateChanged, ProgressChanged and
 * RowRemoved. Commands from the tray, the menu bar and the context menu meet in OnCommand. Task
 * commands act on each selected row, finding its task again by id and asking TaskMenuRules first.
 * Tasks from forwarded task files are remembered by id so that their failure can be announced in
 * the tray. Placement is saved in the settings on close and restored, clamped to the screens, at
 * init.
 */
#include "app/ui/ClipHarvestDlg.h"

#include "app/core/AppMessages.h"
#include "app/core/AppSettings.h"
#include "app/core/IconIds.h"
#include "app/core/ScheduleRegistration.h"
#include "app/core/TaskCounters.h"
#include "app/core/StringTable.h"
#include "app/core/TaskLine.h"
#include "app/core/TaskMenuRules.h"
#include "app/core/TaskQueue.h"
#include "app/core/TaskState.h"
#include "app/core/WindowPlacement.h"
#include "app/ui/AboutDlg.h"
#include "app/ui/ClipHarvestApp.h"
#include "app/ui/DlgLanguages.h"
#include "app/ui/IconLibrary.h"
#include "app/ui/SystemTray.h"
#include "platform/ProgramPath.h"
#include "platform/SettingsStore.h"
#include "resources/StringIds.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMenu>
#include <QUrl>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMenuBar>
#include <QProgressBar>
#include <QScreen>
#include <QTableWidget>

#include <algorithm>
#include <cstdio>

namespace {
// Each column's share of the list's width, in percent.
constexpr int kColumnPercents[CClipHarvestDlg::kColumnCount] = {10, 15, 10, 15, 15, 15, 5, 15};
// In column order, the same order as kColumnPercents; the k-constants used as column indexes
// follow it too.
constexpr uint32_t kColumnTitles[CClipHarvestDlg::kColumnCount] = {
    StringId::ColumnCamera, StringId::ColumnAddress, StringId::ColumnPort,    StringId::ColumnFrom,
    StringId::ColumnTo,     StringId::ColumnState,   StringId::ColumnPercent, StringId::ColumnProgress,
};
// strftime-style codes for the locale's date and time.
constexpr char kDateTimeFormat[] = "%x %X";

QString Text(uint32_t id)
{
    return QString::fromStdString(CStringTable::Load(id));
}

// Restore and save use this one key below the application's key, under the current user.
CSettingsStore WindowKey()
{
    return CSettingsStore(CSettingsStore::Hive::CurrentUser,
                          std::string(CAppSettings::kKey) + "\\" + CAppSettings::kWindow);
}
} // namespace

// The queue is handed m_messages at construction, so m_messages must be constructed before
// m_queue.
CClipHarvestDlg::CClipHarvestDlg() : m_queue(std::make_unique<CTaskQueue>(m_messages))
{
    setWindowTitle(QStringLiteral("ClipHarvest"));
    setWindowIcon(CIconLibrary::Icon(IconId::MainWindow));
    m_list = new QTableWidget(0, kColumnCount, this);
    m_list->setObjectName(QStringLiteral("tasks"));
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setShowGrid(true);
    m_list->verticalHeader()->hide();
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Resizes of the viewport reach eventFilter, which shares the width out among the columns.
    m_list->viewport()->installEventFilter(this);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_list, &QWidget::customContextMenuRequested, this, &CClipHarvestDlg::ShowContextMenu);
    setCentralWidget(m_list);
    resize(760, 320);
}

CClipHarvestDlg::~CClipHarvestDlg()
{
    // Rows go with the list; the queue must not report to a half-destroyed window.
    m_queue->SetView(nullptr);
    m_queue->RemoveAll();
}

// On failure the error is shown through m_messages and the caller ends with kFailed.
bool CClipHarvestDlg::CreateControl()
{
    std::string error;
    if (m_queue->CreateControl(error))
        return true;
    m_messages.Show(IUserMessages::Kind::Error, error);
    return false;
}

// Order matters: the tray and the columns exist before SetView lets the queue report rows, and
// counters are drawn before the queue is enabled.
void CClipHarvestDlg::OnInitDialog()
{
    m_tray = std::make_unique<CSystemTray>();
    m_tray->Create(this, AppMessage::TrayNotify, "ClipHarvest", IconId::Idle, CSystemTray::kTrayMenu);
    m_tray->SetMenuDefaultItem(StringId::MenuManager, false);
    m_tray->SetIconList(IconId::AnimationFirst, IconId::AnimationLast);
    connect(m_tray.get(), &CSystemTray::Command, this, &CClipHarvestDlg::OnCommand);
    BuildColumns();
    BuildMenu();
    RestorePlacement();
    m_queue->SetView(this);
    UpdateCounters();
    // Queued tasks start once the window is up and its events run.
    m_queue->EnableQueue();
    // Queued, this first pass over the queue runs only once the event loop is going.
    QMetaObject::invokeMethod(this, [this] { m_queue->ProcessQueue(); }, Qt::QueuedConnection);
}

bool CClipHarvestDlg::AddDownload(const CCameras& camera, const COleDateTime& from, const COleDateTime& to,
                                  const DOWNLOADOPTIONS& options)
{
    return m_queue->AddDownload(camera, from, to, options);
}

bool CClipHarvestDlg::RunTaskFile(const std::string& path)
{
    // The queue is processed whether or not anything was queued; the result only reports queuing.
    const bool queued = m_queue->RunTaskFile(path);
    m_queue->ProcessQueue();
    return queued;
}

CWizardFinish::Outcome CClipHarvestDlg::ProcessWizard(const WizardOutcome& wizard)
{
    const CWorkItemStore store(CScheduleRegistration::StoreFolder());
    const CWizardFinish::Outcome outcome = CWizardFinish::Process(wizard, *m_queue, CClipHarvestApp::Workspace(),
                                                                  RunningProgramPath(), store, m_messages);
    if (outcome.showWindow)
        ShowAndRaise();
    m_queue->ProcessQueue();
    return outcome;
}

bool CClipHarvestDlg::RunForwardedTaskFile(const std::string& path)
{
    // New tasks are those whose id exceeds every id before the call. With tasks 3 and 7 present, a
    // file adding 8 and 9 maps both to the path; an empty queue leaves lastId 0.
    int32_t lastId = 0;
    for (const CDownloadTask& task : m_queue->Tasks())
        lastId = std::max(lastId, task.m_id);
    const bool queued = m_queue->RunTaskFile(path);
    for (const CDownloadTask& task : m_queue->Tasks()) {
        if (task.m_id > lastId)
            m_forwardedTasks[task.m_id] = path;
    }
    m_queue->ProcessQueue();
    return queued;
}

void CClipHarvestDlg::ForwardedTaskEnded(const CDownloadTask& task)
{
    const auto forwarded = m_forwardedTasks.find(task.m_id);
    if (forwarded == m_forwardedTasks.end())
        return;
    // Only the file's name, not its folder, appears in the message.
    const std::string taskFile = QFileInfo(QString::fromStdString(forwarded->second)).fileName().toStdString();
    m_forwardedTasks.erase(forwarded);
    // The entry is dropped on any final state, but only a failure or a wrong password is
    // announced.
    if (task.m_state != TaskState::Failed && task.m_state != TaskState::WrongPassword)
        return;
    std::string text = task.m_camera.Name + " (" + taskFile + "): " + TaskState::Text(task.m_state);
    if (!task.m_failure.empty())
        text += " " + task.m_failure;
    if (m_tray)
        m_tray->ShowMessage("ClipHarvest", text);
}

void CClipHarvestDlg::BuildColumns()
{
    QStringList titles;
    for (uint32_t id : kColumnTitles)
        titles << Text(id);
    m_list->setHorizontalHeaderLabels(titles);
    m_list->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    // Fixed sections: widths come only from ResizeColumns, never from the user or the contents.
    m_list->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    ResizeColumns();
}

void CClipHarvestDlg::BuildMenu()
{
    // The window's own menu holds what the tray's menu offers, so that a desktop without a
    // notification area loses nothing; the about box comes under its longer name.
    QMenu* menu = menuBar()->addMenu(QStringLiteral("&ClipHarvest"));
    // These menu-bar entries run through OnCommand exactly like the tray's entries.
    for (uint32_t command : {StringId::MenuWizard, StringId::MenuLanguage}) {
        QAction* action = menu->addAction(Text(command));
        connect(action, &QAction::triggered, this, [this, command] { OnCommand(command); });
    }
    m_about = CAboutDlg::NewMenuAction(this);
    menu->addAction(m_about);
    menu->addSeparator();
    QAction* exit = menu->addAction(Text(StringId::MenuExit));
    connect(exit, &QAction::triggered, this, [this] { OnCommand(StringId::MenuExit); });
}

void CClipHarvestDlg::ResizeColumns()
{
    const int width = m_list->viewport()->width();
    // Integer division rounds each width down: 760 pixels give 76, 114, 76, 114, 114, 114, 38,
    // 114, leaving up to a few pixels unused.
    for (int column = 0; column < kColumnCount; ++column)
        m_list->setColumnWidth(column, width * kColumnPercents[column] / 100);
}

bool CClipHarvestDlg::eventFilter(QObject* watched, QEvent* event)
{
    // The columns share the list's width whenever it changes.
    if (watched == m_list->viewport() && event->type() == QEvent::Resize)
        ResizeColumns();
    // The event is always passed on, so the viewport still handles its own resize.
    return QMainWindow::eventFilter(watched, event);
}

void CClipHarvestDlg::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // Minimised, the window lives on in the tray; without a tray it stays on the task bar.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && HasTray())
        QMetaObject::invokeMethod(this, &QWidget::hide, Qt::QueuedConnection);
}

void CClipHarvestDlg::OnCommand(uint32_t command)
{
    // Menu string ids double as command ids; any id not handled here is taken as a task command.
    switch (command) {
    case StringId::MenuManager:
        ShowAndRaise();
        break;
    case StringId::MenuWizard:
        emit WizardRequested();
        break;
    case StringId::MenuLanguage:
        ShowLanguages();
        break;
    case StringId::MenuAbout:
        if (m_about)
            m_about->trigger();
        break;
    case StringId::MenuExit:
        Exit();
        break;
    default:
        OnTaskCommand(command);
        break;
    }
}

std::vector<int32_t> CClipHarvestDlg::SelectedTasks() const
{
    std::vector<int32_t> ids;
    for (int row = 0; row < m_list->rowCount(); ++row) {
        // Ids come from the camera cell's UserRole, in table order.
        const QTableWidgetItem* item = m_list->item(row, kCamera);
        if (item && item->isSelected())
            ids.push_back(item->data(Qt::UserRole).toInt());
    }
    return ids;
}

void CClipHarvestDlg::OnTaskCommand(uint32_t command)
{
    // Each command finds its task again: handling one may end or remove another.
    for (int32_t id : SelectedTasks())
        OnTaskCommand(command, id);
}

void CClipHarvestDlg::OnTaskCommand(uint32_t command, int32_t id)
{
    const CDownloadTask* task = m_queue->Find(id);
    if (!task)
        return;
    // Only show and hide ask for the download window's status; other commands check their rules
    // with 0.
    const int32_t status = command == StringId::MenuShow || command == StringId::MenuHide
                               ? m_queue->DownloadWindowStatus(id)
                               : 0;
    // Checked per task, so a command on a mixed selection acts only on the tasks that allow it.
    if (!TaskMenuRules::Allows({task->m_state, status}, command))
        return;
    const QString output = QString::fromStdString(task->m_outputPath);
    switch (command) {
    case StringId::MenuStart:
        m_queue->StartByHand(id);
        break;
    case StringId::MenuCancel:
        m_queue->Cancel(id);
        break;
    case StringId::MenuRemove:
        m_queue->Remove(id);
        break;
    case StringId::MenuShow:
    case StringId::MenuHide:
        m_queue->ShowDownloadWindow(id, command == StringId::MenuShow);
        break;
    case StringId::MenuPlay:
        // Opens the video with the desktop's default application; the folder command opens the
        // folder that holds it.
        QDesktopServices::openUrl(QUrl::fromLocalFile(output));
        break;
    case StringId::MenuOpenFolder:
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(output).absolutePath()));
        break;
    default:
        break;
    }
}

// For each selected downloading task, asks its download window's status and records it in m_shown,
// 1 when positive; other tasks count as 0. The menu offers the commands TaskMenuRules allows for
// those rows and deletes itself when closed.
QMenu* CClipHarvestDlg::NewContextMenu()
{
    std::vector<TaskMenuRules::Row> rows;
    for (int32_t id : SelectedTasks()) {
        if (const CDownloadTask* task = m_queue->Find(id)) {
            const int32_t status = task->m_state == TaskState::Downloading ? m_queue->DownloadWindowStatus(id) : 0;
            // Found again because the first pointer is const and m_shown must be written.
            if (CDownloadTask* again = m_queue->Find(id))
                again->m_shown = status > 0 ? 1 : 0;
            rows.push_back({task->m_state, status});
        }
    }
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (uint32_t command : TaskMenuRules::AllowedCommands(rows)) {
        QAction* action = menu->addAction(Text(command));
        action->setData(command);
        connect(action, &QAction::triggered, this, [this, command] { OnTaskCommand(command); });
    }
    return menu;
}

void CClipHarvestDlg::ShowContextMenu(const QPoint& position)
{
    // With no selection, no menu appears.
    if (SelectedTasks().empty())
        return;
    NewContextMenu()->popup(m_list->viewport()->mapToGlobal(position));
}

void CClipHarvestDlg::ShowLanguages()
{
    // Without a language list set through SetLanguages, the command does nothing.
    if (!m_languages)
        return;
    CDlgLanguages dialog(*m_languages, m_messages, this);
    dialog.exec();
}

int CClipHarvestDlg::RowOf(int32_t taskId) const
{
    // Linear search on the stored id; -1 once the row is gone.
    for (int row = 0; row < m_list->rowCount(); ++row) {
        const QTableWidgetItem* item = m_list->item(row, kCamera);
        if (item && item->data(Qt::UserRole).toInt() == taskId)
            return row;
    }
    return -1;
}

void CClipHarvestDlg::RowInserted(const CDownloadTask& task)
{
    const int row = m_list->rowCount();
    m_list->insertRow(row);
    const auto set = [&](int column, const std::string& text) {
        auto* item = new QTableWidgetItem(QString::fromStdString(text));
        m_list->setItem(row, column, item);
        return item;
    };
    set(kCamera, task.m_camera.Name)->setData(Qt::UserRole, task.m_id);
    set(kAddress, task.m_camera.IPAddress);
    set(kPort, std::to_string(task.m_camera.Port));
    set(kFrom, task.m_from.Format(kDateTimeFormat));
    set(kTo, task.m_to.Format(kDateTimeFormat));
    set(kState, TaskState::Text(task.m_state));
    set(kPercent, "");
    // Starts at 0 of 100; ProgressChanged replaces the range with the task's own maximum.
    auto* bar = new QProgressBar(m_list);
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(false);
    m_list->setCellWidget(row, kProgress, bar);
}

void CClipHarvestDlg::StateChanged(const CDownloadTask& task)
{
    const int row = RowOf(task.m_id);
    if (row >= 0) {
        QTableWidgetItem* state = m_list->item(row, kState);
        state->setText(QString::fromStdString(TaskState::Text(task.m_state)));
        // Why it failed, or where its video went.
        const std::string& detail = task.m_state == TaskState::Failed ? task.m_failure : task.m_outputPath;
        // The progress cell holds a widget and no item, so the loop stops before it.
        for (int column = 0; column < kProgress; ++column)
            m_list->item(row, column)->setToolTip(QString::fromStdString(detail));
    }
    // Started from a terminal or a scheduler's log, the states are worth a line there too.
    std::fprintf(stderr, "clipharvest: %s\n", TaskLine(task).c_str());
    if (TaskState::IsFinal(task.m_state))
        ForwardedTaskEnded(task);
    UpdateCounters();
}

void CClipHarvestDlg::ProgressChanged(const CDownloadTask& task)
{
    const int row = RowOf(task.m_id);
    if (row < 0)
        return;
    if (auto* bar = qobject_cast<QProgressBar*>(m_list->cellWidget(row, kProgress))) {
        bar->setRange(0, task.m_progressMax);
        bar->setValue(task.m_progress);
    }
    // A negative percent leaves the cell empty; 42 shows as "42%".
    m_list->item(row, kPercent)->setText(task.m_percent < 0 ? QString() : QStringLiteral("%1%").arg(task.m_percent));
}

void CClipHarvestDlg::RowRemoved(const CDownloadTask& task)
{
    // A removed task can no longer trigger a tray message.
    m_forwardedTasks.erase(task.m_id);
    const int row = RowOf(task.m_id);
    if (row >= 0)
        m_list->removeRow(row);
    UpdateCounters();
}

void CClipHarvestDlg::ShowRequested()
{
    ShowAndRaise();
}

bool CClipHarvestDlg::HasTray() const
{
    // Before the tray exists this asks whether one is available; afterwards, whether its icon is
    // visible.
    return m_tray ? m_tray->IsVisible() : CSystemTray::IsAvailable();
}

void CClipHarvestDlg::ShowAndRaise()
{
    // showNormal brings a minimised window back to its normal size.
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
}

void CClipHarvestDlg::Exit()
{
    close();
}

void CClipHarvestDlg::closeEvent(QCloseEvent* event)
{
    // Placement is saved before the rows go. quit then ends the event loop, the program's only way
    // out, since closing the last window does not quit it.
    SavePlacement();
    m_queue->RemoveAll();
    if (m_tray)
        m_tray->RemoveIcon();
    event->accept();
    QCoreApplication::quit();
}

void CClipHarvestDlg::UpdateCounters()
{
    std::vector<int> states;
    for (const CDownloadTask& task : m_queue->Tasks())
        states.push_back(task.m_state);
    const CTaskCounters counters(states);
    if (m_tray)
        m_tray->ShowCounters(counters);
    // With a tray the title stays plain; without one, the counters' tooltip lines are joined with
    // " · " into it.
    if (HasTray()) {
        setWindowTitle(QStringLiteral("ClipHarvest"));
        return;
    }
    // No tray to show them: the counters go to the title.
    QString text = QString::fromStdString(counters.TooltipText());
    text.replace('\n', QStringLiteral(" · "));
    setWindowTitle(QStringLiteral("ClipHarvest - ") + text);
}

void CClipHarvestDlg::RestorePlacement()
{
    const CSettingsStore key = WindowKey();
    const auto left = key.ReadDword("Left"), top = key.ReadDword("Top");
    const auto right = key.ReadDword("Right"), bottom = key.ReadDword("Bottom");
    if (left && top && right && bottom) {
        // Right and Bottom are stored one past the edge, hence the minus one: Left 100 and Right
        // 860 give a width of 760. A rect clamped to nothing valid leaves the default size.
        QRect rect(QPoint(static_cast<int32_t>(*left), static_cast<int32_t>(*top)),
                   QPoint(static_cast<int32_t>(*right) - 1, static_cast<int32_t>(*bottom) - 1));
        QList<QRect> screens;
        for (const QScreen* screen : QGuiApplication::screens())
            screens << screen->availableGeometry();
        rect = ClampToScreens(rect, screens);
        if (rect.isValid())
            setGeometry(rect);
    }
    // Maximising is applied after the normal geometry, so leaving the maximised state returns to
    // the stored size.
    if (key.ReadDword("Maximize").value_or(0) != 0)
        setWindowState(windowState() | Qt::WindowMaximized);
}

void CClipHarvestDlg::SavePlacement() const
{
    // A minimised window's geometry is never stored; the last saved placement stays.
    if (isMinimized())
        return;
    CSettingsStore key = WindowKey();
    // Maximised, the normal geometry is stored with the Maximize flag. Negative coordinates
    // survive the unsigned round trip: -1920 is written as 4294965376 and read back as -1920.
    const QRect rect = isMaximized() ? normalGeometry() : geometry();
    key.WriteDword("Left", static_cast<uint32_t>(rect.left()));
    key.WriteDword("Top", static_cast<uint32_t>(rect.top()));
    key.WriteDword("Right", static_cast<uint32_t>(rect.right() + 1));
    key.WriteDword("Bottom", static_cast<uint32_t>(rect.bottom() + 1));
    key.WriteDword("Maximize", isMaximized() ? 1 : 0);
}
