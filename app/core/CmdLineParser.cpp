#include "app/core/CmdLineParser.h"

#include "platform/TextCase.h"

CCmdLineParser::CCmdLineParser(std::span<const std::string> args, Names names) : m_names(names)
{
    for (const std::string& arg : args)
        ParseArgument(arg);
}

CCmdLineParser::CCmdLineParser(int argc, const char* const* argv, Names names) : m_names(names)
{
    for (int i = 1; i < argc; ++i) {
        if (argv[i])
            ParseArgument(argv[i]);
    }
}

bool CCmdLineParser::HasKey(std::string_view name) const
{
    return GetKey(name) != nullptr;
}

const std::string* CCmdLineParser::GetKey(std::string_view name) const
{
    const auto it = m_keys.find(KeyOf(name));
    return it == m_keys.end() ? nullptr : &it->second;
}

std::string CCmdLineParser::KeyOf(std::string_view name) const
{
    return m_names == Names::CaseInsensitive ? LowerAscii(name) : std::string(name);
}

void CCmdLineParser::Add(std::string_view name, std::string_view value)
{
    if (name.empty())
        return;
    m_keys.try_emplace(KeyOf(name), value); // the first occurrence wins
}

void CCmdLineParser::ParseArgument(std::string_view arg)
{
    if (arg.starts_with("--"))
        ParseLongSwitch(arg.substr(2));
    else
        ParseShortSwitches(arg);
}

// "--name" or "--name=value"; the value is the rest of the argument.
void CCmdLineParser::ParseLongSwitch(std::string_view body)
{
    const size_t equals = body.find('=');
    if (equals == std::string_view::npos)
        Add(body, {});
    else
        Add(body.substr(0, equals), body.substr(equals + 1));
}

// The switch grammar of the program: a switch starts at "-" or "/"; its name ends at a
// space (no value) or at a colon followed by the value. A quoted value runs to the closing
// quote and the scan goes on after it; any other value runs to the end of the argument.
void CCmdLineParser::ParseShortSwitches(std::string_view arg)
{
    size_t pos = 0;
    while (pos < arg.size()) {
        const size_t lead = arg.find_first_of("-/", pos);
        if (lead == std::string_view::npos || lead + 1 >= arg.size())
            return;
        const size_t nameStart = lead + 1;
        const size_t end = arg.find_first_of(" :", nameStart);
        if (end == std::string_view::npos) {
            Add(arg.substr(nameStart), {});
            return;
        }
        const std::string_view name = arg.substr(nameStart, end - nameStart);
        if (arg[end] == ' ' || end + 1 == arg.size()) {
            Add(name, {});
            pos = end + 1;
            continue;
        }
        const size_t valueStart = end + 1;
        if (arg[valueStart] != '"') {
            Add(name, arg.substr(valueStart));
            return;
        }
        const size_t closing = arg.find('"', valueStart + 1);
        if (closing == std::string_view::npos) {
            Add(name, arg.substr(valueStart + 1)); // an unclosed quote: the rest is the value
            return;
        }
        Add(name, arg.substr(valueStart + 1, closing - valueStart - 1));
        pos = closing + 1;
    }
}
