// Measures the SHA-256 of one large file (the digest kept in export manifests) against
// sha256sum on the same file in the same run. Both sides run as a process of their own
// (this program again, with --digest), best of --runs; the file is read once first so that
// both read it from the page cache.
//
//   sha256-bench [--size-mib N] [--runs R] [--dir DIR]
//
// The two digests must agree, else the exit status is 1.
#include "bench/ProcessMeasure.h"
#include "platform/Sha256.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr size_t kChunkBytes = 8 * 1024 * 1024;

struct Options {
    long sizeMib = 1024;
    int runs = 3;
    std::string dir = (std::filesystem::temp_directory_path() / "sha256-bench").string();
};

bool ParseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--size-mib")
            options.sizeMib = std::strtol(argv[i + 1], nullptr, 10);
        else if (name == "--runs")
            options.runs = std::atoi(argv[i + 1]);
        else if (name == "--dir")
            options.dir = argv[i + 1];
        else
            return false;
    }
    return argc % 2 == 1 && options.sizeMib >= 1 && options.sizeMib <= 65536 && options.runs >= 1 &&
           options.runs <= 100;
}

// A file of `sizeMib` MiB of bytes without a period the digest could profit from.
bool WriteInput(const std::string& path, long sizeMib)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    std::vector<uint64_t> chunk(kChunkBytes / sizeof(uint64_t));
    uint64_t state = 0x9E3779B97F4A7C15u;
    for (long written = 0; written < sizeMib * 1024 * 1024 && file; written += static_cast<long>(kChunkBytes)) {
        for (uint64_t& word : chunk) {
            state ^= state << 13, state ^= state >> 7, state ^= state << 17;
            word = state;
        }
        const long left = sizeMib * 1024 * 1024 - written;
        file.write(reinterpret_cast<const char*>(chunk.data()), std::min<long>(left, static_cast<long>(kChunkBytes)));
    }
    file.close();
    return static_cast<bool>(file);
}

// The digest as our side prints it, "<hex>  <path>" like sha256sum; 1 when it fails.
int PrintDigest(const std::string& path)
{
    std::string hex, error;
    uint64_t bytes = 0;
    if (!CSha256::FileDigest(path, hex, bytes, error)) {
        std::fprintf(stderr, "sha256-bench: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s  %s\n", hex.c_str(), path.c_str());
    return 0;
}

// The first word a command prints.
std::string FirstWord(const std::string& command)
{
    std::string word;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char line[256] = {};
        if (std::fgets(line, sizeof line, pipe) != nullptr)
            word.assign(line, std::strcspn(line, " \n"));
        ::pclose(pipe);
    }
    return word;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--digest") == 0)
        return PrintDigest(argv[2]);
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: sha256-bench [--size-mib 1-65536] [--runs 1-100] [--dir DIR]\n");
        return 2;
    }
    std::filesystem::create_directories(options.dir);
    const std::string input = options.dir + "/input.bin";
    if (!WriteInput(input, options.sizeMib)) {
        std::fprintf(stderr, "sha256-bench: %s cannot be written\n", input.c_str());
        return 1;
    }
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // Both digests, which also brings the file into the page cache.
    const std::string ours = FirstWord("'" + self + "' --digest '" + input + "'");
    const std::string theirs = FirstWord("/usr/bin/sha256sum '" + input + "'");
    const MeasuredRun ourRun = MeasureBest({self, "--digest", input}, options.runs);
    const MeasuredRun theirRun = MeasureBest({"/usr/bin/sha256sum", input}, options.runs);
    std::filesystem::remove(input);
    if (ourRun.status != 0 || theirRun.status != 0 || ours.size() != 64 || ours != theirs) {
        std::fprintf(stderr, "sha256-bench: the digests disagree or a run failed (ours %s exit %d, sha256sum %s exit %d)\n",
                     ours.c_str(), ourRun.status, theirs.c_str(), theirRun.status);
        return 1;
    }
    const double mib = static_cast<double>(options.sizeMib);
    std::printf("\n%-10s %12s %12s %8s\n", "file", "ours", "sha256sum", "ratio");
    std::printf("%-10s %12s %12s\n", "MiB", "MiB/s", "MiB/s");
    std::printf("%-10ld %12.1f %12.1f %8.2f\n", options.sizeMib, mib / ourRun.seconds, mib / theirRun.seconds,
                theirRun.seconds / ourRun.seconds);
    std::printf("\nratio = our MiB/s / sha256sum MiB/s (above 1: ours is faster); digest %s\n", ours.c_str());
    return 0;
}
