// The main window offscreen (no notification area there): rows of queued tasks, columns,
// counters in the title, the run of its tasks against the recorder simulator, the list's
// context menu, minimising, placement, and what a person sees.
#include "app/core/AppSettings.h"
#include "app/core/TaskCounters.h"
#include "app/core/TaskQueue.h"
#include "app/ui/ClipHarvestDlg.h"
#include "app/core/TaskState.h"
#include "platform/PasswordCipher.h"
#include "platform/SettingsStore.h"
#include "resources/StringIds.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TempDir.h"

#include <QApplication>
#include <QHeaderView>
#include <QAction>
#include <QDeadlineTimer>
#include <QImage>
#include <QMenu>
#include <QProgressBar>
#include <QMenuBar>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace {

class ClipHarvestDlgTest : public ::testing::Test {
protected:
    // Both settings hives are pointed at folders inside this test's temporary directory, so
    // placement and settings start empty in each test and never reach the user's real ones.
    ClipHarvestDlgTest()
    {
        CSettingsStore::SetFolder(CSettingsStore::Hive::CurrentUser, m_dir.File("user"));
        CSettingsStore::SetFolder(CSettingsStore::Hive::LocalMachine, m_dir.File("machine"));
    }

    // A task file of `cameras` cameras of one recorder, each with `seconds` of video.
    std::string TaskFile(const CSimProcess& sim, int cameras)
    {
        // One hour from 08:00 to 09:00 that covers the sequences StartSim's catalogue places at
        // 08:10.
        std::string text = "[INTERVAL]\nFrom=05/03/2007 08:00:00\nTo=05/03/2007 09:00:00\n[OPTIONS]\nAutoDelete=NO\n"
                           "[DESTINATION]\nStampCamera=1\nStampCenter=0\nStampDate=1\nStampTime=1\n";
        for (int i = 1; i <= cameras; ++i) {
            // Camera i gets device id i and the name "Entrada i", which must match a channel name
            // in StartSim's catalogue; its video goes to out<i>.avi in the temporary directory,
            // which the tests look for afterwards.
            text += "[CAMERA" + std::to_string(i) + "]\nIPAddress=127.0.0.1\nPort=" + std::to_string(sim.FramedPort()) +
                    "\nDeviceID=" + std::to_string(i) + "\nUsername=admin\nPassword=" + CPasswordCipher::Scramble("1234") +
                    "\nName=Entrada " + std::to_string(i) +
                    "\nFileName=" + m_dir.File("out" + std::to_string(i) + ".avi") + "\n";
        }
        return m_dir.Write("task.ini", text);
    }

    // A recorder whose cameras 1 and 2 have `seconds` of video each at 08:10.
    std::unique_ptr<CSimProcess> StartSim(int seconds)
    {
        std::string catalogue;
        for (int i = 1; i <= 2; ++i) {
            const std::string camera = "Entrada " + std::to_string(i), id = std::to_string(1000 + i);
            catalogue += "channel|name=" + camera + "|group=1|description=x\n";
            catalogue += "record|id=" + id + "|channel=" + camera + "|date=2007-03-05|description=x|group=1|format=2\n";
            // The duration is in milliseconds: 2 seconds gives duration=2000. The record ids are
            // 1000+i and the sequence ids 5000+i.
            catalogue += "sequence|record=" + id + "|ids=" + std::to_string(5000 + i) +
                         "|start=08:10:00|duration=" + std::to_string(seconds * 1000) + "\n";
        }
        return std::make_unique<CSimProcess>(
            std::vector<std::string>{"--catalogue", m_dir.Write("catalogue.txt", catalogue)});
    }

    static bool RunUntil(const std::function<bool()>& done, int ms = 60000)
    {
        QDeadlineTimer deadline(ms);
        // QTest::qWait runs the event loop, so the tasks and the window keep working while this
        // polls every 10 ms. The last check after the loop still counts a condition met right at
        // the deadline.
        while (!done() && !deadline.hasExpired())
            QTest::qWait(10);
        return done();
    }

    static int32_t StateOf(CClipHarvestDlg& window, int row)
    {
        // The camera cell keeps the task id in Qt::UserRole; -1 is returned when the queue no
        // longer holds that id.
        const int32_t id = window.List()->item(row, CClipHarvestDlg::kCamera)->data(Qt::UserRole).toInt();
        const CDownloadTask* task = window.Queue().Find(id);
        return task ? task->m_state : -1;
    }

    static QStringList MenuTexts(CClipHarvestDlg& window)
    {
        // The menu is built from the rows selected right now and is deleted once its texts are
        // read.
        QMenu* menu = window.NewContextMenu();
        QStringList texts;
        for (const QAction* action : menu->actions())
            texts << action->text();
        delete menu;
        return texts;
    }

    CSettingsStore WindowKey() const
    {
        return CSettingsStore(CSettingsStore::Hive::CurrentUser, std::string(CAppSettings::kKey) + "\\Window");
    }

