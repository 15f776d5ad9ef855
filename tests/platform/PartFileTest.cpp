#include "platform/PartFile.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <sys/stat.h>

namespace {

using Move = PartFile::MoveResult (*)(const std::string&, const std::string&, std::string&);

} // namespace

// Both ways of naming a file without replacing: a taken name changes nothing, a free one
// takes the file (its old name goes), and a failure says why.
TEST(PartFileTest, MovesWithoutReplacingEitherWay)
{
    const std::pair<const char*, Move> moves[] = {
        {"renameat2", &PartFile::MoveNoReplace},
        {"link and unlink", &PartFile::MoveNoReplaceByLink},
    };
    for (const auto& [name, move] : moves) {
        SCOPED_TRACE(name);
        CTempDir dir;
        const std::string from = dir.Write("new.part", "new");
        const std::string taken = dir.Write("taken.avi", "earlier");
        std::string error;
        EXPECT_EQ(move(from, taken, error), PartFile::MoveResult::NameTaken);
        EXPECT_EQ(ReadWholeFile(taken), "earlier");
        EXPECT_EQ(ReadWholeFile(from), "new");

        const std::string free = dir.File("free.avi");
        EXPECT_EQ(move(from, free, error), PartFile::MoveResult::Moved) << error;
        EXPECT_EQ(ReadWholeFile(free), "new");
        EXPECT_FALSE(std::filesystem::exists(from));

        const std::string other = dir.File("other.avi");
        EXPECT_EQ(move(from, other, error), PartFile::MoveResult::Failed);
        EXPECT_EQ(error, other + ": No such file or directory");
        EXPECT_FALSE(std::filesystem::exists(other));
    }
}

// Every call creates a new, empty file of its own beside the name, with the permissions a
// file created there normally gets (not the owner-only ones of mkstemp).
TEST(PartFileTest, CreateUniqueGivesEachCallANewFileOfItsOwn)
{
    CTempDir dir;
    const std::string finalPath = dir.File("out.avi");
    std::set<std::string> paths;
    const mode_t savedMask = ::umask(027);
    for (int i = 0; i < 20; ++i) {
        std::string path;
        ASSERT_EQ(PartFile::CreateUnique(finalPath, path), 0);
        EXPECT_EQ(path.rfind(finalPath + ".", 0), 0u) << path;
        EXPECT_TRUE(path.ends_with(".part")) << path;
        EXPECT_EQ(path.size(), finalPath.size() + std::string(".XXXXXX.part").size()) << path;
        EXPECT_EQ(std::filesystem::file_size(path), 0u) << path;
        struct stat status {};
        ASSERT_EQ(::stat(path.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0640u) << path;
        paths.insert(path);
    }
    ::umask(savedMask);
    EXPECT_EQ(paths.size(), 20u);

    std::string path = "unchanged";
    EXPECT_EQ(PartFile::CreateUnique(dir.File("missing/out.avi"), path), ENOENT);
    EXPECT_EQ(path, "unchanged");
}
