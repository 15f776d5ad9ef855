#pragma once

#include "app/core/TaskQueueView.h"
#include "app/core/WizardFinish.h"
#include "platform/OleDateTime.h"
#include "tasks/Cameras.h"
#include "tasks/DownloadOptions.h"
#include "app/ui/MessageBoxMessages.h"

#include <QMainWindow>

#include <map>
#include <memory>
#include <string>
#include <vector>

class CMultiLanguage;
class CSystemTray;
class CTaskQueue;
class QAction;
class QMenu;
class QTableWidget;
class QCloseEvent;

// ClipHarvest's main window: the list of download tasks, a row per camera and interval,
// over the task queue it owns. Without a notification area it stays in view (minimising
// does not hide it) and shows the counters in its title.
class CClipHarvestDlg : public QMainWindow, public ITaskQueueView {
    Q_OBJECT

public:
    // List columns.
    enum Column { kCamera, kAddress, kPort, kFrom, kTo, kState, kPercent, kProgress, kColumnCount };

    CClipHarvestDlg();
    ~CClipHarvestDlg() override;

    CTaskQueue& Queue() { return *m_queue; }
    // Makes the sequences control; false with the reason shown when none can be made.
    bool CreateControl();
    // The languages the language dialog offers (kept by the caller while the window lives).
    void SetLanguages(const CMultiLanguage* languages) { m_languages = languages; }
    // The window's start: tray icon, columns, rows for the tasks already queued, saved
    // placement.
    void OnInitDialog();
    // A command of the window's, the tray's or the list's menus.
    void OnCommand(uint32_t command);

    // The task queue's operations, as the window offers them.
    bool AddDownload(const CCameras& camera, const COleDateTime& from, const COleDateTime& to,
                     const DOWNLOADOPTIONS& options);
    bool RunTaskFile(const std::string& path);
    // A finished wizard's task: queued at once (the window shows itself as for a task file),
    // or written to a task file and scheduled in the user's work items; then queued tasks
    // get their turn.
    CWizardFinish::Outcome ProcessWizard(const WizardOutcome& wizard);

    // A task file that another process handed over (a scheduled run): queued as by
    // RunTaskFile, and each of its tasks that ends in an error is told in a tray popup,
    // since nobody may be watching the list.
    bool RunForwardedTaskFile(const std::string& path);

    // Whether the desktop shows the program's tray icon (else the window stays in view).
    bool HasTray() const;
    // Shows the window and brings it to the front.
    void ShowAndRaise();
    // "Exit": removes every task and closes the window.
    void Exit();

    // The row of a task, -1 when it has none.
    int RowOf(int32_t taskId) const;
    QTableWidget* List() const { return m_list; }

    void RowInserted(const CDownloadTask& task) override;
    void StateChanged(const CDownloadTask& task) override;
    void ProgressChanged(const CDownloadTask& task) override;
    void RowRemoved(const CDownloadTask& task) override;
    void ShowRequested() override;
    // The ids of the selected rows' tasks, in list order.
    std::vector<int32_t> SelectedTasks() const;
    // The list's context menu for the selected rows: only what at least one of them allows.
    QMenu* NewContextMenu();

    CSystemTray* Tray() const { return m_tray.get(); }

signals:
    // "A&sistente": the caller opens a wizard.
    void WizardRequested();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // A command of the list's context menu, on every selected row.
    void OnTaskCommand(uint32_t command);
    void OnTaskCommand(uint32_t command, int32_t id);
    void ShowContextMenu(const QPoint& position);
    void BuildColumns();
    void BuildMenu();
    void ResizeColumns();
    void RestorePlacement();
    void SavePlacement() const;
    void UpdateCounters();
    void ShowLanguages();
    // A task of a handed-over task file has ended: a popup when it failed.
    void ForwardedTaskEnded(const CDownloadTask& task);

    CMessageBoxMessages m_messages{this};
    std::unique_ptr<CTaskQueue> m_queue;
    std::unique_ptr<CSystemTray> m_tray;
    const CMultiLanguage* m_languages = nullptr;
    QTableWidget* m_list = nullptr;
    QAction* m_about = nullptr;
    std::map<int32_t, std::string> m_forwardedTasks; // task id -> its handed-over task file
};