    // Pictures go to a temporary folder, or to CLIPHARVEST_TEST_PICTURES to look at them.
    std::string Picture(const std::string& name) const
    {
        const QString folder = qEnvironmentVariable("CLIPHARVEST_TEST_PICTURES");
        return folder.isEmpty() ? m_dir.File(name) : folder.toStdString() + "/" + name;
    }

    CTempDir m_dir;
};

TEST_F(ClipHarvestDlgTest, TasksOfAStartFileGetTheirRowsAndRunWhenTheWindowIsUp)
{
    // Two seconds of video per camera keeps the run short.
    const auto sim = StartSim(2);
    CClipHarvestDlg window;
    ASSERT_TRUE(window.CreateControl());
    ASSERT_TRUE(window.RunTaskFile(TaskFile(*sim, 2)));
    // RunTaskFile queues the tasks, but the rows are only built by OnInitDialog.
    EXPECT_EQ(window.List()->rowCount(), 0) << "queued before the window is up: no rows yet";

    window.OnInitDialog();
    window.resize(900, 300);
    QTableWidget* list = window.List();
    ASSERT_EQ(list->rowCount(), 2);
    const QStringList headers = {"Cámara", "Dirección IP", "Puerto", "Inicio", "Fin", "Estado", "%", "Progreso"};
    for (int column = 0; column < headers.size(); ++column)
        EXPECT_EQ(list->horizontalHeaderItem(column)->text(), headers[column]);
    EXPECT_EQ(list->item(0, CClipHarvestDlg::kCamera)->text(), "Entrada 1");
    EXPECT_EQ(list->item(1, CClipHarvestDlg::kAddress)->text(), "127.0.0.1");
    EXPECT_EQ(list->item(1, CClipHarvestDlg::kPort)->text(), QString::number(sim->FramedPort()));
    // The state stays "Detenido" until the event loop has run.
    EXPECT_EQ(list->item(0, CClipHarvestDlg::kState)->text(), "Detenido") << "the run starts once events run";
    EXPECT_NE(list->cellWidget(0, CClipHarvestDlg::kProgress), nullptr) << "a progress bar in every row";
    ASSERT_FALSE(window.HasTray()) << "the offscreen platform has no notification area";
    // With no tray the counters go to the title: nothing downloading, two tasks queued.
    EXPECT_EQ(window.windowTitle(), "ClipHarvest - No se están descargando secuencias · 2 secuencias en cola");

    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Column widths follow their shares of the list's width.
    const int width = list->viewport()->width();
    // The widths are taken from the viewport after the window is shown, as shares truncated by
    // integer division: an 800-pixel viewport gives 120 and 40.
    EXPECT_EQ(list->columnWidth(CClipHarvestDlg::kAddress), width * 15 / 100);
    EXPECT_EQ(list->columnWidth(CClipHarvestDlg::kPercent), width * 5 / 100);

    // Waits up to 60 seconds for both rows to reach a final state; on a timeout the two state
    // texts are printed.
    ASSERT_TRUE(RunUntil([&] { return TaskState::IsFinal(StateOf(window, 0)) && TaskState::IsFinal(StateOf(window, 1)); }))
        << list->item(0, CClipHarvestDlg::kState)->text().toStdString() << ", "
        << list->item(1, CClipHarvestDlg::kState)->text().toStdString();
    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(list->item(row, CClipHarvestDlg::kState)->text(), "Completado");
        EXPECT_EQ(list->item(row, CClipHarvestDlg::kPercent)->text(), "100%");
        const auto* bar = qobject_cast<QProgressBar*>(list->cellWidget(row, CClipHarvestDlg::kProgress));
        ASSERT_NE(bar, nullptr);
        // The bar counts 100 per downloaded file, and each task here downloads one file.
        EXPECT_EQ(bar->maximum(), 100) << "one downloaded file";
        EXPECT_EQ(bar->value(), bar->maximum());
        const std::string output = m_dir.File("out" + std::to_string(row + 1) + ".avi");
        EXPECT_EQ(list->item(row, CClipHarvestDlg::kCamera)->toolTip().toStdString(), output);
        EXPECT_TRUE(std::filesystem::exists(output));
    }
    EXPECT_EQ(window.windowTitle(), "ClipHarvest - No se están descargando secuencias · No hay secuencias en cola");

    const QImage shot = window.grab().toImage();
    ASSERT_TRUE(shot.save(QString::fromStdString(Picture("main-window.png"))));
    EXPECT_GT(shot.width(), 800);

    // The context menu offers what the selected rows allow; removing a completed task
    // keeps its video.
    list->selectRow(0);
    // A completed row offers remove, play and open folder, with no cancel or start.
    EXPECT_EQ(MenuTexts(window), (QStringList{"&Eliminar", "&Reproducir", "&Abrir carpeta"}));
    window.OnCommand(StringId::MenuRemove);
    EXPECT_EQ(list->rowCount(), 1);
    EXPECT_TRUE(std::filesystem::exists(m_dir.File("out1.avi")));
    // The queue is emptied before the window and the simulator go out of scope.
    window.Queue().RemoveAll();
}

