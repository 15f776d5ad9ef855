// Measures ClipHarvest's whole download run against curl and ffmpeg doing the same work, in
// the same run: two recorder simulators on 127.0.0.1 with two cameras each, a few records
// per camera (by default 3 of 20 s, so 6000 pictures of 704x576, four minutes in all), and
// one task file with the four cameras, every stamp on and the output 352x288 at 25 pictures
// a second.
//
//   run-bench [--records N] [--record-seconds S] [--picture-size WxH] [--runs R] [--dir DIR]
//
// ClipHarvest: `clipharvest --headless -file:TASK` lists the recordings over the framed
// protocol, downloads them as Motion-JPEG AVI and exports one stamped MP42 AVI per camera;
// it must end with 0 and leave the four files. The peer (see PeerRun.h): curl fetches the
// same pictures from the simulators' Motion-JPEG endpoint and one ffmpeg -threads 1 per
// camera scales, stamps and encodes them. Both sides' outputs are checked with ffprobe
// (MS-MPEG-4 v2, 352x288, one picture per picture recorded). Before the first measured run
// every record is fetched once, so that both sides find the simulators' pictures encoded.
// The sides alternate; the median wall and processor time of R runs (default 3) of each is
// printed, with the median of the runs' ratios peer time / ClipHarvest time, and peak
// memory. Without curl, ffmpeg or ffprobe it says so and ends with 0 ("skipped"). A failed
// run or a wrong output makes the exit status 1. Without --dir the work folder is a
// temporary one, removed at the end.
#include "bench/BenchInputs.h"
#include "bench/FfmpegStamps.h"
#include "bench/PeerRun.h"
#include "bench/ProcessMeasure.h"
#include "bench/RunPlan.h"
#include "tasks/DownloadIni.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kUser = "bench";
constexpr const char* kPassword = "bench-pass";
constexpr double kProcessTimeoutSeconds = 1800;
constexpr size_t kSimPictureCacheBytes = size_t{256} << 20; // the simulator's picture cache

struct Options {
    int records = 3;
    int seconds = 20;
    std::string pictureSize = "704x576";
    int runs = 3;
    std::string dir;
};

bool ParseOptions(int argc, char** argv, Options& options)
{
    bool ok = argc % 2 == 1;
    for (int i = 1; ok && i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const std::string value = argv[i + 1];
        if (option == "--records")
            options.records = std::atoi(value.c_str());
        else if (option == "--record-seconds")
            options.seconds = std::atoi(value.c_str());
        else if (option == "--picture-size")
            options.pictureSize = value;
        else if (option == "--runs")
            options.runs = std::atoi(value.c_str());
        else if (option == "--dir")
            options.dir = value;
        else
            ok = false;
    }
    ok = ok && options.records >= 1 && options.records <= 20 && options.seconds >= 2 && options.seconds <= 600 &&
         options.runs >= 1 && options.runs <= 15;
    if (!ok)
        std::fprintf(stderr, "usage: run-bench [--records 1-20] [--record-seconds 2-600] [--picture-size WxH] "
                             "[--runs 1-15] [--dir DIR]\n");
    return ok;
}

bool OnPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::string rest = path ? path : "";
    while (!rest.empty()) {
        const size_t colon = rest.find(':');
        const std::string folder = rest.substr(0, colon);
        rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
        if (!folder.empty() && access((folder + "/" + program).c_str(), X_OK) == 0)
            return true;
    }
    return false;
}

// The first of the peer's tools that is missing; empty when all are there.
std::string MissingTool()
{
    for (const char* tool : {"curl", "ffmpeg", "ffprobe"}) {
        if (!OnPath(tool))
            return tool;
    }
    return {};
}

// ClipHarvest keeps its settings, its single-instance channel and Qt's runtime files apart
// from the user's.
void IsolateEnvironment(const std::string& dir)
{
    const std::filesystem::path home = std::filesystem::path(dir) / "home";
    std::filesystem::create_directories(home / "config");
    std::filesystem::create_directories(home / "machine");
    std::filesystem::permissions(home, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (home / "machine").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
    setenv("CLIPHARVEST_CHANNEL", ("-run-bench-" + std::to_string(getpid())).c_str(), 1);
}

COleDateTime DateOf(const std::string& text)
{
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &year, &month, &day, &hour, &minute, &second);
    return COleDateTime(year, month, day, hour, minute, second);
}

