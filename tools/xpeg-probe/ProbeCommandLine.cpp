/*
 * Parses the xpeg-probe command line. It takes one file, an optional --frame and --out pair or
 * --walk-only, and --quiet. Arguments may come in any order. The checks after the loop reject
 * incomplete or conflicting combinations and set streamType from the file's extension.
 */
#include "tools/xpeg-probe/ProbeCommandLine.h"

#include "export/StreamType.h"

#include <charconv>

namespace {

bool ParseFrameNumber(const std::string& text, long long& value)
{
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // Requires the whole text to be a number of 0 or more; an empty text fails through ec, and
    // "-3" fails the sign check.
    return ec == std::errc() && ptr == end && value >= 0;
}

} // namespace

bool ParseProbeCommandLine(const std::vector<std::string>& args, ProbeOptions& options, std::string& error)
{
    options = ProbeOptions();
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        // Both options take the next argument as their value even when it starts with "--".
        if (arg == "--frame" || arg == "--out") {
            if (!hasValue) {
                error = arg + " needs a value";
                return false;
            }
            const std::string& value = args[++i];
            if (arg == "--out") {
                options.out = value;
            } else if (!ParseFrameNumber(value, options.frame)) {
                error = "--frame wants a picture number from 0 on, not '" + value + "'";
                return false;
            }
        } else if (arg == "--quiet") {
            options.quiet = true;
        } else if (arg == "--walk-only") {
            options.walkOnly = true;
        } else if (arg.starts_with("--")) {
            error = "unknown option " + arg;
            return false;
        } else if (options.file.empty()) {
            options.file = arg;
        } else {
            error = "only one file is probed at a time";
            return false;
        }
    }
    if (options.file.empty()) {
        error = "no file given";
        return false;
    }
    // A frame of 0 or more means --frame was given, so the two options must both be present or
    // both absent; for example, "--frame 3" without --out fails.
    if ((options.frame >= 0) != !options.out.empty()) {
        error = "--frame and --out go together";
        return false;
    }
    // A walk without decoding produces no picture, so --walk-only and --frame exclude each other.
    if (options.walkOnly && options.frame >= 0) {
        error = "--walk-only decodes no pictures to write";
        return false;
    }
    options.streamType = XPegVideoFile::StreamTypeOfPath(options.file);
    if (options.streamType < 0) {
        error = options.file + ": the type follows from the extension, which must be .avi, .mpg or .mp4";
        return false;
    }
    return true;
}