TEST_F(ClipHarvestDlgTest, CancelFromTheMenuEndsTheRunAndLeavesNoVideo)
{
    // 120 seconds of video keeps the download running long enough to be cancelled in the middle.
    const auto sim = StartSim(120);
    CClipHarvestDlg window;
    ASSERT_TRUE(window.CreateControl());
    window.OnInitDialog();
    ASSERT_TRUE(window.RunTaskFile(TaskFile(*sim, 1)));
    QTableWidget* list = window.List();
    // A final state also ends the wait, so the assertion below, not a timeout, reports a task that
    // finished before it could be cancelled.
    ASSERT_TRUE(RunUntil([&] {
        const int32_t state = StateOf(window, 0);
        return state == TaskState::Downloading || state == TaskState::Generating || TaskState::IsFinal(state);
    }));
    ASSERT_FALSE(TaskState::IsFinal(StateOf(window, 0))) << list->item(0, CClipHarvestDlg::kState)->text().toStdString();
    list->selectRow(0);
    EXPECT_TRUE(MenuTexts(window).contains("&Cancelar"));
    window.OnCommand(StringId::MenuCancel);
    // Cancelling must reach the Cancelled state within 10 seconds.
    ASSERT_TRUE(RunUntil([&] { return StateOf(window, 0) == TaskState::Cancelled; }, 10000));
    EXPECT_EQ(list->item(0, CClipHarvestDlg::kState)->text(), "Cancelado");
    // A cancelled row can be started again or removed.
    EXPECT_EQ(MenuTexts(window), (QStringList{"&Iniciar", "&Eliminar"}));
    // No file named for camera 1 may remain, so a partial video is deleted on cancel.
    for (const auto& entry : std::filesystem::directory_iterator(m_dir.Path()))
        EXPECT_EQ(entry.path().filename().string().find("out1"), std::string::npos) << entry.path();
    window.Queue().RemoveAll();
}

TEST_F(ClipHarvestDlgTest, WithoutATrayMinimisingKeepsTheWindow)
{
    CClipHarvestDlg window;
    window.OnInitDialog();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.showMinimized();
    // The wait and processEvents let the minimise request and any hiding it causes take effect
    // before visibility is checked.
    QTest::qWait(50);
    QApplication::processEvents();
    EXPECT_TRUE(window.isVisible()) << "with no tray to come back from, the window is never hidden";
}

TEST_F(ClipHarvestDlgTest, PlacementIsSavedAndComesBackOnAScreen)
{
    {
        CClipHarvestDlg window;
        window.OnInitDialog();
        window.setGeometry(40, 60, 700, 300);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Exit saves the placement, and the block's end destroys the first window before the saved
        // values are read.
        window.Exit();
    }
    const CSettingsStore key = WindowKey();
    ASSERT_TRUE(key.ReadDword("Right").has_value());
    // The placement is kept as Left and Right edges, so their difference is the 700-pixel width
    // set above.
    EXPECT_EQ(*key.ReadDword("Right") - *key.ReadDword("Left"), 700u);
    EXPECT_EQ(key.ReadDword("Maximize"), 0u);

    // Saved on a screen that is not there now: brought back onto one.
    CSettingsStore moved = WindowKey();
    // Left 20000 puts the window far off any screen, and the width stays 700.
    moved.WriteDword("Left", 20000);
    moved.WriteDword("Right", 20700);
    CClipHarvestDlg again;
    again.OnInitDialog();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // On restore the window is moved inside the primary screen's available area and keeps its
    // saved width.
    EXPECT_TRUE(screen.contains(again.geometry())) << again.geometry().x() << "," << again.geometry().y();
    EXPECT_EQ(again.geometry().width(), 700);
}

TEST_F(ClipHarvestDlgTest, ARemovedTaskIsNoLongerCounted)
{
    const auto sim = StartSim(2);
    CClipHarvestDlg window;
    ASSERT_TRUE(window.CreateControl());
    ASSERT_TRUE(window.RunTaskFile(TaskFile(*sim, 2)));
    window.OnInitDialog();
    ASSERT_FALSE(window.HasTray()) << "the counters go to the title";
    // What the title says of the tasks in the queue.
    const auto counted = [&] {
        std::vector<int> states;
        for (const CDownloadTask& task : window.Queue().Tasks())
            states.push_back(task.m_state);
        return ("ClipHarvest - " + QString::fromStdString(CTaskCounters(states).TooltipText()).replace('\n', " · "))
            .toStdString();
    };
    ASSERT_EQ(window.windowTitle().toStdString(), counted());
    window.List()->selectRow(0);
    window.OnCommand(StringId::MenuRemove);
    ASSERT_EQ(window.List()->rowCount(), 1);
    EXPECT_EQ(window.windowTitle().toStdString(), counted());
    window.List()->selectRow(0);
    window.OnCommand(StringId::MenuRemove);
    // With both tasks removed, the queue is empty and the title reports none queued.
    EXPECT_EQ(window.windowTitle().toStdString(), "ClipHarvest - No se están descargando secuencias · No hay secuencias en cola");
}

} // namespace
