// Measures the whole export, run as xpeg-export, against ffmpeg doing the same work on the
// same files in the same run: decode, scale bilinearly to 352x288, stamp the center name on
// a band at the top left, the date and time at the top right and the camera name at the
// bottom right, and encode every picture as a key picture of MS-MPEG-4 v2 at the fixed
// quantiser 3 into an AVI at 25 pictures a second. Both sides run one thread, as a process
// of their own, best of --runs; wall time includes starting the process.
//
//   export-bench [--frames N] [--runs R] [--dir DIR]
//
// Inputs as decode-bench makes them (704x576, N pictures each; by default 3000, two minutes
// at 25 pictures a second). Rates are computed from the pictures in the input: from MP4 the
// export writes one picture more, since the MPEG-4 decoder hands its first picture on twice.
// Every output is checked with ffprobe (MS-MPEG-4 v2, 352x288, the picture count expected of
// its side). Whether the export's peak memory stays flat in the input length is shown by
// exporting inputs of N/3 pictures once more. A picture count that disagrees, a failed run
// or a wrong output makes the exit status 1.
#include "bench/BenchInputs.h"
#include "bench/FfmpegStamps.h"
#include "bench/ProcessMeasure.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr const char* kStart = "2026-12-05 10:00:00";
constexpr const char* kCamera = "Entrada";
constexpr const char* kCenter = "Sede";

// The ffmpeg side's filter: the same scale and stamps as the export's.
std::string FfmpegFilter()
{
    return FfmpegStamps::ScaleAndStamp(kOutWidth, kOutHeight, kCenter, kCamera, FfmpegStamps::EpochOf(kStart));
}

std::vector<std::string> ExportCommand(const BenchInput& input, const std::string& out)
{
    return {XPEG_EXPORT_PATH, "--out", out, "--size", std::to_string(kOutWidth) + "x" + std::to_string(kOutHeight),
            "--camera", kCamera, "--center", kCenter, "--date", "--time", "--start", kStart, input.path};
}

std::vector<std::string> FfmpegCommand(const BenchInput& input, const std::string& out)
{
    return {"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-y", "-threads", "1", "-i", input.path,
            "-filter_threads", "1", "-filter_complex_threads", "1", "-vf", FfmpegFilter(), "-c:v", kOutCodec,
            "-threads", "1", "-g", "1", "-q:v", "3", "-f", "avi", out};
}

std::string OutputOf(const BenchInput& input, const char* side)
{
    return input.path + "." + side + ".avi";
}

// xpeg-export draws its text with Qt, which warns on stderr at every start when there is no
// runtime directory; one of its own keeps the table readable.
void ProvideRuntimeDir(const std::string& dir)
{
    if (std::getenv("XDG_RUNTIME_DIR") != nullptr)
        return;
    const std::filesystem::path runtime = std::filesystem::path(dir) / "runtime";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
}

struct Sides {
    MeasuredRun ours;
    MeasuredRun theirs;
    bool ok = false;
};

Sides MeasureSides(const BenchInput& input, int runs)
{
    Sides sides;
    const std::string ours = OutputOf(input, "xpeg-export");
    const std::string theirs = OutputOf(input, "ffmpeg");
    sides.ours = MeasureBest(ExportCommand(input, ours), runs);
    sides.theirs = MeasureBest(FfmpegCommand(input, theirs), runs);
    if (sides.ours.status != 0 || sides.theirs.status != 0)
        return sides;
    const bool oursRight = OutputRight("xpeg-export", ours, input.pictures + input.repeated);
    sides.ok = OutputRight("ffmpeg", theirs, input.pictures) && oursRight;
    return sides;
}

void PrintHeader()
{
    std::printf("\n%-11s %13s %13s %8s %11s %11s\n", "input", "xpeg-export", "ffmpeg", "ratio", "xpeg-export",
                "ffmpeg");
    std::printf("%-11s %13s %13s %8s %11s %11s\n", "", "pictures/s", "pictures/s", "", "peak MiB", "peak MiB");
}

