#include "export/ExportWorker.h"

#include "tests/export/OfferWhileCompleting.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

using namespace MultiFormatExporter;

namespace {

constexpr auto kWaitLimit = std::chrono::seconds(30);

bool Exists(const std::string& path)
{
    return std::filesystem::exists(path);
}

// Polls until `done` holds or kWaitLimit passes.
template <class Predicate>
bool PollUntil(Predicate done)
{
    const auto limit = std::chrono::steady_clock::now() + kWaitLimit;
    while (!done() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
}

// Appends each input's file to the run's output and deletes it, as the exporter appends an
// input's pictures and deletes its source; a missing file fails. An input named "*.hold"
// adds nothing: it is held until Release() (then read) or a stop. The output stream is
// touched by the caller's thread (OpenRun through Start) and the worker's without a lock of
// its own: the worker's hand-over must order them.
class CAppendingClient final : public IExportWorkerClient {
public:
    void SetWorker(const CExportWorker* worker) { m_worker = worker; }
    void SetOutput(const std::string& path) { m_nextOutput = path; }

    void WorkerStarted() override {}
    void WorkerEnding() override {}
    InputOutcome ProcessInput(CMultiformatExporterInput& input, uint64_t) override
    {
        if (input.m_path.ends_with(".hold"))
            return Hold() ? InputOutcome::Read : InputOutcome::Stopped;
        std::ifstream in(input.m_path, std::ios::binary);
        if (!in)
            return InputOutcome::Failed;
        m_output << in.rdbuf();
        in.close();
        std::filesystem::remove(input.m_path);
        m_finishing.Set(); // the caller may offer the next input now, meeting the completion
        return InputOutcome::Read;
    }
    void InputDiscarded(CMultiformatExporterInput& input) override { std::filesystem::remove(input.m_path); }
    bool OpenRun(uint64_t) override
    {
        m_output.open(m_nextOutput, std::ios::binary | std::ios::trunc);
        return m_output.is_open();
    }
    void CloseRun(bool) override { m_output.close(); }
    void RunCompleted(const ExportRunCounts& counts) override
    {
        std::lock_guard lock(m_mutex);
        m_completed.push_back(counts);
        m_changed.notify_all();
    }

    // Waits until a held input is under way; lets it go on.
    bool WaitHolding() { return m_holding.Wait(static_cast<int>(kWaitLimit.count() * 1000)); }
    void Release() { m_release.Set(); }
    // Waits (at most a second) until the worker is finishing an input.
    void WaitFinishing() { m_finishing.Wait(1000); }

    bool WaitCompletions(size_t count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, kWaitLimit, [&] { return m_completed.size() >= count; });
    }
    std::vector<ExportRunCounts> Completed()
    {
        std::lock_guard lock(m_mutex);
        return m_completed;
    }

private:
    // False when a stop ended the hold.
    bool Hold()
    {
        m_holding.Set();
        const auto limit = std::chrono::steady_clock::now() + kWaitLimit;
        while (!m_release.Wait(1)) {
            if (m_worker->Stopping())
                return false;
            if (std::chrono::steady_clock::now() >= limit)
                return false;
        }
        return true;
    }

    const CExportWorker* m_worker = nullptr;
    std::string m_nextOutput;
    std::ofstream m_output;
    CEvent m_finishing{CEvent::ResetMode::Auto};
    CEvent m_holding{CEvent::ResetMode::Auto};
    CEvent m_release{CEvent::ResetMode::Auto};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<ExportRunCounts> m_completed;
};

} // namespace

class ExportWorkerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_client.SetWorker(&m_worker);
        m_client.SetOutput(m_dir.File("out"));
        m_worker.Launch();
    }
    // A file of its own content for an input; empty `content` makes none.
    std::string MakeFile(const std::string& name, const std::string& content)
    {
        return content.empty() ? m_dir.File(name) : m_dir.Write(name, content);
    }
    bool Add(const std::string& path)
    {
        auto input = std::make_unique<CMultiformatExporterInput>();
        input->m_path = path;
        const bool accepted = m_worker.Add(std::span(&input, 1)) != 0;
        EXPECT_EQ(accepted, input == nullptr) << "an accepted input is the worker's, a refused one the caller's";
        return accepted;
    }
    bool WaitHandled(uint32_t total)
    {
        return PollUntil([&] { return m_worker.InputsHandled() >= total; });
    }

    CTempDir m_dir;
    CAppendingClient m_client;
    CExportWorker m_worker{m_client};
};

TEST_F(ExportWorkerTest, RunCompletesAfterItsLastInputReadOrNot)
{
    const std::string first = MakeFile("a", "first ");
    const std::string missing = MakeFile("b", "");
    const std::string last = MakeFile("c", "last");
    EXPECT_FALSE(Add(first)) << "no run open";
    EXPECT_TRUE(Exists(first));
    ASSERT_TRUE(m_worker.Start());
    std::vector<std::unique_ptr<CMultiformatExporterInput>> inputs;
    for (const std::string& path : {first, missing, last}) {
        inputs.push_back(std::make_unique<CMultiformatExporterInput>());
        inputs.back()->m_path = path;
    }
    inputs.push_back(nullptr);
    EXPECT_EQ(m_worker.Add(inputs), 0u) << "a null input refuses the whole";
    EXPECT_NE(inputs.front(), nullptr);
    inputs.pop_back();
    ASSERT_EQ(m_worker.Add(inputs), 3u);
    ASSERT_TRUE(m_client.WaitCompletions(1));
    ASSERT_TRUE(WaitHandled(3));
    const std::vector<ExportRunCounts> completed = m_client.Completed();
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_EQ(completed[0].queued, 3u);
    EXPECT_EQ(completed[0].read, 2u);
    EXPECT_EQ(completed[0].failed, 1u) << "the missing file ends the run as well, counted as failed";
    EXPECT_EQ(m_worker.InputsFailed(), 1u);
    EXPECT_EQ(ReadWholeFile(m_dir.File("out")), "first last") << "closed before the completion";
    EXPECT_FALSE(m_worker.IsStarted());
    EXPECT_FALSE(Add(MakeFile("d", "late"))) << "a completed run takes no more inputs";
}

// A cancel drops the input under way and the queued ones without completing the run; the
// run stays open and completes after the next input.
TEST_F(ExportWorkerTest, CancelDropsWithoutCompleting)
{
    ASSERT_TRUE(m_worker.Start());
    const std::string held = MakeFile("a.hold", "held");
    const std::string queued = MakeFile("b", "queued");
    ASSERT_TRUE(Add(held));
    ASSERT_TRUE(Add(queued));
    ASSERT_TRUE(m_client.WaitHolding());
    m_worker.Cancel();
    EXPECT_EQ(m_worker.InputsHandled(), 2u) << "both finished with when the cancel returns";
    EXPECT_FALSE(Exists(queued)) << "discarded";
    EXPECT_TRUE(m_client.Completed().empty());
    EXPECT_TRUE(m_worker.IsStarted());
    EXPECT_EQ(m_worker.Counts().dropped, 2u);

    ASSERT_TRUE(Add(MakeFile("c", "next")));
    ASSERT_TRUE(m_client.WaitCompletions(1));
    const ExportRunCounts counts = m_client.Completed().back();
    EXPECT_EQ(counts.queued, 3u);
    EXPECT_EQ(counts.read, 1u);
    EXPECT_EQ(counts.dropped, 2u);
    EXPECT_EQ(ReadWholeFile(m_dir.File("out")), "next");
}

