#include "sequences/download/DownloadSocket.h"

#include "sequences/protocol/NotifyMessages.h"
#include "tests/protocol/CgiFixture.h"

#include <filesystem>

// A host may start the next download from the handler of the previous one's finish message
// (the control does so for lists). Whatever way a download ends, the socket must be idle and
// untouched by the old transfer by then: otherwise the next download is closed under it, or
// its parser is reset while the old one still runs, and the chain stops for ever.

namespace {

constexpr int kSlot = 4;
constexpr int kChainLength = 1000;
// Far above what one download takes: only a stuck chain waits this long.
constexpr int kFinishWaitMs = 10000;

struct Ending {
    const char* name;
    std::vector<std::string> simOptions;
    const char* request;
    bool snapshot;
    int result;
};

// Names the case in test output.
void PrintTo(const Ending& ending, std::ostream* out)
{
    *out << ending.name;
}

} // namespace

class DownloadChainTest : public CgiFixture, public ::testing::WithParamInterface<Ending> {
protected:
    DownloadChainTest()
    {
        m_onReply = [this](const Reply& reply) {
            if (reply.message != NotifyMessage::kDownloadFinished && reply.message != NotifyMessage::kSnapshotFinished)
                return;
            m_results.push_back(static_cast<int>(reply.result));
            if (m_results.size() < static_cast<size_t>(kChainLength))
                StartNext(); // from the finish handler, as a host does
        };
    }

    void StartNext()
    {
        const Ending& ending = GetParam();
        const int started = m_socket.Start("127.0.0.1", m_sim->Port(), kSlot, static_cast<int64_t>(m_results.size()),
                                           m_files.File("chain.avi"), ending.request, m_target.Port(), ending.snapshot);
        if (started != 0)
            m_startFailures.push_back(started);
    }

    CDownloadSocket m_socket;
    std::vector<int> m_results;
    std::vector<int> m_startFailures;
};

TEST_P(DownloadChainTest, ThousandDownloadsStartedFromTheFinishHandlerAllEnd)
{
    const Ending& ending = GetParam();
    StartSim(ending.simOptions);
    StartNext();
    // Bounded: each round waits for one more finish message, at most kFinishWaitMs.
    for (size_t round = 0; round < static_cast<size_t>(kChainLength) && m_startFailures.empty(); ++round) {
        const size_t before = m_results.size();
        if (before >= static_cast<size_t>(kChainLength))
            break;
        while (m_results.size() == before) {
            if (WaitPumping(m_replied, kFinishWaitMs) != WaitOutcome::Signalled)
                break;
        }
        ASSERT_GT(m_results.size(), before) << ending.name << ": the chain stopped after " << before << " downloads";
    }
    EXPECT_EQ(m_startFailures, std::vector<int>{}) << ending.name << ": a start was refused";
    ASSERT_EQ(m_results.size(), static_cast<size_t>(kChainLength)) << ending.name;
    for (size_t i = 0; i < m_results.size(); ++i)
        ASSERT_EQ(m_results[i], ending.result) << ending.name << ", download " << i;
    EXPECT_FALSE(m_socket.IsBusy());
    EXPECT_FALSE(std::filesystem::exists(m_files.File(ending.snapshot ? "chain.jpg.part" : "chain.mpg.part")));
}

INSTANTIATE_TEST_SUITE_P(
    EveryEnding, DownloadChainTest,
    ::testing::Values(
        Ending{"error code", {"--stream", "mpg2-PS", "--fault", "download-sequence.cgi=error-code:5"},
               "download-sequence.cgi?ids=5001", false, 5},
        Ending{"bad frame header", {"--stream", "mpg2-PS", "--fault", "download-sequence.cgi=bad-frame:1"},
               "download-sequence.cgi?ids=5001", false, -1},
        Ending{"zero length", {"--stream", "mpg2-PS", "--fault", "download-sequence.cgi=length-zero"},
               "download-sequence.cgi?ids=5001", false, -1},
        Ending{"peer close", {"--stream", "mpg2-PS", "--fault", "download-sequence.cgi=synthetic:2x300"},
               "download-sequence.cgi?ids=5001", false, 0},
        Ending{"snapshot", {}, "snapshot.cgi?id=1001", true, 0}),
    [](const ::testing::TestParamInfo<Ending>& info) {
        std::string name = info.param.name;
        for (char& c : name)
            c = c == ' ' ? '_' : c;
        return name;
    });
