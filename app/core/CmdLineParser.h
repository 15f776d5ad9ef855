#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>

// The program's switches, taken from its arguments (never from the program path: Linux
// paths are full of "/"). Each argument is read on its own: "-name", "/name", "-name:value",
// "-name:\"quoted value\"", and also "--name" and "--name=value". A value ends with its
// argument, so paths with spaces, "-" or "/" stay whole; a quoted value loses its quotes.
// Several switches may share one argument when separated by spaces ("-a -b:x").
// The first occurrence of a name wins; empty names are ignored.
class CCmdLineParser {
public:
    enum class Names { CaseSensitive, CaseInsensitive };

    CCmdLineParser(std::span<const std::string> args, Names names);
    // argv[1..argc-1]; argv[0] (the program path) is left out.
    CCmdLineParser(int argc, const char* const* argv, Names names);

    bool HasKey(std::string_view name) const;
    // The switch's value ("" for a switch without one), or null when it is absent.
    const std::string* GetKey(std::string_view name) const;

    const std::map<std::string, std::string, std::less<>>& Keys() const { return m_keys; }

private:
    void ParseArgument(std::string_view arg);
    void ParseLongSwitch(std::string_view body);
    void ParseShortSwitches(std::string_view arg);
    void Add(std::string_view name, std::string_view value);
    std::string KeyOf(std::string_view name) const;

    Names m_names;
    std::map<std::string, std::string, std::less<>> m_keys;
};
