/*
 * Checks CCmdLineParser, which turns argument strings into a map from switch name to value. Each
 * case in kParseCases gives arguments, a case mode and the exact map Keys() must return. The other
 * tests check that GetKey tells an absent switch (null) from one without a value (empty string),
 * and that the constructor taking a count and an array skips the program path.
 */
#include "app/core/CmdLineParser.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using Keys = std::map<std::string, std::string, std::less<>>;

// `what` names the case in SCOPED_TRACE, so a failure says which one broke.
struct ParseCase {
    const char* what;
    std::vector<std::string> args;
    CCmdLineParser::Names names;
    Keys expected;
};

constexpr auto kInsensitive = CCmdLineParser::Names::CaseInsensitive;
constexpr auto kSensitive = CCmdLineParser::Names::CaseSensitive;

// Traced example: "-center:\"A B\" -cameras:/c.ini" gives center "A B" and cameras "/c.ini", since
// the closing quote ends the value and the scan goes on; without quotes a value runs to the end of
// its argument. A leading "/" also starts a switch, so a bare absolute path becomes a switch named
// by the rest.
const ParseCase kParseCases[] = {
    {"quoted path with spaces loses its quotes", {"-file:\"/home/a b/t 1.ini\""}, kInsensitive,
     {{"file", "/home/a b/t 1.ini"}}},
    {"unquoted value runs to the end of its argument", {"-file:/home/a b/x-y/t.ini"}, kInsensitive,
     {{"file", "/home/a b/x-y/t.ini"}}},
    {"slash lead and upper-case name", {"/FILE:/tmp/A-B.ini"}, kInsensitive, {{"file", "/tmp/A-B.ini"}}},
    {"values keep their case", {"-Center:Main Street"}, kInsensitive, {{"center", "Main Street"}}},
    {"case-sensitive names stay as given", {"-File:x", "-file:y"}, kSensitive, {{"File", "x"}, {"file", "y"}}},
    {"first occurrence wins", {"-file:a", "-FILE:b", "--file=c"}, kInsensitive, {{"file", "a"}}},
    {"long switches", {"--headless", "--verify=Some Value=2"}, kInsensitive, {{"headless", ""}, {"verify", "Some Value=2"}}},
    {"several switches in one argument", {"-register -center:Main St"}, kInsensitive,
     {{"register", ""}, {"center", "Main St"}}},
    {"a quoted value lets the scan go on", {"-center:\"A B\" -cameras:/c.ini"}, kInsensitive,
     {{"center", "A B"}, {"cameras", "/c.ini"}}},
    {"an unclosed quote takes the rest", {"-file:\"/a b"}, kInsensitive, {{"file", "/a b"}}},
    {"colon as the last character gives no value", {"-file:"}, kInsensitive, {{"file", ""}}},
    {"a value may start with a hyphen", {"-file:-x", "-language:1033"}, kInsensitive,
     {{"file", "-x"}, {"language", "1033"}}},
    {"empty names are ignored", {"-", "--", "-:x", "--=y", "/", "- -"}, kInsensitive, {}},
    {"a word without lead is no switch", {"hello", ""}, kInsensitive, {}},
    {"a bare path becomes a stray switch", {"/home/u/t.ini"}, kInsensitive, {{"home/u/t.ini", ""}}},
};

} // namespace

TEST(CmdLineParserTest, ArgumentsGiveTheExpectedSwitches)
{
    for (const ParseCase& c : kParseCases) {
        SCOPED_TRACE(c.what);
        // The whole map is compared, so an extra switch fails a case as well as a missing one.
        EXPECT_EQ(CCmdLineParser(c.args, c.names).Keys(), c.expected);
    }
}

TEST(CmdLineParserTest, GetKeyTellsAbsentFromEmptyAndFollowsTheCaseMode)
{
    const std::vector<std::string> args = {"-Register", "-File:/tmp/T.ini"};
    const CCmdLineParser insensitive(args, kInsensitive);
    // ASSERT before each dereference: a null ends the test instead of crashing it.
    ASSERT_NE(insensitive.GetKey("FILE"), nullptr);
    EXPECT_EQ(*insensitive.GetKey("FILE"), "/tmp/T.ini");
    ASSERT_NE(insensitive.GetKey("register"), nullptr);
    // "-Register" has no colon, so GetKey gives a pointer to an empty string, while "center",
    // never given, gives nullptr.
    EXPECT_EQ(*insensitive.GetKey("register"), "");
    EXPECT_EQ(insensitive.GetKey("center"), nullptr);
    EXPECT_FALSE(insensitive.HasKey("center"));

    // In the case-sensitive mode a name matches only as it was written.
    const CCmdLineParser sensitive(args, kSensitive);
    EXPECT_TRUE(sensitive.HasKey("File"));
    EXPECT_FALSE(sensitive.HasKey("file"));
}

TEST(CmdLineParserTest, TheProgramPathIsNotParsed)
{
    // argv[0] starts with "/", so parsed as an argument it would become a stray switch; this
    // constructor leaves it out.
    const char* argv[] = {"/opt/clip-harvest/bin/clipharvest", "-file:/tmp/t.ini"};
    const CCmdLineParser parser(2, argv, kInsensitive);
    EXPECT_EQ(parser.Keys(), (Keys{{"file", "/tmp/t.ini"}}));
}