std::string ClipHarvestOutput(const std::string& dir, const RunCamera& camera)
{
    return dir + "/" + camera.name + ".avi";
}

// One camera section per camera of both recorders, every stamp on.
bool WriteTaskFile(const CRunPlan& plan, const std::vector<uint16_t>& framedPorts, const std::string& outDir,
                   const std::string& path)
{
    CDownloadIni ini;
    ini.Open(path);
    ini.m_from = DateOf(plan.From());
    ini.m_to = DateOf(plan.To());
    ini.m_options.StampCamera = ini.m_options.StampCenter = ini.m_options.StampDate = ini.m_options.StampTime = true;
    ini.m_options.CenterName = CRunPlan::kCenter;
    ini.m_options.Width = kOutWidth;
    ini.m_options.Height = kOutHeight;
    for (size_t i = 0; i < plan.Recorders().size(); ++i) {
        for (const RunCamera& camera : plan.Recorders()[i].cameras) {
            CCameras entry;
            entry.DeviceID = static_cast<uint16_t>(camera.deviceId);
            entry.IPAddress = "127.0.0.1";
            entry.Port = framedPorts[i];
            entry.Username = kUser;
            entry.Password = kPassword;
            entry.Name = camera.name;
            entry.FileName = ClipHarvestOutput(outDir, camera);
            ini.m_cameras.push_back(entry);
        }
    }
    std::string error;
    if (ini.Save(error))
        return true;
    std::fprintf(stderr, "run-bench: cannot write the task file %s: %s\n", path.c_str(), error.c_str());
    return false;
}

bool WriteText(const std::string& path, const std::string& text)
{
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (!file)
        return false;
    const bool written = std::fputs(text.c_str(), file) >= 0;
    return std::fclose(file) == 0 && written;
}

struct Recorders {
    std::vector<std::unique_ptr<CSimProcess>> sims;
    std::vector<uint16_t> httpPorts;
    std::vector<uint16_t> framedPorts;
};

Recorders StartRecorders(const CRunPlan& plan, const Options& options, const std::string& dir)
{
    Recorders recorders;
    for (size_t i = 0; i < plan.Recorders().size(); ++i) {
        const std::string name = "recorder" + std::to_string(i + 1);
        const std::string catalogue = dir + "/" + name + ".catalogue";
        if (!WriteText(catalogue, plan.CatalogueText(i)))
            throw std::runtime_error("cannot write " + catalogue);
        recorders.sims.push_back(std::make_unique<CSimProcess>(std::vector<std::string>{
            "--catalogue", catalogue, "--picture-size", options.pictureSize, "--user", kUser, "--password", kPassword,
            "--log-times", dir + "/" + name + "-times.log"}));
        recorders.httpPorts.push_back(recorders.sims.back()->Port());
        recorders.framedPorts.push_back(recorders.sims.back()->FramedPort());
    }
    return recorders;
}

// Fetches every record once, so that the simulators hold every picture encoded; false when
// a fetch fails. Says how many bytes a recorder serves.
bool WarmUp(const CRunPlan& plan, const Recorders& recorders, const std::string& dir)
{
    const std::string file = dir + "/warm-up.mjpeg";
    for (size_t i = 0; i < plan.Recorders().size(); ++i) {
        uintmax_t bytes = 0;
        for (const RunCamera& camera : plan.Recorders()[i].cameras) {
            for (const RunRecord& record : camera.records) {
                const std::string url = MjpegUrl(recorders.httpPorts[i], record);
                if (MeasureProcess({"curl", "-s", "-S", "-f", "-o", file, url}, {kProcessTimeoutSeconds, {}}).status)
                    return false;
                bytes += std::filesystem::file_size(file);
            }
        }
        std::printf("recorder %zu serves %.1f MB of pictures%s\n", i + 1, static_cast<double>(bytes) / 1e6,
                    bytes > kSimPictureCacheBytes ? " (more than its picture cache holds: it encodes during runs)"
                                                  : "");
    }
    std::filesystem::remove(file);
    return true;
}

