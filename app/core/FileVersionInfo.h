#pragma once

#include <array>
#include <string>
#include <string_view>

// The version of a program as its about box and tooltips show it: four-part file and
// product versions, optional comment and build strings, and what kind of build it is.
struct VersionInfo {
    std::array<int, 4> file{};    // major, minor, build, fourth part
    std::array<int, 4> product{}; // the same parts of the product version
    std::string comments;
    std::string privateBuild;
    std::string specialBuild;
    bool debug = false;
    bool preRelease = false;
};

class CFileVersionInfo {
public:
    // This program's own version, as the build configured it.
    CFileVersionInfo();
    explicit CFileVersionInfo(VersionInfo info) : m_info(std::move(info)) {}

    // This build's version: the project version for file and product, a debug build when
    // the build type is Debug, a pre-release while the major version is 0.
    static VersionInfo BuildInfo();

    const VersionInfo& Info() const { return m_info; }
    bool IsDebug() const { return m_info.debug; }

    // The pattern with its tokens replaced: %M %N %B %Q the file version's parts, %m %n %b %q
    // the product version's, %C %P %S a space and the comment, private or special build
    // string when it is not empty, %T "Debug", "PreRelease" or "Release". Any other "%"
    // and the character after it are copied unchanged, and so is a "%" that ends the pattern.
    std::string Format(std::string_view pattern) const;

private:
    // The replacement of token `code`, or false when `code` is not a token.
    bool AppendToken(char code, std::string& out) const;
    const char* BuildKind() const;

    VersionInfo m_info;
};
