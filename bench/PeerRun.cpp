/*
 * Runs the peer side of the bench. RunPeer starts one thread per recorder, and each thread runs
 * RunLane over that recorder's cameras. A lane curls each record into a file named by record id,
 * runs one ffmpeg over those files into the camera's AVI, then deletes them. Each process is
 * measured; after every thread joined, Account folds the lanes' times, processor times and peaks
 * into one PeerRun. All lanes share `dir`, so record ids and camera names must differ across
 * recorders.
 */
#include "bench/PeerRun.h"

#include "bench/BenchInputs.h"

#include "bench/FfmpegStamps.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

namespace {

// ClipHarvest's export quality 95 gives the quantiser 31 - round(95 × 29 / 100) = 3.
constexpr const char* kQuantiser = "3";

// The measured processes of one lane in the order they ran; a lane that stopped early holds fewer
// ffmpegs than cameras.
struct Lane {
    std::vector<MeasuredRun> curls;
    std::vector<MeasuredRun> ffmpegs;
};

std::string RecordFile(const std::string& dir, const RunRecord& record)
{
    return dir + "/" + std::to_string(record.id) + ".mjpeg";
}

std::vector<std::string> CurlCommand(uint16_t port, const RunRecord& record, const std::string& file)
{
    // -f makes curl exit non-zero on an HTTP error status, so the lane stops instead of handing
    // ffmpeg an error page; -s -S hide progress but keep error messages.
    return {"curl", "-s", "-S", "-f", "-o", file, MjpegUrl(port, record)};
}

// Each record is an input of its own, stamped with its own clock, then the records are
// joined in order.
std::vector<std::string> FfmpegCommand(const RunCamera& camera, const std::string& dir, const std::string& out)
{
    std::vector<std::string> command = {"ffmpeg", "-nostdin", "-v", "error", "-y"};
    std::string graph;
    std::string joined;
    // For two records the graph becomes "[0:v]…[v0];[1:v]…[v1];[v0][v1]concat=n=2:v=1:a=0[out]".
    for (size_t i = 0; i < camera.records.size(); ++i) {
        const RunRecord& record = camera.records[i];
        command.insert(command.end(),
                       {"-threads", "1", "-f", "mjpeg", "-framerate", "25", "-i", RecordFile(dir, record)});
        const std::string label = "[v" + std::to_string(i) + "]";
        graph += "[" + std::to_string(i) + ":v]" +
                 FfmpegStamps::ScaleAndStamp(kOutWidth, kOutHeight, CRunPlan::kCenter, camera.name,
                                             FfmpegStamps::EpochOf(CRunPlan::DayTime(record.startSecond))) +
                 label + ";";
        joined += label;
    }
    graph += joined + "concat=n=" + std::to_string(camera.records.size()) + ":v=1:a=0[out]";
    // -g 1 makes every picture a key picture; the thread options hold each ffmpeg to one thread.
    command.insert(command.end(), {"-filter_threads", "1", "-filter_complex_threads", "1", "-filter_complex", graph,
                                   "-map", "[out]", "-c:v", "msmpeg4v2", "-threads", "1", "-g", "1", "-q:v",
                                   kQuantiser, "-r", "25", "-f", "avi", out});
    return command;
}

// One recorder's cameras, one after another; stops at the first failure.
Lane RunLane(const RunRecorder& recorder, uint16_t port, const std::string& dir, double timeoutSeconds)
{
    Lane lane;
    // Only the timeout is set; the empty error path leaves each child's standard error as the
    // bench's own.
    const RunLimits limits{timeoutSeconds, {}};
    for (const RunCamera& camera : recorder.cameras) {
        for (const RunRecord& record : camera.records) {
            lane.curls.push_back(MeasureProcess(CurlCommand(port, record, RecordFile(dir, record)), limits));
            // A failed fetch ends the lane before ffmpeg runs for that camera.
            if (lane.curls.back().status != 0)
                return lane;
        }
        lane.ffmpegs.push_back(MeasureProcess(FfmpegCommand(camera, dir, PeerOutput(dir, camera)), limits));
        if (lane.ffmpegs.back().status != 0)
            return lane;
        // The record files are removed only after ffmpeg succeeded; after a failure they stay in
        // `dir`.
        for (const RunRecord& record : camera.records)
            std::filesystem::remove(RecordFile(dir, record));
    }
    return lane;
}

// Adds to the sums in place, so calls for several lanes, curls and ffmpegs accumulate; `ok` once
// false stays false.
void Account(const std::vector<MeasuredRun>& runs, double& seconds, double& cpuSeconds, long& lanePeak, bool& ok)
{
    for (const MeasuredRun& run : runs) {
        seconds += run.seconds;
        cpuSeconds += run.cpuSeconds;
        lanePeak = std::max(lanePeak, run.peakKb);
        ok = ok && run.status == 0;
    }
}

} // namespace

std::string MjpegUrl(uint16_t port, const RunRecord& record)
{
    return "http://127.0.0.1:" + std::to_string(port) + "/mjpeg?record=" + std::to_string(record.id);
}

std::string PeerOutput(const std::string& dir, const RunCamera& camera)
{
    return dir + "/" + camera.name + ".avi";
}

PeerRun RunPeer(const CRunPlan& plan, const std::vector<uint16_t>& httpPorts, const std::string& dir,
                double timeoutSeconds)
{
    const std::vector<RunRecorder>& recorders = plan.Recorders();
    std::vector<Lane> lanes(recorders.size());
    const auto start = std::chrono::steady_clock::now();
    {
        // Leaving this block joins every jthread, so the wall time taken next covers the slowest
        // lane. Each thread writes only its own lanes[i], and httpPorts needs an entry for each
        // recorder.
        std::vector<std::jthread> threads;
        for (size_t i = 0; i < recorders.size(); ++i)
            threads.emplace_back([&, i] { lanes[i] = RunLane(recorders[i], httpPorts[i], dir, timeoutSeconds); });
    }
    PeerRun run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.ok = true;
    for (size_t i = 0; i < lanes.size(); ++i) {
        long lanePeak = 0;
        Account(lanes[i].curls, run.curlSeconds, run.cpuSeconds, lanePeak, run.ok);
        Account(lanes[i].ffmpegs, run.ffmpegSeconds, run.cpuSeconds, lanePeak, run.ok);
        // Also fails the run when a lane stopped before its last camera.
        run.ok = run.ok && lanes[i].ffmpegs.size() == recorders[i].cameras.size();
        // Lanes run at the same time, so their peaks add: lanes peaking at 300 and 200 kB give
        // 500.
        run.lanesPeakKb += lanePeak;
        run.largestPeakKb = std::max(run.largestPeakKb, lanePeak);
        // Every camera's output is listed, even one a stopped lane never wrote.
        for (const RunCamera& camera : recorders[i].cameras)
            run.outputs.push_back(PeerOutput(dir, camera));
    }
    return run;
}
