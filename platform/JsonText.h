#pragma once

#include <string>
#include <string_view>

// A text as a JSON string literal, quotes included: '"' and '\' escaped, control
// characters as \u00XX, and every byte that is not part of well-formed UTF-8 replaced by
// U+FFFD, so that the result is always valid JSON whatever the text holds.
std::string JsonString(std::string_view text);
