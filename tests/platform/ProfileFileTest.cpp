#include "platform/ProfileFile.h"

#include "tests/support/FileSizeLimit.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <iterator>

namespace {

const char kFixture[] =
    "orphan=not in a section\r\n"
    "[Interval]\r\n"
    "  From =  05/12/2026 10:00:00  \r\n"
    "; To=commented out\r\n"
    "To=05/12/2026 11:00:00\r\n"
    "to=second key of the same name\r\n"
    "[DESTINATION]\n"
    "StampDate=12abc\n"
    "StampTime=abc\n"
    "SplitFile=\n"
    "Negative=-5\n"
    "[interval]\n"
    "From=second section of the same name\n"
    "Extra=only in the second section\n"
    "[Empty]";

} // namespace

TEST(ProfileFileTest, ReadsValuesWithTheClassicRules)
{
    CProfileFile profile;
    profile.Parse(kFixture);
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    };
    const Case strings[] = {
        {"INTERVAL", "from", "05/12/2026 10:00:00"},   // names ignore case, values are trimmed
        {"Interval", "To", "05/12/2026 11:00:00"},     // comments are no keys; first key wins
        {"interval", "Extra", "fallback"},             // only the first section of a name counts
        {"", "orphan", "fallback"},                    // keys before any section are not seen
        {"Missing", "From", "fallback"},
        {"Empty", "Key", "fallback"},
        {"DESTINATION", "SplitFile", ""},              // present but empty is not missing
    };
    for (const Case& c : strings)
        EXPECT_EQ(profile.GetString(c.section, c.key, "fallback"), c.expected) << c.section << "/" << c.key;

    struct IntCase {
        const char* key;
        int32_t expected;
    };
    const IntCase numbers[] = {{"StampDate", 12}, {"StampTime", 0}, {"SplitFile", 7}, {"Negative", -5}, {"Missing", 7}};
    for (const IntCase& c : numbers)
        EXPECT_EQ(profile.GetInt("destination", c.key, 7), c.expected) << c.key;
}

TEST(ProfileFileTest, ValuesAreCutToTheBufferAtACharacterBoundary)
{
    CProfileFile profile;
    const std::string ascii(300, 'a');
    std::string accented(258, 'b');
    accented += "\xC3\xA9\xC3\xA9"; // "éé": the first one straddles byte 259
    profile.Parse("[S]\nascii=" + ascii + "\naccented=" + accented + "\n");
    EXPECT_EQ(profile.GetString("S", "ascii", ""), std::string(259, 'a'));
    EXPECT_EQ(profile.GetString("S", "accented", ""), std::string(258, 'b'));
    EXPECT_EQ(profile.GetString("S", "missing", ascii), std::string(259, 'a'));
}

TEST(ProfileFileTest, ListsSectionNamesOnceInFileOrderWithinTheBuffer)
{
    CProfileFile profile;
    profile.Parse("[CAMERA7]\n[Camera1]\n[camera7]\n[]\n[CAMERA2]\n");
    EXPECT_EQ(profile.SectionNames(), (std::vector<std::string>{"CAMERA7", "Camera1", "CAMERA2"}));

    // 100 names of 9 bytes take 10 bytes each in the listing; with the closing NUL only
    // 102 of them fit in 1,024 bytes.
    std::string many;
    for (int i = 0; i < 150; ++i)
        many += "[CAMERA" + std::to_string(100 + i) + "]\n";
    profile.Parse(many);
    const std::vector<std::string> names = profile.SectionNames();
    ASSERT_EQ(names.size(), 102u);
    EXPECT_EQ(names.back(), "CAMERA201");
}

TEST(ProfileFileTest, WritingKeepsTheRestOfTheFile)
{
    CProfileFile profile;
    profile.Parse("; task\n[A]\nx=1\n\n; about B\n[B]\ny=2\n");
    profile.WriteString("a", "X", "10");     // replaced in place, the key keeps its spelling from the call
    profile.WriteString("A", "z", "3");      // added after the last key of A, before the blank line
    profile.WriteString("C", "w", "line\r\n[EVIL]\nk=v"); // a new section; breaks cannot start lines
    EXPECT_EQ(profile.Text(), "; task\n[A]\nX=10\nz=3\n\n; about B\n[B]\ny=2\n[C]\nw=line  [EVIL] k=v\n");
    EXPECT_EQ(profile.SectionNames(), (std::vector<std::string>{"A", "B", "C"}));
}

TEST(ProfileFileTest, SavesWholeOrNotAtAll)
{
    CTempDir dir;
    const std::string path = dir.Write("task.ini", "[OLD]\nkey=kept\n");
    CProfileFile profile;
    std::string error;
    ASSERT_TRUE(profile.Load(path, error)) << error;
    profile.WriteString("NEW", "key", std::string(4096, 'v'));
    {
        // A full disk: the new text cannot be written, the old file stays as it was.
        CFileSizeLimit limit(1024);
        EXPECT_FALSE(profile.Save(path, error));
        EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
    }
    EXPECT_EQ(ReadWholeFile(path), "[OLD]\nkey=kept\n");
    ASSERT_TRUE(profile.Save(path, error)) << error;
    CProfileFile back;
    ASSERT_TRUE(back.Load(path, error)) << error;
    EXPECT_EQ(back.GetString("new", "KEY", ""), std::string(259, 'v'));
    EXPECT_EQ(back.GetString("old", "key", ""), "kept");
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "task files hold recorder passwords";

    EXPECT_FALSE(profile.Save(dir.File("missing/task.ini"), error));
    EXPECT_FALSE(back.Load(dir.File("missing.ini"), error));
    EXPECT_NE(error.find("missing.ini"), std::string::npos) << error;
    // No temporary file is left behind by the failed saves.
    const auto entries = std::filesystem::directory_iterator(dir.Path());
    EXPECT_EQ(std::distance(std::filesystem::begin(entries), std::filesystem::end(entries)), 1);
}
