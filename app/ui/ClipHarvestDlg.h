#pragma once

#include "app/core/TaskQueueView.h"
#include "platform/OleDateTime.h"
#include "tasks/Cameras.h"
#include "tasks/DownloadOptions.h"
#include "app/ui/MessageBoxMessages.h"

#include <QMainWindow>

#include <memory>
#include <string>

class CTaskQueue;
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
    // The window's start: columns, rows for the tasks already queued, saved placement.
    void OnInitDialog();
    bool IsInitialised() const { return m_initialised; }

    // The task queue's operations, as the window offers them.
    bool AddDownload(const CCameras& camera, const COleDateTime& from, const COleDateTime& to,
                     const DOWNLOADOPTIONS& options);
    bool RunTaskFile(const std::string& path);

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
    void RowRemoved(const CDownloadTask& task) override;
    void ShowRequested() override;

signals:
    // A menu command of the window (about box, language dialog, wizard).
    void Command(int commandId);

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void BuildColumns();
    void BuildMenu();
    void ResizeColumns();
    void RestorePlacement();
    void SavePlacement() const;
    void UpdateCounters();

    CMessageBoxMessages m_messages{this};
    std::unique_ptr<CTaskQueue> m_queue;
    QTableWidget* m_list = nullptr;
    bool m_initialised = false;
    bool m_closing = false;
};
