/*
 * Packs a request into the fixed-layout block and reads it back, checking each field. The
 * factories set one flag and its texts. Encode checks every text before it writes the flags, the
 * texts and the current answer. Decode checks the flags and terminators in layout order and stops
 * at the first bad field. The answer field has its own read and write, so the receiver can reply
 * in place without encoding or decoding the rest.
 */
#include "app/core/DownloaderRequest.h"

#include "platform/ByteOrder.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace {

// Each field starts where the previous one ends: the flags at 0 and 4, then 260-byte texts at 8,
// 268 (8 + 260) and 528 (268 + 260), which puts the answer at 788 (528 + 260).
constexpr size_t kWizardFlagOffset = 0;
constexpr size_t kFileFlagOffset = 4;
constexpr size_t kTaskFileOffset = 8;
constexpr size_t kCameraFileOffset = 268;
constexpr size_t kCenterOffset = 528;

// At most 259 bytes are allowed so the 260-byte field keeps room for its terminator. An embedded
// NUL is refused because the reader would stop there. Only the first failing field writes `error`,
// since callers chain the checks with ||.
bool FitsField(const std::string& text, const char* field, std::string& error)
{
    if (text.size() > CDownloaderRequest::kMaxTextLength) {
        error = std::string(field) + " is longer than " + std::to_string(CDownloaderRequest::kMaxTextLength) +
                " bytes";
        return false;
    }
    if (text.find('\0') != std::string::npos) {
        error = std::string(field) + " holds a NUL byte";
        return false;
    }
    return true;
}

// The whole field is zeroed first, so no older bytes remain and a text that passed FitsField is
// always followed by at least one NUL.
void PutText(uint8_t* field, const std::string& text)
{
    std::memset(field, 0, CDownloaderRequest::kTextFieldSize);
    std::memcpy(field, text.data(), text.size());
}

bool GetText(const uint8_t* field, const char* name, std::string& text, std::string& error)
{
    // The scan stays within the field: one whose 260 bytes hold no NUL is refused rather than read
    // on into the next field.
    const uint8_t* end = std::find(field, field + CDownloaderRequest::kTextFieldSize, uint8_t{0});
    if (end == field + CDownloaderRequest::kTextFieldSize) {
        error = std::string(name) + " has no terminator";
        return false;
    }
    text.assign(reinterpret_cast<const char*>(field), static_cast<size_t>(end - field));
    return true;
}

// Reads a little-endian value and accepts only 0 or 1; a value such as 2 fails with "… is 2, not 0
// or 1" and leaves `flag` unchanged.
bool GetFlag(const uint8_t* p, const char* name, bool& flag, std::string& error)
{
    const uint32_t value = GetLe32(p);
    if (value > 1) {
        error = std::string(name) + " is " + std::to_string(value) + ", not 0 or 1";
        return false;
    }
    flag = value == 1;
    return true;
}

} // namespace

const char* RequestAnswerText(RequestAnswer answer)
{
    switch (answer) {
    case RequestAnswer::Accepted:
        return "accepted";
    case RequestAnswer::Malformed:
        return "the request is malformed";
    case RequestAnswer::RelativePath:
        return "the task file path is not absolute";
    case RequestAnswer::FileMissing:
        return "the task file cannot be found";
    case RequestAnswer::NotRegularFile:
        return "the task file is not a regular file";
    case RequestAnswer::WrongOwner:
        return "the task file belongs to another user";
    case RequestAnswer::WritableByOthers:
        return "the task file may be written by other users";
    case RequestAnswer::UnsafeFolder:
        return "a folder on the task file's path may be changed by other users";
    case RequestAnswer::Pending:
        return "no answer";
    }
    return "unknown answer";
}

CDownloaderRequest CDownloaderRequest::Wizard(std::string cameraFile, std::string center)
{
    CDownloaderRequest request;
    request.m_wizard = true;
    request.m_cameraFile = std::move(cameraFile);
    request.m_center = std::move(center);
    return request;
}

CDownloaderRequest CDownloaderRequest::File(const std::string& taskFile)
{
    CDownloaderRequest request;
    request.m_file = true;
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(taskFile, ec);
    // When the path cannot be made absolute, the given text is kept; an empty path stays empty
    // rather than becoming the current folder.
    request.m_taskFile = ec || taskFile.empty() ? taskFile : absolute.string();
    return request;
}

bool CDownloaderRequest::Encode(Block block, std::string& error) const
{
    if (!FitsField(m_taskFile, "the task file path", error) || !FitsField(m_cameraFile, "the camera file path", error) ||
        !FitsField(m_center, "the center name", error))
        return false;
    // All three texts are checked before the first write, so a refused request leaves the block as
    // it was.
    PutLe32(block.data() + kWizardFlagOffset, m_wizard ? 1 : 0);
    PutLe32(block.data() + kFileFlagOffset, m_file ? 1 : 0);
    PutText(block.data() + kTaskFileOffset, m_taskFile);
    PutText(block.data() + kCameraFileOffset, m_cameraFile);
    PutText(block.data() + kCenterOffset, m_center);
    WriteAnswer(block, m_answer);
    return true;
}

std::optional<CDownloaderRequest> CDownloaderRequest::Decode(ConstBlock block, std::string& error)
{
    CDownloaderRequest request;
    const uint8_t* p = block.data();
    // Only the form of the fields is checked here, so a block with both flags set, or neither,
    // still decodes.
    if (!GetFlag(p + kWizardFlagOffset, "the wizard flag", request.m_wizard, error) ||
        !GetFlag(p + kFileFlagOffset, "the file flag", request.m_file, error) ||
        !GetText(p + kTaskFileOffset, "the task file path", request.m_taskFile, error) ||
        !GetText(p + kCameraFileOffset, "the camera file path", request.m_cameraFile, error) ||
        !GetText(p + kCenterOffset, "the center name", request.m_center, error))
        return std::nullopt;
    request.m_answer = ReadAnswer(block);
    return request;
}

void CDownloaderRequest::WriteAnswer(Block block, RequestAnswer answer)
{
    PutLe32(block.data() + kAnswerOffset, static_cast<uint32_t>(answer));
}

RequestAnswer CDownloaderRequest::ReadAnswer(ConstBlock block)
{
    // Any 32-bit value is cast as it stands; RequestAnswerText gives "unknown answer" for values
    // outside the enumeration.
    return static_cast<RequestAnswer>(GetLe32(block.data() + kAnswerOffset));
}
