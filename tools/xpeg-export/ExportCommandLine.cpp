/*
 * Parses the xpeg-export command line into ExportOptions. ParseExportCommandLine resets the
 * options and walks the arguments once. Options that take a value go to ApplyValue, other words
 * starting with "--" go to ApplyFlag, and every other word is added to the inputs. CheckInputs
 * then checks the finished options. The first failure stops the parse and leaves its message in
 * `error`. ParseStartTime is also used on its own and reads only a fixed-width "YYYY-MM-DD
 * HH:MM:SS" text.
 */
#include "tools/xpeg-export/ExportCommandLine.h"

#include "export/StreamType.h"

#include <charconv>

namespace {

constexpr int kMinSide = 16;
constexpr int kMaxSide = 4096;

// Accepts only a text that is entirely a decimal number, because from_chars must consume every
// character: "12a" and "" fail, and a value out of int range fails through ec. A leading minus is
// accepted here, so callers check the sign themselves.
bool ParseNumber(std::string_view text, int& value)
{
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return !text.empty() && ec == std::errc() && ptr == end;
}

// "WxH" with even sides the encoder takes.
bool ParseSize(const std::string& text, int& width, int& height)
{
    // Splits at the first 'x': "640x480" gives 640 and 480, while "640x480x2" fails because
    // "480x2" is not a whole number. Each side must then be even and from 16 to 4096, so "15x16"
    // and "4098x16" both fail.
    const size_t x = text.find('x');
    if (x == std::string::npos || !ParseNumber(std::string_view(text).substr(0, x), width) ||
        !ParseNumber(std::string_view(text).substr(x + 1), height))
        return false;
    auto fits = [](int side) { return side >= kMinSide && side <= kMaxSide && side % 2 == 0; };
    return fits(width) && fits(height);
}

// Options followed by a value.
bool TakesValue(const std::string& option)
{
    return option == "--out" || option == "--size" || option == "--camera" || option == "--center" ||
           option == "--start";
}

// An option name that none of these branches matches falls through and returns true with nothing
// changed; the only caller passes names that TakesValue accepted.
bool ApplyValue(const std::string& option, const std::string& value, ExportOptions& options, std::string& error)
{
    if (option == "--out") {
        options.out = value;
    } else if (option == "--size") {
        if (!ParseSize(value, options.width, options.height)) {
            error = "--size wants WIDTHxHEIGHT, even sides from 16 to 4096, not '" + value + "'";
            return false;
        }
    } else if (option == "--camera") {
        options.stampCamera = true;
        options.camera = value;
    } else if (option == "--center") {
        options.stampCenter = true;
        options.center = value;
    } else if (option == "--start") {
        if (!ParseStartTime(value, options.start)) {
            error = "--start wants \"YYYY-MM-DD HH:MM:SS\", not '" + value + "'";
            return false;
        }
        // Set only after a successful parse, so a bad --start never marks the time as given.
        options.startGiven = true;
    }
    return true;
}

// --keep-sources and --delete-sources write the same field, so the later one on the line wins; any
// other name returns false and becomes "unknown option".
bool ApplyFlag(const std::string& option, ExportOptions& options)
{
    if (option == "--date")
        options.stampDate = true;
    else if (option == "--time")
        options.stampTime = true;
    else if (option == "--keep-sources")
        options.deleteSources = false;
    else if (option == "--delete-sources")
        options.deleteSources = true;
    else
        return false;
    return true;
}

bool CheckInputs(const ExportOptions& options, std::string& error)
{
    if (options.out.empty()) {
        error = "--out names the AVI to write";
        return false;
    }
    if (options.inputs.empty()) {
        error = "no input files";
        return false;
    }
    for (const std::string& input : options.inputs) {
        // The stream type comes from the extension alone, and a negative result rejects the input.
        if (XPegVideoFile::StreamTypeOfPath(input) < 0) {
            error = input + ": the type follows from the extension, which must be .avi, .mpg or .mp4";
            return false;
        }
    }
    return true;
}

} // namespace

bool ParseStartTime(const std::string& text, COleDateTime& time)
{
    // Fixed places: "YYYY-MM-DD HH:MM:SS".
    int fields[6] = {};
    // Field positions for the fixed layout: the four-digit year at 0, then two-digit fields at 5,
    // 8, 11, 14 and 17; the separator follows each field directly.
    const size_t starts[6] = {0, 5, 8, 11, 14, 17};
    const size_t lengths[6] = {4, 2, 2, 2, 2, 2};
    const char separators[5] = {'-', '-', ' ', ':', ':'};
    time = COleDateTime::Invalid();
    if (text.size() != 19)
        return false;
    for (size_t i = 0; i < 6; ++i) {
        // The sixth field has no separator after it, because it ends at index 19, the length
        // already checked.
        if (i < 5 && text[starts[i] + lengths[i]] != separators[i])
            return false;
        // The check for fields[i] < 0 rejects a minus sign, which ParseNumber lets through, as in
        // "-1" in a two-character field.
        if (!ParseNumber(std::string_view(text).substr(starts[i], lengths[i]), fields[i]) || fields[i] < 0)
            return false;
    }
    // Whether the fields form a real date and time, such as month 13 or hour 25, is left to
    // COleDateTime; IsValid gives the result.
    time = COleDateTime(fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]);
    return time.IsValid();
}

bool ParseExportCommandLine(const std::vector<std::string>& args, ExportOptions& options, std::string& error)
{
    // Resetting first makes the struct defaults (352x288, no stamps, sources kept) hold for
    // anything not given, and keeps values from an earlier call out.
    options = ExportOptions();
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (TakesValue(arg)) {
            if (i + 1 >= args.size()) {
                error = arg + " needs a value";
                return false;
            }
            // The ++i consumes the value, so "--out --date" takes "--date" as the output name
            // rather than as a flag.
            if (!ApplyValue(arg, args[++i], options, error))
                return false;
        } else if (arg.starts_with("--")) {
            if (!ApplyFlag(arg, options)) {
                error = "unknown option " + arg;
                return false;
            }
        } else {
            options.inputs.push_back(arg);
        }
    }
    return CheckInputs(options, error);
}
