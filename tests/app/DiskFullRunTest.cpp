// `clipharvest --headless` on a disk too small for its task: a tmpfs of 2 MiB over the
// output folder, in a mount namespace of the run's own. A run that the disk clearly cannot
// hold is refused before anything is downloaded; one whose recordings turn out larger than
// counted meets the full disk while downloading. Either ends in error with no video left.
#include "app/core/FreeSpace.h"
#include "platform/PasswordCipher.h"
#include "tests/app/ProgramEnvironment.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/TmpfsRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

constexpr int kRunMs = 120000;

class DiskFullRunTest : public ::testing::Test {
protected:
    DiskFullRunTest()
    {
        m_env.remove("DISPLAY");
        m_env.remove("WAYLAND_DISPLAY");
        // No reserve: the disk's 2 MiB are all the run may count on.
        m_env.insert(FreeSpace::kReserveVariable, "0");
        std::filesystem::create_directories(Out());
    }

    // One camera whose one recording on 5 March 2007 at 10:00 lasts `seconds`.
    std::string TaskFile(const CSimProcess& sim)
    {
        return m_dir.Write("task.ini", "[INTERVAL]\nFrom=05/03/2007 09:00:00\nTo=05/03/2007 11:00:00\n"
                                       "[OPTIONS]\nAutoDelete=NO\n[DESTINATION]\nStampDate=1\n"
                                       "[CAMERA1]\nIPAddress=127.0.0.1\nPort=" +
                                           std::to_string(sim.FramedPort()) +
                                           "\nDeviceID=1\nUsername=admin\nPassword=" + CPasswordCipher::Scramble("1234") +
                                           "\nName=Puerta\nFileName=" + Out() + "/Puerta.avi\n");
    }

    std::string Catalogue(int seconds)
    {
        return m_dir.Write("catalogue.txt", "channel|name=Puerta|group=1|description=x\n"
                                            "record|id=1001|channel=Puerta|date=2007-03-05|description=x|group=1|format=2\n"
                                            "sequence|record=1001|ids=5001|start=10:00:00|duration=" +
                                                std::to_string(seconds * 1000) + "\n");
    }

    std::vector<std::string> Environment() const
    {
        std::vector<std::string> entries;
        for (const QString& entry : m_env.toStringList())
            entries.push_back(entry.toStdString());
        return entries;
    }

    std::string Out() const { return m_dir.File("videos"); }

    CProgramEnvironment m_program{"diskfull"};
    QProcessEnvironment& m_env = m_program.Get();
    CTempDir m_dir;
};

TEST_F(DiskFullRunTest, ASmallDiskEndsTheRunInErrorWithNoVideo)
{
    struct Case {
        const char* name;
        int seconds;
        std::vector<std::string> simArgs;
        bool downloads;                    // the download starts
        std::vector<std::string> expected; // one of these is in the run's output
    } const cases[] = {
        // 61 s at 352 x 288: 19 520 000 bytes downloaded and 24 204 800 exported, 42 MiB.
        {"counted too large: refused before any download", 60, {}, false,
         {"Error (Espacio en disco insuficiente: la tarea necesita 42 MiB y hay 2 MiB libres en " + Out() + ")"}},
        // 2 s counted (1.4 MiB), but every picture the recorder sends is of 200 000 bytes. The
        // system's text of the error follows the language when its locale is installed.
        {"larger than counted: the disk fills while downloading", 1, {"--framed-picture-bytes", "200000"}, true,
         {".avi.part: No space left on device)", ".avi.part: No queda espacio en el dispositivo)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> simArgs = {"--catalogue", Catalogue(c.seconds)};
        simArgs.insert(simArgs.end(), c.simArgs.begin(), c.simArgs.end());
        const CSimProcess sim(simArgs);
        const TmpfsRunResult run = RunInTmpfs(Out(), "2m", CLIPHARVEST_PATH,
                                              {"--headless", "-file:" + TaskFile(sim)}, Environment(), kRunMs);
        if (!run.refusal.empty())
            GTEST_SKIP() << "no tmpfs of the test's own can be mounted here (" << run.refusal
                         << "); DownloadRunTest refuses a run through a reserve above the free space instead";
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_TRUE(std::any_of(c.expected.begin(), c.expected.end(),
                                [&](const std::string& text) { return run.err.find(text) != std::string::npos; }))
            << run.err;
        EXPECT_EQ(run.err.find(": Descargando") != std::string::npos, c.downloads) << run.err;
        EXPECT_EQ(!sim.RequestsStartingWith("framed-download").empty(), c.downloads) << "what the recorder was asked for";
        EXPECT_NE(run.err.find("clipharvest: 1 task(s): 1 Error"), std::string::npos) << run.err;
        EXPECT_EQ(run.left, std::vector<std::string>{}) << "no video, part of one or download left";
    }
}

} // namespace