bool OutputsRight(const char* side, const std::vector<std::string>& outputs, long long pictures)
{
    bool right = true;
    for (const std::string& output : outputs)
        right = OutputRight(side, output, pictures) && right;
    return right;
}

struct ClipHarvestRun {
    MeasuredRun measured;
    std::vector<std::string> outputs;
    bool ok = false;
};

ClipHarvestRun RunClipHarvest(const CRunPlan& plan, const std::string& task, const std::string& outDir,
                              const std::string& log)
{
    ClipHarvestRun run;
    for (const RunRecorder& recorder : plan.Recorders()) {
        for (const RunCamera& camera : recorder.cameras) {
            run.outputs.push_back(ClipHarvestOutput(outDir, camera));
            std::filesystem::remove(run.outputs.back());
        }
    }
    run.measured =
        MeasureProcess({CLIPHARVEST_PATH, "--headless", "-file:" + task}, {kProcessTimeoutSeconds, log, true});
    run.ok = run.measured.status == 0;
    std::fflush(stdout);
    if (!run.ok)
        std::fprintf(stderr, "*** clipharvest ended with %d (its messages: %s)\n", run.measured.status, log.c_str());
    for (const std::string& output : run.outputs) {
        if (!std::filesystem::exists(output)) {
            std::fprintf(stderr, "*** clipharvest left no %s\n", output.c_str());
            run.ok = false;
        }
    }
    return run;
}

struct Figures {
    std::vector<double> ours;
    std::vector<double> peer;
    std::vector<double> ratios; // of each run's pair
    std::vector<double> oursCpu;
    std::vector<double> peerCpu;
    std::vector<double> curl;
    std::vector<double> ffmpeg;
    long oursPeakKb = 0;
    long peerLanesPeakKb = 0;
    long peerLargestPeakKb = 0;
};

void PrintFigures(const Figures& figures, int runs)
{
    const auto mib = [](long kb) { return static_cast<double>(kb) / 1024; };
    std::printf("\n%-34s %9s %9s %10s\n", ("median of " + std::to_string(runs) + " runs").c_str(), "wall s", "cpu s",
                "peak MiB");
    std::printf("%-34s %9.2f %9.2f %10.1f\n", "clipharvest --headless", Median(figures.ours), Median(figures.oursCpu),
                mib(figures.oursPeakKb));
    std::printf("%-34s %9.2f %9.2f %10.1f  (largest process %.1f)\n", "curl + ffmpeg, recorders parallel",
                Median(figures.peer), Median(figures.peerCpu), mib(figures.peerLanesPeakKb),
                mib(figures.peerLargestPeakKb));
    std::printf("%-34s %9.2f\n", "  of which curl (both lanes)", Median(figures.curl));
    std::printf("%-34s %9.2f\n", "  of which ffmpeg (both lanes)", Median(figures.ffmpeg));
    std::printf("\nratio = peer time / clipharvest time, median of the runs' ratios = %.2f (the goal: at least 1.0)\n",
                Median(figures.ratios));
    std::printf("cpu ratio = peer cpu / clipharvest cpu = %.2f\n", Median(figures.peerCpu) / Median(figures.oursCpu));
    std::printf("peak MiB: clipharvest's process; the peer's largest process of each recorder's lane added up\n");
}

void AddRun(const ClipHarvestRun& ours, const PeerRun& peer, Figures& figures)
{
    figures.ours.push_back(ours.measured.seconds);
    figures.peer.push_back(peer.seconds);
    figures.ratios.push_back(peer.seconds / ours.measured.seconds);
    figures.oursCpu.push_back(ours.measured.cpuSeconds);
    figures.peerCpu.push_back(peer.cpuSeconds);
    figures.curl.push_back(peer.curlSeconds);
    figures.ffmpeg.push_back(peer.ffmpegSeconds);
    figures.oursPeakKb = std::max(figures.oursPeakKb, ours.measured.peakKb);
    figures.peerLanesPeakKb = std::max(figures.peerLanesPeakKb, peer.lanesPeakKb);
    figures.peerLargestPeakKb = std::max(figures.peerLargestPeakKb, peer.largestPeakKb);
}

