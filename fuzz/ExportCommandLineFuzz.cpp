// Feeds arbitrary bytes to xpeg-export's command line parser as arguments separated by NUL
// bytes. What it accepts must obey the usage rules, and writing the options back as a
// command line must give the same options.
#include "fuzz/FuzzArguments.h"
#include "export/StreamType.h"
#include "tools/xpeg-export/ExportCommandLine.h"

#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Writes the start time as year, month, day, hour, minute and second, zero-padded to four and two
// digits, which is the form the round trip below hands back to the parser under "--start".
std::string StartText(const COleDateTime& time)
{
    const CivilDateTime c = time.GetCivil();
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", c.year, c.month, c.day, c.hour, c.minute,
                  c.second);
    return text;
}

std::vector<std::string> CommandLineOf(const ExportOptions& options)
{
    // The size goes back as one "WxH" argument, so a width of 320 and a height of 240 give
    // "320x240".
    std::vector<std::string> args = {"--out", options.out, "--size",
                                     std::to_string(options.width) + "x" + std::to_string(options.height)};
    if (options.stampCamera)
        args.insert(args.end(), {"--camera", options.camera});
    if (options.stampCenter)
        args.insert(args.end(), {"--center", options.center});
    if (options.stampDate)
        args.push_back("--date");
    if (options.stampTime)
        args.push_back("--time");
    if (options.startGiven)
        args.insert(args.end(), {"--start", StartText(options.start)});
    // One of the two source switches is always written, so the parsed choice comes back whatever
    // the parser's default is.
    args.push_back(options.deleteSources ? "--delete-sources" : "--keep-sources");
    // Inputs go last, behind every switch.
    args.insert(args.end(), options.inputs.begin(), options.inputs.end());
    return args;
}

bool SameOptions(const ExportOptions& a, const ExportOptions& b)
{
    // The start is compared only when it was given, since an absent start's value never reaches
    // the rebuilt command line.
    return a.out == b.out && a.width == b.width && a.height == b.height && a.stampCamera == b.stampCamera &&
           a.camera == b.camera && a.stampCenter == b.stampCenter && a.center == b.center &&
           a.stampDate == b.stampDate && a.stampTime == b.stampTime && a.startGiven == b.startGiven &&
           (!a.startGiven || a.start == b.start) && a.deleteSources == b.deleteSources && a.inputs == b.inputs;
}

bool Obeys(const ExportOptions& options)
{
    // A size must be even and at least 16 each way, so 16x16 passes while 17x16 and 14x16 are
    // refused.
    if (options.out.empty() || options.inputs.empty() || options.width < 16 || options.height < 16 ||
        options.width % 2 != 0 || options.height % 2 != 0 || (options.startGiven && !options.start.IsValid()))
        return false;
    for (const std::string& input : options.inputs) {
        // An input starting with "--" would be read as a switch when the options are written back
        // and parsed again.
        if (XPegVideoFile::StreamTypeOfPath(input) < 0 || input.starts_with("--"))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<std::string> args = ArgumentsOf(data, size);
    ExportOptions options;
    std::string error;
    if (!ParseExportCommandLine(args, options, error)) {
        // A refused command line must say why.
        if (error.empty())
            __builtin_trap();
        return 0;
    }
    if (!Obeys(options))
        __builtin_trap();
    ExportOptions again;
    std::string againError;
    // Writing the accepted options back and parsing them again must succeed and give equal
    // options.
    if (!ParseExportCommandLine(CommandLineOf(options), again, againError) || !SameOptions(options, again))
        __builtin_trap();
    return 0;
}