// An input left over from a run closed by Finish counts in no later run: the next run
// completes after its own input.
TEST_F(ExportWorkerTest, InputOfAFinishedRunDoesNotCountInTheNext)
{
    ASSERT_TRUE(m_worker.Start());
    ASSERT_TRUE(Add(MakeFile("a.hold", "old ")));
    ASSERT_TRUE(m_client.WaitHolding());
    m_worker.Finish();
    EXPECT_TRUE(m_client.Completed().empty()) << "Finish is no completion";
    m_client.SetOutput(m_dir.File("out2"));
    ASSERT_TRUE(m_worker.Start());
    ASSERT_TRUE(Add(MakeFile("b", "new")));
    m_client.Release();
    ASSERT_TRUE(m_client.WaitCompletions(1));
    ASSERT_TRUE(WaitHandled(2));
    const std::vector<ExportRunCounts> completed = m_client.Completed();
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_EQ(completed[0].queued, 1u);
    EXPECT_EQ(completed[0].read, 1u);
    EXPECT_EQ(ReadWholeFile(m_dir.File("out2")), "new") << "completed after its own input, not the old one";
}

namespace {

// Inputs of one line each: the worker finishes one in microseconds, so that most offers are
// made just as it finishes the last one queued.
class CWorkerHarness {
public:
    CWorkerHarness(CTempDir& dir, CAppendingClient& client, CExportWorker& worker)
        : m_dir(dir), m_client(client), m_worker(worker)
    {
    }
    bool Start(int round)
    {
        m_output = m_dir.File("run" + std::to_string(round));
        m_client.SetOutput(m_output);
        m_contents.clear();
        m_refused.clear();
        return m_worker.Start();
    }
    void Pace(int round, int index)
    {
        // Two offers in three wait for the worker to finish the last input accepted, then
        // a little more each time, so that offers sweep over the worker's completion.
        if (!m_lastAccepted || (round + index) % 3 == 0)
            return;
        m_client.WaitFinishing();
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::nanoseconds((round * 5 + index * 11) % 64 * 50);
        while (std::chrono::steady_clock::now() < until) {
        }
    }
    bool Offer(int round, int index)
    {
        const std::string content = "round " + std::to_string(round) + " input " + std::to_string(index) + "\n";
        const std::string path = m_dir.Write("in" + std::to_string(round) + "-" + std::to_string(index), content);
        auto input = std::make_unique<CMultiformatExporterInput>();
        input->m_path = path;
        m_lastAccepted = m_worker.Add(std::span(&input, 1)) != 0;
        if (m_lastAccepted) {
            m_contents += content;
            return true;
        }
        EXPECT_NE(input, nullptr) << "a refused input is left with the caller";
        m_refused.push_back(path);
        return false;
    }
    bool WaitHandled(uint32_t total)
    {
        return PollUntil([&] { return m_worker.InputsHandled() >= total; });
    }
    bool WaitCompletions(int count) { return m_client.WaitCompletions(static_cast<size_t>(count)); }
    int Completions() { return static_cast<int>(m_client.Completed().size()); }
    void CheckRound(int, int accepted)
    {
        const ExportRunCounts counts = m_client.Completed().back();
        EXPECT_EQ(counts.queued, static_cast<uint32_t>(accepted));
        EXPECT_EQ(counts.read, static_cast<uint32_t>(accepted));
        EXPECT_EQ(ReadWholeFile(m_output), m_contents) << "the output holds the accepted inputs, in order";
        for (const std::string& path : m_refused)
            EXPECT_TRUE(Exists(path)) << path << ": a refused input's file is kept";
    }

private:
    CTempDir& m_dir;
    CAppendingClient& m_client;
    CExportWorker& m_worker;
    std::string m_output;
    std::string m_contents;
    std::vector<std::string> m_refused;
    bool m_lastAccepted = false;
};

} // namespace

TEST_F(ExportWorkerTest, InputsOfferedWhileTheRunCompletes)
{
    CWorkerHarness harness(m_dir, m_client, m_worker);
    OfferWhileCompleting(harness, 1000, 6, std::chrono::seconds(60));
}
