/*
 * Builds the crontab line that starts the program's due-run pass every minute, and edits a
 * crontab's text around that line. Make checks the path and quotes it for the shell. IsMarked
 * recognises the program's line by the mark at its end. With and Without walk the table through
 * ForEachLine and copy every unmarked line with its own newline, so a table whose last line has no
 * newline keeps that form unless a line must be appended after it.
 */
#include "app/core/RunnerCronLine.h"

#include <cstring>

namespace {

// Calls `visit(line, terminator)` for each line of `table`: its text without the newline, and
// the newline itself ("" for a last line without one).
template <typename Visit>
void ForEachLine(const std::string& table, Visit visit)
{
    // An empty table visits nothing, and a table ending in a newline gives no empty last line,
    // because the loop stops once start reaches the size.
    size_t start = 0;
    while (start < table.size()) {
        const size_t end = table.find('\n', start);
        if (end == std::string::npos) {
            visit(table.substr(start), std::string());
            return;
        }
        visit(table.substr(start, end - start), std::string("\n"));
        start = end + 1;
    }
}

bool HasControlCharacter(const std::string& text)
{
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes below 0x20 and DEL count; bytes from 0x80 up, as in UTF-8 text, pass.
        if (byte < 0x20 || byte == 0x7f)
            return true;
    }
    return false;
}

// Single quotes keep every character as it is; a single quote itself closes the quotes,
// comes escaped and opens them again.
std::string ShellQuoted(const std::string& text)
{
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    // For /opt/it's the result is '/opt/it'\''s'.
    return quoted + "'";
}

} // namespace

bool CRunnerCronLine::Make(const std::string& program, std::string& line, std::string& error)
{
    if (program.empty() || program[0] != '/') {
        error = "the program's path \"" + program + "\" is not absolute";
        return false;
    }
    if (HasControlCharacter(program) || program.find('%') != std::string::npos) {
        error = "the program's path \"" + program +
                "\" cannot be written in a crontab (it holds \"%\" or a control character); install the program "
                "under another path";
        return false;
    }
    // For /usr/bin/clipharvest this gives "* * * * * '/usr/bin/clipharvest' --run-due #
    // clipharvest-run-due".
    line = "* * * * * " + ShellQuoted(program) + " --run-due " + kMark;
    return true;
}

bool CRunnerCronLine::IsMarked(const std::string& tableLine)
{
    // Trailing spaces, tabs and a carriage return are ignored, so a line saved with CRLF or edited
    // by hand still matches.
    size_t end = tableLine.find_last_not_of(" \t\r");
    if (end == std::string::npos)
        return false;
    ++end;
    const size_t markLength = std::strlen(kMark);
    // The mark needs at least one character before it, and that character must be a blank, so a
    // line that is only the mark, or one ending in "x# clipharvest-run-due", is not taken.
    if (end <= markLength || tableLine.compare(end - markLength, markLength, kMark) != 0)
        return false;
    const char before = tableLine[end - markLength - 1];
    return before == ' ' || before == '\t';
}

std::string CRunnerCronLine::With(const std::string& table, const std::string& line)
{
    std::string result;
    bool placed = false;
    ForEachLine(table, [&](const std::string& text, const std::string& newline) {
        if (!IsMarked(text)) {
            result += text + newline;
        } else if (!placed) {
            // The replacement always ends in a newline, even where the marked line was the last
            // one and had none.
            result += line + "\n";
            placed = true;
        }
    });
    if (!placed) {
        // A last line without a newline gets one first, so the appended line does not join it.
        if (!result.empty() && result.back() != '\n')
            result += '\n';
        result += line + "\n";
    }
    return result;
}

std::string CRunnerCronLine::Without(const std::string& table)
{
    std::string result;
    ForEachLine(table, [&](const std::string& text, const std::string& newline) {
        if (!IsMarked(text))
            result += text + newline;
    });
    return result;
}
