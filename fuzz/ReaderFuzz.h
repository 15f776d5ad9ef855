#pragma once

// Shared by the fuzz targets of the export file readers: each input is handed to a reader
// as a file, and a sink checks every payload the reader hands on against that input.
#include "export/XpegFileReader.h"
#include "export/XpegParserNotify.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace ReaderFuzz {

using XPegVideoFile::kPayloadBufferSize;
using XPegVideoFile::kPayloadPadding;

// The checks below rely on a whole input fitting the readers' buffer (read in one piece);
// larger inputs are not tried. The fuzzing runs use far smaller ones.
constexpr size_t kMaxInput = kPayloadBufferSize;

[[noreturn]] inline void Fail(const char* what)
{
    std::fprintf(stderr, "reader check failed: %s\n", what);
    __builtin_trap();
}

// A file in memory, rewritten for each input. The readers open it by its /proc/self/fd
// path, as they open any file, without the input ever reaching a disk.
class CInputFile {
public:
    CInputFile()
    {
        m_fd = memfd_create("reader-fuzz-input", MFD_CLOEXEC);
        if (m_fd < 0) {
            // No memfd: an unlinked temporary file serves as well.
            char name[] = "/tmp/reader-fuzz-XXXXXX";
            m_fd = mkstemp(name);
            if (m_fd >= 0)
                unlink(name);
        }
        m_path = "/proc/self/fd/" + std::to_string(m_fd);
        const int probe = m_fd < 0 ? -1 : open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
        if (probe < 0) {
            std::fprintf(stderr, "cannot make an input file that opens as %s\n", m_path.c_str());
            std::abort();
        }
        close(probe);
    }
    ~CInputFile()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    CInputFile(const CInputFile&) = delete;
    CInputFile& operator=(const CInputFile&) = delete;

    void Write(const uint8_t* data, size_t size)
    {
        if (ftruncate(m_fd, 0) != 0)
            Fail("cannot empty the input file");
        size_t done = 0;
        while (done < size) {
            const ssize_t n = pwrite(m_fd, data + done, size - done, static_cast<off_t>(done));
            if (n <= 0)
                Fail("cannot write the input file");
            done += static_cast<size_t>(n);
        }
    }
    const std::string& Path() const { return m_path; }

private:
    int m_fd = -1;
    std::string m_path;
};

// Where each payload of a walk was found in the input: offset and size.
using PayloadPlaces = std::vector<std::pair<size_t, size_t>>;

// Checks what every reader promises: payloads of its one stream type that fit its buffer,
// nothing after the end notification, at most one end notification, no abort. Each
// reader's own sink then says where in the input a payload must come from; comparing the
// payload with those input bytes reads all of it, so a payload pointer into freed or foreign
// memory, or stale buffer contents, is caught.
class CCheckingSink : public XPegVideoFile::IXpegParserNotify {
public:
    CCheckingSink(int type, const uint8_t* input, size_t size) : m_type(type), m_input(input), m_size(size) {}

    int32_t OnParserData(int type, const uint8_t* data, uint32_t size, uint64_t pts, uint64_t dts) final
    {
        if (type != m_type)
            Fail("payload of another stream type");
        if (m_ends != 0)
            Fail("payload after the end notification");
        if (size > kPayloadBufferSize)
            Fail("payload larger than the reader's buffer");
        if (data == nullptr && size > 0)
            Fail("payload without data");
        const size_t at = Locate(data, size, pts, dts);
        m_places.emplace_back(at, size);
        return 0;
    }

    int32_t OnParserEnd(int type, bool aborted) final
    {
        if (type != m_type)
            Fail("end notification of another stream type");
        if (aborted)
            Fail("walk reported as aborted though nothing stopped it");
        if (++m_ends > 1)
            Fail("second end notification");
        return 0;
    }

    // Clears what one walk left, for the next walk of the same input.
    virtual void BeginWalk()
    {
        m_ends = 0;
        m_places.clear();
    }

    int Ends() const { return m_ends; }
    const PayloadPlaces& Places() const { return m_places; }

protected:
    // The input offset the payload was read from; fails when there is none.
    virtual size_t Locate(const uint8_t* data, uint32_t size, uint64_t pts, uint64_t dts) = 0;

    bool MatchesAt(size_t offset, const uint8_t* data, size_t size) const
    {
        return offset <= m_size && size <= m_size - offset && (size == 0 || std::memcmp(m_input + offset, data, size) == 0);
    }

    // The first place from `from` on where the payload occurs in the input; SIZE_MAX if none.
    size_t FindFrom(size_t from, const uint8_t* data, size_t size) const
    {
        if (from > m_size)
            return SIZE_MAX;
        if (size == 0)
            return from;
        const void* found = memmem(m_input + from, m_size - from, data, size);
        return found == nullptr ? SIZE_MAX : static_cast<size_t>(static_cast<const uint8_t*>(found) - m_input);
    }

    // Readers that keep each payload alone in their buffer put kPayloadPadding zero bytes
    // behind it for decoders that read ahead.
    static bool PaddedWithZeros(const uint8_t* data, size_t size)
    {
        for (size_t i = 0; i < kPayloadPadding; ++i) {
            if (data[size + i] != 0)
                return false;
        }
        return true;
    }

    const int m_type;
    const uint8_t* const m_input;
    const size_t m_size;

private:
    int m_ends = 0;
    PayloadPlaces m_places;
};

// What one walk of a file gave.
struct WalkResult {
    bool opened = false;
    bool parsed = false;
    PayloadPlaces places;

    bool operator==(const WalkResult&) const = default;
};

// Opens, walks and closes the file as the file decoder does.
inline WalkResult Walk(XPegVideoFile::CXpegFileReader& reader, CCheckingSink& sink, const std::string& path)
{
    sink.BeginWalk();
    WalkResult result;
    result.opened = reader.Open(path);
    if (result.opened) {
        if (!reader.IsOpened())
            Fail("opened reader does not say so");
        result.parsed = reader.Parse();
        if (reader.IsParsing())
            Fail("reader still parsing after its walk");
        if (result.parsed && sink.Ends() != 1)
            Fail("walk succeeded without its end notification");
    } else if (!sink.Places().empty() || sink.Ends() != 0) {
        Fail("refused file gave notifications");
    }
    result.places = sink.Places();
    reader.Close();
    if (reader.IsOpened())
        Fail("closed reader still open");
    return result;
}

// Two walks of the same file with the same reader: the file decoder keeps its readers from
// one file to the next, so nothing of a walk may change the next one.
inline WalkResult WalkTwice(XPegVideoFile::CXpegFileReader& reader, CCheckingSink& sink, const std::string& path)
{
    const WalkResult first = Walk(reader, sink, path);
    if (!(Walk(reader, sink, path) == first))
        Fail("second walk of the same file differs from the first");
    return first;
}

// Writes the input to the file, then walks it twice with a new reader of type Reader that
// reports to a new sink of type Sink; `check` then looks at the reader and the result.
template <class Reader, class Sink, class Check>
void WalkInput(const uint8_t* data, size_t size, Check check)
{
    static CInputFile file;
    file.Write(data, size);
    Sink sink(data, size);
    Reader reader(&sink);
    check(reader, WalkTwice(reader, sink, file.Path()));
}

} // namespace ReaderFuzz
