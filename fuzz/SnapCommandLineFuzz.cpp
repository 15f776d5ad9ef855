// Feeds arbitrary bytes to kivora-snap's command line parser as arguments separated by NUL
// bytes. What it accepts must obey the usage rules.
#include "fuzz/FuzzArguments.h"
#include "tools/kivora-snap/SnapCommandLine.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::string> args = ArgumentsOf(data, size);
    args.erase(args.begin()); // the first piece stands for the program name
    SnapOptions options;
    std::string error;
    const bool accepted = ParseSnapCommandLine(args, options, error);
    if (accepted != error.empty())
        std::abort();
    if (!accepted)
        return 0;
    using Command = SnapOptions::Command;
    if (options.command == Command::Fetch &&
        (options.host.empty() || options.out.empty() || options.camera > 255 || options.port == 0 || options.count == 0))
        std::abort();
    if (options.command == Command::Decode && (options.file.empty() || options.out.empty()))
        std::abort();
    return 0;
}
