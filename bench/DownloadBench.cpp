// Measures a download from the recorder simulator over loopback: vtseq (the sequences
// control's download socket writing the stream and its index) against curl fetching the
// same request into a file, alternately, in the same run.
//
//   download-bench [--frames N] [--frame-size BYTES] [--runs R] [--dir DIR]
#include "bench/ProcessMeasure.h"
#include "tests/support/SimProcess.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    size_t frames = 10000;
    size_t frameSize = 65536;
    int runs = 3;
    std::string dir = "/tmp/download-bench";
    // Options are read in pairs as in the other benches, and strtoull gives 0 for text that is not
    // a number.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--frames")
            frames = std::strtoull(argv[i + 1], nullptr, 10);
        else if (option == "--frame-size")
            frameSize = std::strtoull(argv[i + 1], nullptr, 10);
        else if (option == "--runs")
            runs = std::atoi(argv[i + 1]);
        else if (option == "--dir")
            dir = argv[i + 1];
    }
    std::filesystem::create_directories(dir);
    // The simulator serves the download as a synthetic stream: by default "10000x65536", that is
    // 10000 frames of 65536 bytes.
    const std::string fault = "download.cgi=synthetic:" + std::to_string(frames) + "x" + std::to_string(frameSize);
    std::optional<CSimProcess> sim;
    try {
        // Starting the simulator can throw; the message is printed and the bench exits with 1.
        sim.emplace(std::vector<std::string>{"--stream", "mpg2-PS", "--fault", fault});
    } catch (const std::exception& error) {
        std::fprintf(stderr, "download-bench: %s\n", error.what());
        return 1;
    }
    const std::string port = std::to_string(sim->Port());
    const std::string url = "http://127.0.0.1:" + port + "/download.cgi?id=1001";
    std::vector<double> ours;
    std::vector<double> peer;
    long oursPeak = 0;
    long peerPeak = 0;
    bool ok = true;
    for (int run = 0; run < runs; ++run) {
        // The two clients take turns within each run, so drift in machine load over the whole
        // bench touches both sides alike.
        const MeasuredRun a = MeasureProcess({VTSEQ_PATH, "--type", "5", "--port", port, "download", "--id", "1001",
                                              "--out", dir + "/ours.avi"});
        const MeasuredRun b = MeasureProcess({"curl", "-s", "--ignore-content-length", "-o", dir + "/curl.bin", url});
        // One failed run on either side makes the exit status 1, but its time is still recorded.
        ok = ok && a.status == 0 && b.status == 0;
        ours.push_back(a.seconds);
        peer.push_back(b.seconds);
        // Peak memory is the maximum over all runs, while times are reported as the median.
        oursPeak = std::max(oursPeak, a.peakKb);
        peerPeak = std::max(peerPeak, b.peakKb);
    }
    // Destroys the simulator before the report is printed.
    sim.reset();

    // Decimal megabytes: the defaults give 655,360,000 bytes, about 655.4 MB.
    const double payload = static_cast<double>(frames * frameSize) / 1e6;
    // Curl's rate counts 12 more bytes per frame, so the defaults give 10000 × 65548 bytes, about
    // 655.5 MB.
    const double body = static_cast<double>(frames * (frameSize + 12)) / 1e6;
    std::printf("%zu frames of %zu bytes (%.0f MB of payload), median of %d runs each\n", frames, frameSize, payload,
                runs);
    std::printf("vtseq download (file + index)  %7.2f s  %8.1f MB/s  peak %6.1f MiB\n", Median(ours),
                payload / Median(ours), static_cast<double>(oursPeak) / 1024);
    std::printf("curl into a file               %7.2f s  %8.1f MB/s  peak %6.1f MiB\n", Median(peer),
                body / Median(peer), static_cast<double>(peerPeak) / 1024);
    // Above 1 means vtseq moves the payload faster than curl moves the body.
    std::printf("throughput ours / curl = %.2f\n", (payload / Median(ours)) / (body / Median(peer)));
    return ok ? 0 : 1;
}
