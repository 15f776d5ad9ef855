// Feeds arbitrary bytes to xpeg-probe's command line parser as arguments separated by NUL
// bytes. What it accepts must obey the usage rules, and writing the options back as a
// command line must give the same options.
#include "fuzz/FuzzArguments.h"
#include "export/StreamType.h"
#include "tools/xpeg-probe/ProbeCommandLine.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

std::vector<std::string> CommandLineOf(const ProbeOptions& options)
{
    std::vector<std::string> args = {options.file};
    if (options.frame >= 0) {
        args.insert(args.end(), {"--frame", std::to_string(options.frame)});
        args.insert(args.end(), {"--out", options.out});
    }
    if (options.walkOnly)
        args.push_back("--walk-only");
    if (options.quiet)
        args.push_back("--quiet");
    return args;
}

bool SameOptions(const ProbeOptions& a, const ProbeOptions& b)
{
    return a.file == b.file && a.streamType == b.streamType && a.frame == b.frame && a.out == b.out &&
           a.quiet == b.quiet && a.walkOnly == b.walkOnly;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<std::string> args = ArgumentsOf(data, size);
    ProbeOptions options;
    std::string error;
    if (!ParseProbeCommandLine(args, options, error)) {
        if (error.empty())
            __builtin_trap();
        return 0;
    }
    if (options.file.empty() || options.streamType < 0 || options.streamType != XPegVideoFile::StreamTypeOfPath(options.file) ||
        (options.frame >= 0) != !options.out.empty() || (options.walkOnly && options.frame >= 0))
        __builtin_trap();

    ProbeOptions again;
    std::string againError;
    if (!ParseProbeCommandLine(CommandLineOf(options), again, againError) || !SameOptions(options, again))
        __builtin_trap();
    return 0;
}
