/*
 * Checks the fixed-size block CDownloaderRequest encodes and decodes: little-endian 32-bit flags
 * at offset 0 (wizard) and 4 (file), three 260-byte NUL-terminated texts at 8 (task file), 268
 * (camera file) and 528 (center), and a little-endian 32-bit answer at 788. Encode refuses any
 * text that does not fit instead of cutting it, Decode refuses blocks whose flags or terminators
 * break this layout, and File makes a relative task file absolute.
 */
#include "app/core/DownloaderRequest.h"

#include "platform/ByteOrder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

using BlockBytes = std::array<uint8_t, CDownloaderRequest::kBlockSize>;

// Reads the field as a C string, so it relies on a NUL inside the block, which Encode writes after
// each field's text.
std::string TextAt(const BlockBytes& block, size_t offset)
{
    return reinterpret_cast<const char*>(block.data() + offset);
}

} // namespace

TEST(DownloaderRequestTest, EncodesTheFixedLayoutAndDecodesItBack)
{
    // kMaxTextLength characters plus the terminator fill a 260-byte field exactly, as the check of
    // byte 268 + 259 shows.
    const std::string longest(CDownloaderRequest::kMaxTextLength, 'c');
    CDownloaderRequest wizard = CDownloaderRequest::Wizard(longest, "Centro Norte");
    wizard.SetAnswer(RequestAnswer::WrongOwner);
    BlockBytes block;
    // Filling with 0xAA first shows that Encode writes every byte checked below, including the
    // terminators and the empty task-file field.
    block.fill(0xAA);
    std::string error;
    ASSERT_TRUE(wizard.Encode(block, error)) << error;
    EXPECT_EQ(GetLe32(block.data() + 0), 1u);
    EXPECT_EQ(GetLe32(block.data() + 4), 0u);
    EXPECT_EQ(TextAt(block, 8), "");
    EXPECT_EQ(TextAt(block, 268), longest);
    EXPECT_EQ(block[268 + 259], 0);
    EXPECT_EQ(TextAt(block, 528), "Centro Norte");
    EXPECT_EQ(GetLe32(block.data() + 788), static_cast<uint32_t>(RequestAnswer::WrongOwner));

    const std::optional<CDownloaderRequest> decoded = CDownloaderRequest::Decode(block, error);
    ASSERT_TRUE(decoded) << error;
    EXPECT_TRUE(decoded->IsWizard());
    EXPECT_FALSE(decoded->IsFile());
    EXPECT_EQ(decoded->CameraFile(), longest);
    EXPECT_EQ(decoded->Center(), "Centro Norte");
    EXPECT_EQ(decoded->Answer(), RequestAnswer::WrongOwner);

    // An absolute path, so File keeps it as given.
    const CDownloaderRequest file = CDownloaderRequest::File("/srv/tareas/Descarga (1).ini");
    ASSERT_TRUE(file.Encode(block, error)) << error;
    EXPECT_EQ(GetLe32(block.data() + 0), 0u);
    EXPECT_EQ(GetLe32(block.data() + 4), 1u);
    EXPECT_EQ(TextAt(block, 8), "/srv/tareas/Descarga (1).ini");
    // Encoding the file request over the wizard's block clears the center field and sets the
    // answer back to Pending.
    EXPECT_EQ(TextAt(block, 528), ""); // nothing of the earlier request is left
    EXPECT_EQ(CDownloaderRequest::ReadAnswer(block), RequestAnswer::Pending);
}

TEST(DownloaderRequestTest, RefusesValuesThatDoNotFitInsteadOfCuttingThem)
{
    const std::string tooLong(CDownloaderRequest::kMaxTextLength + 1, 'x');
    const std::string withNul("a\0b", 3);
    const struct {
        const char* what;
        CDownloaderRequest request;
    } cases[] = {
        {"task file of 260 bytes", CDownloaderRequest::File("/" + tooLong.substr(1))},
        {"camera file of 260 bytes", CDownloaderRequest::Wizard(tooLong, "")},
        {"center of 260 bytes", CDownloaderRequest::Wizard("", tooLong)},
        {"center with a NUL byte", CDownloaderRequest::Wizard("", withNul)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BlockBytes block{};
        std::string error;
        EXPECT_FALSE(c.request.Encode(block, error));
        EXPECT_FALSE(error.empty());
    }
}

TEST(DownloaderRequestTest, DecodingRefusesBlocksThatBreakTheLayout)
{
    BlockBytes good{};
    std::string error;
    // Each case damages a copy of this valid block in one place only.
    ASSERT_TRUE(CDownloaderRequest::Wizard("/c.ini", "C").Encode(good, error));
    const struct {
        const char* what;
        size_t offset;
        size_t count;
        uint8_t value;
    } cases[] = {
        {"wizard flag 2", 0, 1, 2},
        {"file flag with a high byte", 5, 1, 1},
        {"task file without terminator", 8, 260, 'a'},
        {"camera file without terminator", 268, 260, 'a'},
        {"center without terminator", 528, 260, 'a'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BlockBytes block = good;
        std::memset(block.data() + c.offset, c.value, c.count);
        error.clear();
        EXPECT_FALSE(CDownloaderRequest::Decode(block, error));
        EXPECT_FALSE(error.empty());
    }
    // 259 bytes and the terminator in the last byte of the field is the longest text.
    BlockBytes longest = good;
    std::memset(longest.data() + 528, 'a', 259);
    longest[528 + 259] = 0;
    const std::optional<CDownloaderRequest> decoded = CDownloaderRequest::Decode(longest, error);
    ASSERT_TRUE(decoded) << error;
    EXPECT_EQ(decoded->Center(), std::string(259, 'a'));
}

TEST(DownloaderRequestTest, ARelativeTaskFileIsMadeAbsoluteAgainstTheCurrentFolder)
{
    const std::string cwd = std::filesystem::current_path().string();
    // A relative name is joined to the current folder with a slash when the request is made.
    EXPECT_EQ(CDownloaderRequest::File("tareas/t 1.ini").TaskFile(), cwd + "/tareas/t 1.ini");
    EXPECT_EQ(CDownloaderRequest::File("/abs/t.ini").TaskFile(), "/abs/t.ini");
}
