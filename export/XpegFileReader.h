#pragma once

#include "export/XpegParser.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace XPegVideoFile {

// The walks read into a buffer of this size; a payload must fit it. Behind the data read,
// kPayloadPadding zero bytes are kept for decoders that read ahead.
constexpr size_t kPayloadBufferSize = 2 * 1024 * 1024;
constexpr size_t kPayloadPadding = 64;

// A reader of one file: opens it, checks its header (ReadHeader of each container kind)
// and walks it in Parse. Every failure is a false result; nothing throws.
//
// Lifecycle: closed -> Open -> (Parse: parsing -> opened again) -> Close. Stop may come from
// another thread: the walk ends at its next abort check.
class CXpegFileReader : public CXpegParser {
public:
    explicit CXpegFileReader(IXpegParserNotify* sink) : CXpegParser(sink) {}
    ~CXpegFileReader() override;

    // 100 x position / file size; 100 when the size is 0.
    float GetProgress() const override;
    // Fails when a file is open already, cannot be opened or its header does not match
    // (the reader is left closed then).
    virtual bool Open(const std::string& path);
    virtual bool Close();
    // Walks the whole file; the base only begins the parse (fails when not opened or
    // parsing already). Each container kind calls it first.
    virtual bool Parse();
    // Ends a running walk at its next abort check.
    virtual bool Stop();
    // Clears the flags, size and position and closes the file.
    virtual void Reset();

    bool IsOpened() const { return m_opened.load(); }
    bool IsParsing() const { return m_parsing.load(); }
    uint64_t FileSize() const { return m_fileSize; }
    uint64_t Position() const { return m_position.load(); }

protected:
    virtual bool ReadHeader() { return true; }
    // Called by each walk when it ends.
    void EndParse() { m_parsing.store(false); }

    // Reads at the file pointer and moves it on. ReadExact fails on a short read.
    bool ReadExact(void* data, size_t size);
    bool ReadBe32(uint32_t& value);
    bool ReadBe64(uint64_t& value);
    bool ReadLe32(uint32_t& value);
    // Up to `size` bytes; 0 at the end of the file. `failed` is set on a read error.
    size_t ReadSome(void* data, size_t size, bool& failed);
    void SeekTo(uint64_t offset) { m_filePointer = offset; }
    void Skip(uint64_t count) { m_filePointer += count; }
    uint64_t Tell() const { return m_filePointer; }

    void SetPosition(uint64_t position) { m_position.store(position); }
    void AddPosition(uint64_t count) { m_position.fetch_add(count); }

private:
    void CloseHandle();

    std::atomic<bool> m_parsing{false};
    std::atomic<bool> m_opened{false};
    int m_fd = -1;
    uint64_t m_fileSize = 0;
    std::atomic<uint64_t> m_position{0}; // bytes consumed so far, for the progress
    uint64_t m_filePointer = 0;          // where the next read starts
};

} // namespace XPegVideoFile
