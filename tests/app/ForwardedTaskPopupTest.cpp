// A task file handed over by another process (a scheduled run while the instance runs):
// a task of it that fails is told in a tray popup naming the task and the failure, while a
// task file the user runs by hand leaves the tray quiet.
#include "app/core/TaskQueue.h"
#include "app/core/TaskState.h"
#include "app/ui/ClipHarvestDlg.h"
#include "app/ui/SystemTray.h"
#include "platform/SettingsStore.h"
#include "tests/support/ClosedPort.h"
#include "tests/support/TempDir.h"

#include <QDeadlineTimer>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class ForwardedTaskPopupTest : public ::testing::Test {
protected:
    ForwardedTaskPopupTest()
    {
        CSettingsStore::SetFolder(CSettingsStore::Hive::CurrentUser, m_dir.File("user"));
        CSettingsStore::SetFolder(CSettingsStore::Hive::LocalMachine, m_dir.File("machine"));
    }

    // A task file of one camera whose recorder is not there.
    std::string UnreachableTaskFile(const std::string& name)
    {
        return m_dir.Write(name, "[INTERVAL]\nFrom=05/03/2007 08:00:00\nTo=05/03/2007 09:00:00\n[OPTIONS]\n"
                                 "AutoDelete=NO\n[CAMERA1]\nIPAddress=127.0.0.1\nPort=" +
                                     std::to_string(ClosedPort()) + "\nDeviceID=1\nName=Entrada\nFileName=" +
                                     m_dir.File("out.avi") + "\n");
    }

    static bool AllEnded(CClipHarvestDlg& window)
    {
        QDeadlineTimer deadline(60000);
        const auto ended = [&] {
            for (const CDownloadTask& task : window.Queue().Tasks()) {
                if (!TaskState::IsFinal(task.m_state))
                    return false;
            }
            return !window.Queue().Tasks().empty();
        };
        while (!ended() && !deadline.hasExpired())
            QTest::qWait(10);
        return ended();
    }

    CTempDir m_dir;
};

TEST_F(ForwardedTaskPopupTest, AFailedHandedOverTaskGetsAPopupAndAHandRunOneDoesNot)
{
    CClipHarvestDlg window;
    ASSERT_TRUE(window.CreateControl());
    window.OnInitDialog();

    ASSERT_TRUE(window.RunTaskFile(UnreachableTaskFile("by-hand.ini")));
    ASSERT_TRUE(AllEnded(window));
    EXPECT_EQ(window.Queue().Tasks().front().m_state, TaskState::Failed);
    EXPECT_TRUE(window.Tray()->LastMessage().text.empty()) << window.Tray()->LastMessage().text;

    ASSERT_TRUE(window.RunForwardedTaskFile(UnreachableTaskFile("Sede_(003).ini")));
    ASSERT_TRUE(AllEnded(window));
    const CDownloadTask& failed = window.Queue().Tasks().back();
    ASSERT_EQ(failed.m_state, TaskState::Failed);
    const std::string text = window.Tray()->LastMessage().text;
    EXPECT_NE(text.find("Entrada (Sede_(003).ini)"), std::string::npos) << text;
    EXPECT_NE(text.find(TaskState::Text(TaskState::Failed)), std::string::npos) << text;
    EXPECT_NE(text.find(failed.m_failure), std::string::npos) << text;
    EXPECT_FALSE(failed.m_failure.empty());
}

} // namespace
