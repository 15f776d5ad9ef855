// Reads arbitrary bytes as a user's crontab. Adding the runner's line leaves exactly one
// marked line and every other line as it was; removing it leaves no marked line, and
// removing twice changes nothing more.
#include "app/core/RunnerCronLine.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

int MarkedLines(const std::string& table)
{
    int marked = 0;
    size_t start = 0;
    while (start <= table.size()) {
        const size_t end = table.find('\n', start);
        const std::string line = table.substr(start, end == std::string::npos ? std::string::npos : end - start);
        marked += CRunnerCronLine::IsMarked(line) ? 1 : 0;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return marked;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 64 * 1024)
        return 0;
    const std::string table(reinterpret_cast<const char*>(data), size);
    std::string line;
    std::string error;
    if (!CRunnerCronLine::Make("/opt/clip harvest/bin/clipharvest", line, error))
        __builtin_trap();
    const std::string with = CRunnerCronLine::With(table, line);
    const std::string without = CRunnerCronLine::Without(table);
    if (MarkedLines(with) != 1 || MarkedLines(without) != 0 || CRunnerCronLine::Without(without) != without)
        __builtin_trap();
    // The other lines are kept: taking the line out again gives the table without its marked
    // lines, up to the newline added to end a last line that had none.
    const std::string back = CRunnerCronLine::Without(with);
    if (back != without && back != without + "\n")
        __builtin_trap();
    return 0;
}
