#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

// The receiver's answer to a forwarded request, left in the block's last field before it
// signals "ready". Pending is what the sender writes; the receiver always replaces it.
enum class RequestAnswer : uint32_t {
    Accepted = 0,
    Malformed = 1,        // bad flags, a string without its terminator, or neither request
    RelativePath = 2,     // a task file path that is not absolute
    FileMissing = 3,      // the task file cannot be examined
    NotRegularFile = 4,   // a folder, device, socket, ...
    WrongOwner = 5,       // owned by neither the instance's user nor root
    WritableByOthers = 6, // group or others may write it
    UnsafeFolder = 7,     // another user may change a folder on its path (rename, replace, re-point)
    Pending = 0xffffffffu,
};

// A short English reason for the answer, for messages on standard error.
const char* RequestAnswerText(RequestAnswer answer);

// A request of another start of the program to the running instance: open the wizard with
// a camera file and a center name, or run a task file. It travels as a fixed 792-byte block:
//   0   u32  wizard request flag (0/1)
//   4   u32  file request flag (0/1)
//   8   260  task file path, NUL-terminated
//   268 260  camera file path, NUL-terminated
//   528 260  center name, NUL-terminated
//   788 u32  the receiver's answer (RequestAnswer)
// Numbers are little-endian, the native order of the machines the program runs on; every
// process that shares the block is this program on the same machine.
class CDownloaderRequest {
public:
    static constexpr size_t kBlockSize = 792;
    static constexpr size_t kTextFieldSize = 260;
    static constexpr size_t kMaxTextLength = kTextFieldSize - 1;
    static constexpr size_t kAnswerOffset = 788;
    using Block = std::span<uint8_t, kBlockSize>;
    using ConstBlock = std::span<const uint8_t, kBlockSize>;

    CDownloaderRequest() = default;
    static CDownloaderRequest Wizard(std::string cameraFile, std::string center);
    // A relative path is made absolute against the current folder: the receiver runs in
    // another folder.
    static CDownloaderRequest File(const std::string& taskFile);

    bool IsWizard() const { return m_wizard; }
    bool IsFile() const { return m_file; }
    const std::string& TaskFile() const { return m_taskFile; }
    const std::string& CameraFile() const { return m_cameraFile; }
    const std::string& Center() const { return m_center; }
    RequestAnswer Answer() const { return m_answer; }
    void SetAnswer(RequestAnswer answer) { m_answer = answer; }

    // Writes the whole block. Refuses (false, with the reason) a text longer than 259 bytes
    // or holding a NUL byte: a value is never cut.
    bool Encode(Block block, std::string& error) const;
    // Reads a block that any user may have written: the flags must be 0 or 1 and every text
    // must end within its 260 bytes. Nothing on failure, with the reason.
    static std::optional<CDownloaderRequest> Decode(ConstBlock block, std::string& error);

    static void WriteAnswer(Block block, RequestAnswer answer);
    static RequestAnswer ReadAnswer(ConstBlock block);

private:
    bool m_wizard = false;
    bool m_file = false;
    std::string m_taskFile;
    std::string m_cameraFile;
    std::string m_center;
    RequestAnswer m_answer = RequestAnswer::Pending;
};
