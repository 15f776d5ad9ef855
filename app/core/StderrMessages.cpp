/*
 * Writes a message to standard error, with a lead that names its kind before every line.
 */
#include "app/core/StderrMessages.h"

#include <cstdio>

void CStderrMessages::Show(Kind kind, const std::string& text)
{
    const char* lead = kind == Kind::Error     ? "clipharvest: error: "
                       : kind == Kind::Warning ? "clipharvest: warning: "
                                               : "clipharvest: ";
    size_t start = 0;
    // The loop runs once past the last newline: "a\nb" gives two lines, "a\n" ends with a line
    // that holds only the lead, and "" gives one such line.
    while (start <= text.size()) {
        const size_t end = std::min(text.find('\n', start), text.size());
        std::fprintf(stderr, "%s%.*s\n", lead, static_cast<int>(end - start), text.c_str() + start);
        start = end + 1;
    }
}
