/*
 * Parses the kivora-snap command line into SnapOptions. The first word picks the command; after
 * that, a word not starting with "--" is taken as decode's FILE, and each "--name" takes the next
 * word as its value through TakeOption. TakeOption accepts only the options of the current
 * command, so register and unregister accept none. After the scan, fetch and decode are checked
 * for required and conflicting options. SnapUsage returns the help text that matches these rules.
 */
#include "tools/kivora-snap/SnapCommandLine.h"

#include <charconv>
#include <limits>

namespace {

// The whole text must be a number in [low, high]; from_chars refuses a leading sign or space, a
// trailing character (such as "80x") and an overflow of Number (such as "65536" as uint16_t). On
// failure, value is left as it was.
template <typename Number>
bool ParseNumber(const std::string& text, Number low, Number high, Number& value)
{
    const char* end = text.data() + text.size();
    Number parsed{};
    const auto [ptr, ec] = std::from_chars(text.data(), end, parsed);
    if (ec != std::errc() || ptr != end || parsed < low || parsed > high)
        return false;
    value = parsed;
    return true;
}

// The match is exact and case-sensitive; on failure, kind is left unchanged.
bool ParseKind(const std::string& text, SnapOptions::RawKind& kind)
{
    if (text == "jpeg")
        kind = SnapOptions::RawKind::Jpeg;
    else if (text == "mpeg2")
        kind = SnapOptions::RawKind::Mpeg2;
    else if (text == "mpeg4")
        kind = SnapOptions::RawKind::Mpeg4;
    else
        return false;
    return true;
}

// One option with its value; false with `error` when the value is wrong or the option is
// not one of the command's.
bool TakeOption(const std::string& name, const std::string& value, SnapOptions& options, std::string& error)
{
    using Command = SnapOptions::Command;
    // For register and unregister, both flags are false, so every option ends in the "unknown
    // option" branch.
    const bool fetch = options.command == Command::Fetch;
    const bool decode = options.command == Command::Decode;
    bool ok = true;
    // A repeated option overwrites the earlier value. The period may be 0 and up to 86,400,000 ms
    // (a day), and the timeout up to 86,400 s. cameraGiven is the parse result, so a bad camera
    // number both fails and leaves it false.
    if (fetch && name == "--host")
        options.host = value;
    else if (fetch && name == "--port")
        ok = ParseNumber<uint16_t>(value, 1, 65535, options.port);
    else if (fetch && name == "--user")
        options.user = value;
    else if (fetch && name == "--password")
        options.password = value;
    else if (fetch && name == "--password-file")
        options.passwordFile = value;
    else if (fetch && name == "--camera")
        ok = options.cameraGiven = ParseNumber<uint32_t>(value, 0, 255, options.camera);
    else if (fetch && name == "--period")
        ok = ParseNumber<int32_t>(value, 0, 24 * 3600 * 1000, options.periodMs);
    else if (fetch && name == "--count")
        ok = ParseNumber<uint32_t>(value, 1, 1'000'000, options.count);
    else if (fetch && name == "--timeout")
        ok = ParseNumber<uint32_t>(value, 1, 24 * 3600, options.timeoutSeconds);
    else if (decode && name == "--as")
        ok = ParseKind(value, options.as);
    else if (decode && name == "--config")
        options.configFile = value;
    else if ((fetch || decode) && name == "--out")
        options.out = value;
    else {
        // This also covers an option that belongs to the other command, such as "--as" given to
        // fetch.
        error = "unknown option " + name;
        return false;
    }
    // For example, "--port 0" gives "bad value for --port: '0'".
    if (!ok)
        error = "bad value for " + name + ": '" + value + "'";
    return ok;
}

// Only the first problem found is reported; an empty password counts as not given, so it does not
// conflict with --password-file.
bool CheckFetch(const SnapOptions& options, std::string& error)
{
    if (options.host.empty())
        error = "fetch needs --host";
    else if (!options.cameraGiven)
        error = "fetch needs --camera";
    else if (options.out.empty())
        error = "fetch needs --out PREFIX";
    else if (!options.password.empty() && !options.passwordFile.empty())
        error = "--password and --password-file exclude each other";
    return error.empty();
}

// --config is refused unless "--as mpeg4" was given; the order of the checks decides which message
// appears first.
bool CheckDecode(const SnapOptions& options, std::string& error)
{
    if (options.file.empty())
        error = "decode needs a FILE";
    else if (options.out.empty())
        error = "decode needs --out PICTURE.png";
    else if (!options.configFile.empty() && options.as != SnapOptions::RawKind::Mpeg4)
        error = "--config goes with --as mpeg4";
    return error.empty();
}

} // namespace

// Options and error are reset first, so a reused object carries nothing over from an earlier call.
bool ParseSnapCommandLine(const std::vector<std::string>& args, SnapOptions& options, std::string& error)
{
    using Command = SnapOptions::Command;
    options = SnapOptions();
    error.clear();
    if (args.empty()) {
        error = "no command given";
        return false;
    }
    const std::string& command = args[0];
    if (command == "fetch")
        options.command = Command::Fetch;
    else if (command == "decode")
        options.command = Command::Decode;
    else if (command == "register")
        options.command = Command::Register;
    else if (command == "unregister")
        options.command = Command::Unregister;
    else {
        error = "unknown command '" + command + "'";
        return false;
    }
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Only decode takes a bare word, and only one; a second one, or any bare word for another
        // command, is refused.
        if (!arg.starts_with("--")) {
            if (options.command != Command::Decode || !options.file.empty()) {
                error = "unexpected argument '" + arg + "'";
                return false;
            }
            options.file = arg;
            continue;
        }
        // The value is taken as it stands even when it starts with "--", so "--host --port" sets
        // the host to "--port".
        if (i + 1 >= args.size()) {
            error = arg + " needs a value";
            return false;
        }
        // ++i makes the loop skip the value word it has just consumed.
        if (!TakeOption(arg, args[++i], options, error))
            return false;
    }
    // Register and unregister need no further checks, since any extra word was already refused
    // during the scan.
    switch (options.command) {
    case Command::Fetch:
        return CheckFetch(options, error);
    case Command::Decode:
        return CheckDecode(options, error);
    default:
        return true;
    }
}

// The exit statuses listed here describe the caller's use of the result; this parser only returns
// true or false.
const char* SnapUsage()
{
    return "Usage:\n"
           "  kivora-snap fetch --host H [--port P] [--user U] [--password W | --password-file F]\n"
           "                    --camera C [--period MS] [--count N] [--timeout S] --out PREFIX\n"
           "      fetches the camera's current picture from the recorder N times (default 1), one\n"
           "      every MS milliseconds (default 1000), writing PREFIX-0001.png, PREFIX-0002.png, ...\n"
           "      and printing a line per picture; gives up after S seconds (default 60)\n"
           "  kivora-snap decode FILE --out PICTURE.png [--as jpeg|mpeg2|mpeg4 [--config FILE]]\n"
           "      writes the picture of a .jpg file, or the first frame of a recorded .avi, .mpg or\n"
           "      .mp4 file; with --as, FILE is one raw frame of that kind (an MPEG-4 frame with the\n"
           "      decoder configuration of --config)\n"
           "  kivora-snap register | unregister\n"
           "      records (or forgets) the snapshot control library in the component registry\n"
           "Exit status: 0 done, 1 failed (the cause is printed), 2 bad command line.\n";
}
