#include "platform/Sha256.h"

#include "tests/support/RunProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Bytes that are not periodic in any block size the digest or the file reader uses.
std::string Pattern(size_t size)
{
    std::string bytes(size, '\0');
    uint32_t state = 2463534242u;
    for (char& byte : bytes) {
        state ^= state << 13, state ^= state >> 17, state ^= state << 5;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

// What sha256sum prints for the file: its digest, before the two spaces and the name.
std::string Sha256sum(const std::string& path)
{
    const ProcessResult result = RunProcess("/usr/bin/sha256sum", {path});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return result.out.substr(0, result.out.find(' '));
}

} // namespace

// The file digest and the digest fed in uneven pieces agree with sha256sum at the sizes
// where the padding and the reader's blocks change: empty, one byte, the 55/56/64-byte
// padding limits, around the read block and across several blocks.
TEST(Sha256Test, AgreesWithSha256sumAtPaddingAndBlockLimits)
{
    const size_t block = CSha256::kFileBlockBytes;
    const size_t sizes[] = {0, 1, 55, 56, 63, 64, 65, block - 1, block, block + 1, 3 * block + 7};
    CTempDir dir;
    for (size_t size : sizes) {
        SCOPED_TRACE(size);
        const std::string bytes = Pattern(size);
        const std::string path = dir.Write("data" + std::to_string(size), bytes);
        const std::string expected = Sha256sum(path);
        ASSERT_EQ(expected.size(), 64u);

        std::string hex, error;
        uint64_t length = 0;
        ASSERT_TRUE(CSha256::FileDigest(path, hex, length, error)) << error;
        EXPECT_EQ(hex, expected);
        EXPECT_EQ(length, size);

        CSha256 pieces;
        for (size_t at = 0, step = 1; at < size; at += step, step = step * 3 + 1)
            pieces.Update(bytes.data() + at, std::min(step, size - at));
        EXPECT_EQ(pieces.Final(), expected);
        // Final starts a new message: the next one is digested on its own.
        pieces.Update(bytes.data(), bytes.size());
        EXPECT_EQ(pieces.Final(), expected);
    }
}

TEST(Sha256Test, FileDigestRefusesWhatCannotBeReadWhole)
{
    CTempDir dir;
    const std::string fifo = dir.File("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::pair<const char*, std::string> cases[] = {
        {"missing", dir.File("none")},
        {"a folder", dir.Path()},
        {"a named pipe without writer", fifo},
    };
    for (const auto& [name, path] : cases) {
        SCOPED_TRACE(name);
        std::string hex, error;
        uint64_t bytes = 0;
        EXPECT_FALSE(CSha256::FileDigest(path, hex, bytes, error));
        EXPECT_NE(error.find(path), std::string::npos) << error;
    }
}
