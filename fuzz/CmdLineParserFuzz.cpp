// Feeds arbitrary bytes to the program's switch parser as arguments separated by NUL bytes,
// in both name modes. Every switch must have a name, case-insensitive names must be lower
// case, every value must be a piece of one argument, and every switch must be found again
// by its name.
#include "fuzz/FuzzArguments.h"
#include "app/core/CmdLineParser.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

bool IsPieceOfAnArgument(const std::string& value, const std::vector<std::string>& args)
{
    for (const std::string& arg : args) {
        if (arg.find(value) != std::string::npos)
            return true;
    }
    return false;
}

void Check(const std::vector<std::string>& args, CCmdLineParser::Names names)
{
    const CCmdLineParser parser(args, names);
    for (const auto& [name, value] : parser.Keys()) {
        if (name.empty() || !IsPieceOfAnArgument(value, args))
            __builtin_trap();
        if (names == CCmdLineParser::Names::CaseInsensitive && name.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") !=
                                                                     std::string::npos)
            __builtin_trap();
        const std::string* found = parser.GetKey(name);
        if (!found || *found != value)
            __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    const std::vector<std::string> args = ArgumentsOf(data, size);
    Check(args, CCmdLineParser::Names::CaseSensitive);
    Check(args, CCmdLineParser::Names::CaseInsensitive);
    return 0;
}