// Runs both sides `runs` times, alternately; false when a run failed or an output is wrong.
bool MeasureSides(const CRunPlan& plan, const Recorders& recorders, const std::string& dir, int runs,
                  Figures& figures)
{
    const std::string task = dir + "/task.ini";
    const std::string oursDir = dir + "/clipharvest";
    const std::string peerDir = dir + "/peer";
    std::filesystem::create_directories(oursDir);
    std::filesystem::create_directories(peerDir);
    if (!WriteTaskFile(plan, recorders.framedPorts, oursDir, task))
        return false;
    bool ok = true;
    for (int i = 0; i < runs && ok; ++i) {
        const std::string log = dir + "/clipharvest-" + std::to_string(i) + ".log";
        const ClipHarvestRun ours = RunClipHarvest(plan, task, oursDir, log);
        const PeerRun peer = RunPeer(plan, recorders.httpPorts, peerDir, kProcessTimeoutSeconds);
        std::printf("run %d: clipharvest %.2f s (exit %d), curl + ffmpeg %.2f s%s, ratio %.2f\n", i + 1,
                    ours.measured.seconds, ours.measured.status, peer.seconds, peer.ok ? "" : " (FAILED)",
                    peer.seconds / ours.measured.seconds);
        std::fflush(stdout);
        ok = ours.ok && peer.ok && OutputsRight("clipharvest", ours.outputs, plan.PicturesPerCamera()) &&
             OutputsRight("curl + ffmpeg", peer.outputs, plan.PicturesPerCamera());
        AddRun(ours, peer, figures);
    }
    return ok;
}

// What clipharvest said in its last run, each line after the seconds since its start: the
// states of its tasks, which show where the time went.
void PrintTaskLines(const std::string& dir, int runs)
{
    const std::string log = dir + "/clipharvest-" + std::to_string(runs - 1) + ".log";
    std::printf("\nclipharvest's last run, seconds from its start:\n%s", ReadWholeFile(log).c_str());
}

int Run(const Options& options, const std::string& dir)
{
    const CRunPlan plan(options.records, options.seconds);
    IsolateEnvironment(dir);
    std::printf("two recorders, four cameras, %d records of %d s each a camera: %lld pictures of %s (%.1f min)\n",
                options.records, options.seconds, plan.Pictures(), options.pictureSize.c_str(),
                static_cast<double>(plan.Pictures()) / CRunPlan::kPicturesPerSecond / 60);
    std::printf("output: 352x288 MS-MPEG-4 v2 AVI per camera, 25 pictures/s, camera, center, date and time stamped\n");
    const Recorders recorders = StartRecorders(plan, options, dir);
    if (!WarmUp(plan, recorders, dir)) {
        std::fprintf(stderr, "run-bench: the simulators did not serve every record\n");
        return 1;
    }
    Figures figures;
    const bool ok = MeasureSides(plan, recorders, dir, options.runs, figures);
    if (!figures.ours.empty()) {
        PrintTaskLines(dir, static_cast<int>(figures.ours.size()));
        PrintFigures(figures, static_cast<int>(figures.ours.size()));
    }
    if (!ok)
        std::fprintf(stderr, "run-bench: a run failed or an output is wrong (see above; files in %s)\n", dir.c_str());
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!ParseOptions(argc, argv, options))
        return 2;
    if (const std::string missing = MissingTool(); !missing.empty()) {
        std::printf("run-bench: skipped: %s is not installed (scripts/install-deps.sh installs it)\n", missing.c_str());
        return 0;
    }
    if (!std::filesystem::exists(FfmpegStamps::kFont)) {
        std::fprintf(stderr, "run-bench: the font ffmpeg draws with, %s, is missing\n", FfmpegStamps::kFont);
        return 1;
    }
    std::optional<CTempDir> temporary;
    if (options.dir.empty())
        options.dir = temporary.emplace().Path();
    std::filesystem::create_directories(options.dir);
    try {
        return Run(options, options.dir);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "run-bench: %s\n", error.what());
        return 1;
    }
}
