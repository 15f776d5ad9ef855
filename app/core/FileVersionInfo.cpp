/*
 * Builds this program's VersionInfo from build-time macros and expands %-token patterns against
 * it. Format walks the pattern once and hands the character after each '%' to AppendToken, which
 * writes that token's replacement or returns false, so Format copies the two characters unchanged.
 */
#include "app/core/FileVersionInfo.h"

#include "app/core/ProductVersion.h"

namespace {
// A version part that the project version leaves out comes through as nothing: "( + 0)".
constexpr int kVersionParts[4] = {(CLIPHARVEST_VERSION_MAJOR + 0), (CLIPHARVEST_VERSION_MINOR + 0),
                                  (CLIPHARVEST_VERSION_PATCH + 0), (CLIPHARVEST_VERSION_TWEAK + 0)};

#ifndef CLIPHARVEST_VERSION_COMMENTS
// A missing optional string defaults to empty, so its %C, %P or %S token then adds nothing, not
// even the space.
#define CLIPHARVEST_VERSION_COMMENTS ""
#endif
#ifndef CLIPHARVEST_PRIVATE_BUILD
#define CLIPHARVEST_PRIVATE_BUILD ""
#endif
#ifndef CLIPHARVEST_SPECIAL_BUILD
#define CLIPHARVEST_SPECIAL_BUILD ""
#endif

// The space comes only with the text: with comment "beta", "v%M%C" gives "v1 beta", and with no
// comment it gives "v1".
void AppendOptional(const std::string& text, std::string& out)
{
    if (!text.empty()) {
        out += ' ';
        out += text;
    }
}
} // namespace

CFileVersionInfo::CFileVersionInfo() : m_info(BuildInfo()) {}

VersionInfo CFileVersionInfo::BuildInfo()
{
    VersionInfo info;
    // The file and product versions both take their four parts from the one project version.
    for (int i = 0; i < 4; ++i)
        info.file[i] = info.product[i] = kVersionParts[i];
    info.comments = CLIPHARVEST_VERSION_COMMENTS;
    info.privateBuild = CLIPHARVEST_PRIVATE_BUILD;
    info.specialBuild = CLIPHARVEST_SPECIAL_BUILD;
    info.debug = std::string_view(CLIPHARVEST_BUILD_TYPE) == "Debug";
    info.preRelease = info.file[0] == 0;
    return info;
}

const char* CFileVersionInfo::BuildKind() const
{
    if (m_info.debug)
        return "Debug";
    return m_info.preRelease ? "PreRelease" : "Release";
}

bool CFileVersionInfo::AppendToken(char code, std::string& out) const
{
    static constexpr std::string_view kFileCodes = "MNBQ";
    static constexpr std::string_view kProductCodes = "mnbq";
    // A letter's position in the code string is its array index: 'B' is at index 2 of "MNBQ", so
    // %B appends file[2].
    if (const size_t part = kFileCodes.find(code); part != std::string_view::npos)
        out += std::to_string(m_info.file[part]);
    else if (const size_t part = kProductCodes.find(code); part != std::string_view::npos)
        out += std::to_string(m_info.product[part]);
    else if (code == 'C')
        AppendOptional(m_info.comments, out);
    else if (code == 'P')
        AppendOptional(m_info.privateBuild, out);
    else if (code == 'S')
        AppendOptional(m_info.specialBuild, out);
    else if (code == 'T')
        out += BuildKind();
    else
        return false;
    return true;
}

std::string CFileVersionInfo::Format(std::string_view pattern) const
{
    std::string out;
    out.reserve(pattern.size() + 16);
    for (size_t i = 0; i < pattern.size(); ++i) {
        // A '%' that is the last character has no code after it and is copied as a plain
        // character.
        if (pattern[i] != '%' || i + 1 == pattern.size()) {
            out += pattern[i];
            continue;
        }
        // The pre-increment steps past the code so the loop does not copy it again; an unknown
        // "%x" is written back as "%x".
        const char code = pattern[++i];
        if (!AppendToken(code, out)) {
            out += '%';
            out += code;
        }
    }
    return out;
}
