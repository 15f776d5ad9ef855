#pragma once

#include <sstream>
#include <string>
#include <vector>

// The blank-separated words of a text, as a shell would split a plain command line.
inline std::vector<std::string> Words(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}
