/*
 * Checks CFileVersionInfo::Format, which copies a pattern and replaces tokens with fields of a
 * VersionInfo, and what a default-constructed CFileVersionInfo reads from the build. Uppercase M,
 * N, B and Q give the four file-version parts and lowercase ones the product parts; C, P and S
 * give texts with a leading space only when not empty; T gives Debug, PreRelease or Release in
 * that priority. Any other character after a percent sign, and a lone trailing percent sign, is
 * copied unchanged.
 */
#include "app/core/FileVersionInfo.h"

#include "app/core/ProductVersion.h"

#include <gtest/gtest.h>

namespace {

// File and product parts all differ, so a token reading the wrong array shows in the result.
VersionInfo Sample()
{
    VersionInfo info;
    info.file = {2, 7, 113, 9};
    info.product = {3, 0, 41, 1};
    info.comments = "Versión de campo";
    return info;
}

// Starts from Sample and applies one change, so each case differs from the base only in the fields
// it sets.
VersionInfo With(void (*change)(VersionInfo&))
{
    VersionInfo info = Sample();
    change(info);
    return info;
}

} // namespace

TEST(FileVersionInfoTest, FormatReplacesEveryTokenAndCopiesTheRest)
{
    struct Case {
        const char* name;
        VersionInfo info;
        const char* pattern;
        const char* expected;
    };
    const Case cases[] = {
        {"file parts", Sample(), "%M.%N.%B.%Q", "2.7.113.9"},
        {"product parts", Sample(), "%m.%n.%b.%q", "3.0.41.1"},
        {"comment with its space", Sample(), "v%C.", "v Versión de campo."},
        {"empty comment leaves nothing", With([](VersionInfo& i) { i.comments.clear(); }), "v%C.", "v."},
        {"private and special builds", With([](VersionInfo& i) {
             i.privateBuild = "lab";
             i.specialBuild = "sede";
         }),
         "%P|%S", " lab| sede"},
        {"empty builds", Sample(), "[%P%S]", "[]"},
        {"release", Sample(), "%T", "Release"},
        {"pre-release", With([](VersionInfo& i) { i.preRelease = true; }), "%T", "PreRelease"},
        {"debug wins over pre-release", With([](VersionInfo& i) {
             i.debug = true;
             i.preRelease = true;
         }),
         "(%T)", "(Debug)"},
        {"unknown token and percent pair copied", Sample(), "%x %% %d", "%x %% %d"},
        {"final lone percent copied", Sample(), "%M%", "2%"},
        {"only a percent", Sample(), "%", "%"},
        {"empty pattern", Sample(), "", ""},
        {"negative part", With([](VersionInfo& i) { i.file[3] = -1; }), "%Q", "-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CFileVersionInfo(c.info).Format(c.pattern), c.expected);
    }
}

TEST(FileVersionInfoTest, OwnVersionComesFromTheBuild)
{
    const CFileVersionInfo own;
    // Only the first three parts are compared, as a prefix of the build's version text.
    EXPECT_TRUE(std::string_view(CLIPHARVEST_VERSION_TEXT).starts_with(own.Format("%M.%N.%B")))
        << own.Format("%M.%N.%B") << " vs " << CLIPHARVEST_VERSION_TEXT;
    EXPECT_EQ(own.Info().product, own.Info().file);
    EXPECT_EQ(own.IsDebug(), std::string(CLIPHARVEST_BUILD_TYPE) == "Debug");
    // A major version of 0 marks a pre-release.
    EXPECT_EQ(own.Info().preRelease, CLIPHARVEST_VERSION_MAJOR == 0);
}
