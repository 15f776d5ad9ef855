// The main window offscreen (no notification area there): rows of queued tasks, columns,
// counters in the title, minimising, placement, and what a person sees.
#include "app/core/AppSettings.h"
#include "app/core/TaskQueue.h"
#include "app/ui/ClipHarvestDlg.h"
#include "platform/SettingsStore.h"
#include "tests/support/TempDir.h"

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QMenuBar>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class ClipHarvestDlgTest : public ::testing::Test {
protected:
    ClipHarvestDlgTest()
    {
        CSettingsStore::SetFolder(CSettingsStore::Hive::CurrentUser, m_dir.File("user"));
        CSettingsStore::SetFolder(CSettingsStore::Hive::LocalMachine, m_dir.File("machine"));
    }

    std::string TaskFile(int cameras)
    {
        std::string text = "[INTERVAL]\nFrom=05/03/2007 08:00:00\nTo=05/03/2007 09:00:00\n[OPTIONS]\nAutoDelete=NO\n";
        for (int i = 1; i <= cameras; ++i) {
            text += "[CAMERA" + std::to_string(i) + "]\nIPAddress=192.168.1.5" + std::to_string(i) +
                    "\nPort=2001\nDeviceID=" + std::to_string(i) + "\nName=Entrada " + std::to_string(i) +
                    "\nFileName=" + m_dir.File("out" + std::to_string(i) + ".avi") + "\n";
        }
        return m_dir.Write("task.ini", text);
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

TEST_F(ClipHarvestDlgTest, TasksOfAStartFileGetTheirRowsWhenTheWindowIsUp)
{
    CClipHarvestDlg window;
    ASSERT_TRUE(window.CreateControl());
    ASSERT_TRUE(window.RunTaskFile(TaskFile(2)));
    EXPECT_EQ(window.List()->rowCount(), 0) << "queued before the window is up: no rows yet";

    window.OnInitDialog();
    window.resize(900, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTableWidget* list = window.List();
    ASSERT_EQ(list->rowCount(), 2);
    const QStringList headers = {"Cámara", "Dirección IP", "Puerto", "Inicio", "Fin", "Estado", "%", "Progreso"};
    for (int column = 0; column < headers.size(); ++column)
        EXPECT_EQ(list->horizontalHeaderItem(column)->text(), headers[column]);
    EXPECT_EQ(list->item(0, CClipHarvestDlg::kCamera)->text(), "Entrada 1");
    EXPECT_EQ(list->item(1, CClipHarvestDlg::kAddress)->text(), "192.168.1.52");
    EXPECT_EQ(list->item(1, CClipHarvestDlg::kPort)->text(), "2001");
    EXPECT_EQ(list->item(0, CClipHarvestDlg::kState)->text(), "Detenido");
    EXPECT_NE(list->cellWidget(0, CClipHarvestDlg::kProgress), nullptr) << "a progress bar in every row";
    // Column widths follow their shares of the list's width.
    const int width = list->viewport()->width();
    EXPECT_EQ(list->columnWidth(CClipHarvestDlg::kAddress), width * 15 / 100);
    EXPECT_EQ(list->columnWidth(CClipHarvestDlg::kPercent), width * 5 / 100);

    ASSERT_FALSE(window.HasTray()) << "the offscreen platform has no notification area";
    EXPECT_EQ(window.windowTitle(), "ClipHarvest - No se están descargando secuencias · 2 secuencias en cola");

    const QImage shot = window.grab().toImage();
    ASSERT_TRUE(shot.save(QString::fromStdString(Picture("main-window.png"))));
    EXPECT_GT(shot.width(), 800);
    window.Queue().RemoveAll();
}

TEST_F(ClipHarvestDlgTest, WithoutATrayMinimisingKeepsTheWindow)
{
    CClipHarvestDlg window;
    window.OnInitDialog();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.showMinimized();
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
        window.Exit();
    }
    const CSettingsStore key = WindowKey();
    ASSERT_TRUE(key.ReadDword("Right").has_value());
    EXPECT_EQ(*key.ReadDword("Right") - *key.ReadDword("Left"), 700u);
    EXPECT_EQ(key.ReadDword("Maximize"), 0u);

    // Saved on a screen that is not there now: brought back onto one.
    CSettingsStore moved = WindowKey();
    moved.WriteDword("Left", 20000);
    moved.WriteDword("Right", 20700);
    CClipHarvestDlg again;
    again.OnInitDialog();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(screen.contains(again.geometry())) << again.geometry().x() << "," << again.geometry().y();
    EXPECT_EQ(again.geometry().width(), 700);
}

} // namespace