// One table row, marked when the input's picture counts disagree; the export's run, whose
// status is not 0 when the row failed.
MeasuredRun MeasureRow(const BenchInput& input, int runs, bool countsAgree, bool& ok)
{
    const Sides sides = MeasureSides(input, runs);
    ok = ok && sides.ok;
    if (sides.ours.status != 0 || sides.theirs.status != 0) {
        std::printf("%-11s FAILED (xpeg-export exit %d, ffmpeg exit %d)\n", input.label.c_str(), sides.ours.status,
                    sides.theirs.status);
        return sides.ours;
    }
    const double pictures = static_cast<double>(input.pictures);
    std::printf("%-11s %13.1f %13.1f %8.2f %11.1f %11.1f%s%s\n", input.label.c_str(), pictures / sides.ours.seconds,
                pictures / sides.theirs.seconds, sides.theirs.seconds / sides.ours.seconds, PeakMib(sides.ours),
                PeakMib(sides.theirs), countsAgree ? "" : "  (picture count mismatch)",
                sides.ok ? "" : "  (wrong output)");
    std::fflush(stdout);
    return sides.ours;
}

// The export's peak on the short input next to its peak on the long one, already measured.
bool PrintFlatnessRow(const BenchInput& shorter, long long longer, const MeasuredRun& longRun)
{
    const std::string out = OutputOf(shorter, "xpeg-export");
    const MeasuredRun run = MeasureProcess(ExportCommand(shorter, out));
    if (run.status != 0 || longRun.status != 0) {
        std::printf("%-11s FAILED (xpeg-export exit %d on %lld pictures, %d on %lld)\n", shorter.label.c_str(),
                    run.status, shorter.pictures, longRun.status, longer);
        return false;
    }
    const bool right = OutputRight("xpeg-export", out, shorter.pictures + shorter.repeated);
    std::printf("%-11s %16.1f %16.1f %11ld%s\n", shorter.label.c_str(), PeakMib(run), PeakMib(longRun),
                longRun.peakKb - run.peakKb, right ? "" : "  (wrong output)");
    std::fflush(stdout);
    return right;
}

bool PrintFlatness(const std::vector<BenchInput>& shorter, const std::vector<BenchInput>& longer,
                   const std::vector<MeasuredRun>& longRuns)
{
    const std::string shortHead = "at " + std::to_string(shorter[0].pictures);
    const std::string longHead = "at " + std::to_string(longer[0].pictures);
    std::printf("\nxpeg-export peak MiB by input length\n%-11s %16s %16s %11s\n", "input", shortHead.c_str(),
                longHead.c_str(), "growth KiB");
    bool ok = true;
    for (size_t i = 0; i < shorter.size(); ++i)
        ok = PrintFlatnessRow(shorter[i], longer[i].pictures, longRuns[i]) && ok;
    return ok;
}

bool AllTrue(const std::vector<bool>& values)
{
    return std::find(values.begin(), values.end(), false) == values.end();
}

} // namespace

int main(int argc, char** argv)
{
    BenchOptions options{3000, 3, (std::filesystem::temp_directory_path() / "export-bench").string()};
    if (!ParseBenchOptions("export-bench", argc, argv, options))
        return 2;
    if (!std::filesystem::exists(FfmpegStamps::kFont)) {
        std::fprintf(stderr, "export-bench: the font ffmpeg draws with, %s, is missing\n", FfmpegStamps::kFont);
        return 1;
    }
    std::vector<BenchInput> inputs;
    std::vector<BenchInput> shorter;
    if (!PrepareInputs(options.dir, options.frames, inputs) ||
        !PrepareInputs(options.dir + "/short", std::max(1, options.frames / 3), shorter))
        return 1;
    const std::vector<bool> agree = CheckPictureCounts(inputs);
    bool ok = AllTrue(agree) && AllTrue(CheckPictureCounts(shorter));
    ProvideRuntimeDir(options.dir);
    PrintHeader();
    std::vector<MeasuredRun> exports;
    for (size_t i = 0; i < inputs.size(); ++i)
        exports.push_back(MeasureRow(inputs[i], options.runs, agree[i], ok));
    std::printf("\nratio = xpeg-export pictures/s / ffmpeg pictures/s (above 1: xpeg-export is faster)\n");
    ok = PrintFlatness(shorter, inputs, exports) && ok;
    std::fflush(stdout);
    if (!ok)
        std::fprintf(stderr, "export-bench: picture counts disagree, a run failed or an output is wrong (see above)\n");
    return ok ? 0 : 1;
}
