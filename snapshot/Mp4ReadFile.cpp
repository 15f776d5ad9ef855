/*
 * Opens an MP4 file, checks its file type box and walks the box tree down to the sample table,
 * remembering the first box of each type it needs. From those boxes it reads the movie duration,
 * the sample sizes, the sync, sample-to-chunk and chunk offset tables, and the decoder
 * configuration held in the first sample entry's "esds". Any failure makes Open call Close, which
 * puts every box and table back to its defaults, so a half-read file never looks open.
 * ReadFirstFrame needs a successful Open; it finds the first key frame through those tables and
 * reads its bytes into m_sample.
 */
#include "snapshot/Mp4ReadFile.h"

#include "platform/ByteOrder.h"
#include "sequences/download/Mp4File.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// The ftyp box's whole size. CheckFileType requires the size field to equal it exactly, so an ftyp
// with more brands is refused.
constexpr uint64_t kFileTypeSize = 24;
// The writer's timescale: 90 ticks a millisecond.
constexpr uint64_t kTicksPerMs = 90;
// Boxes the walk descends into, down to the sample table.
constexpr const char* kContainers[] = {"moov", "trak", "mdia", "minf", "stbl"};
// Depth 0 is the file's top level, so a walk from moov reaches stbl at depth 4. The children of
// stbl are noted at depth 5, where no further descent happens.
constexpr int kMaxDepth = 5;
// Boxes looked at in one file at most; the writer's files hold a few dozen.
constexpr int kMaxBoxes = 10'000;
// The visual sample entry's fields before its child boxes.
constexpr uint64_t kVisualEntryFields = 78;
// In "esds": version and flags, then the ES descriptor's head (tag, 4-byte length, ES ID,
// flags) and the decoder config descriptor (tag, 4-byte length, 13 bytes).
constexpr uint64_t kDescriptorsBeforeConfiguration = 4 + 26;
constexpr std::array<uint8_t, 4> kSpecificInfoHead = {0x05, 0x80, 0x80, 0x80};
// SumSizes reads this many 4-byte size entries per file read, through a 16 KiB stack array.
constexpr size_t kSizeBatch = 4096;

bool IsContainer(const uint8_t* type)
{
    return std::any_of(std::begin(kContainers), std::end(kContainers),
                       [type](const char* name) { return IsFourCc(type, name); });
}

} // namespace

void CMp4ReadFile::Close()
{
    m_file.Close();
    m_open = false;
    // Box{} sets `at` to kNone, so every box counts as not found again and Note can fill it on the
    // next Open.
    m_mdat = m_mvhd = m_stbl = m_stsd = m_stsz = m_stss = m_stsc = m_stco = Box{};
    m_fixedSampleSize = 0;
    m_sampleCount = 0;
    m_durationMs = 0;
    m_averageFrameMs = 0;
    m_syncTable = m_chunkTable = m_offsetTable = Table{};
    m_configuration.clear();
    m_sample.clear();
}

bool CMp4ReadFile::Open(const std::string& path)
{
    // Closing first keeps a reused object from carrying anything over from the previous file.
    Close();
    // The budget is passed by reference through every recursion level, so it caps the total number
    // of box headers read, however deep or wide the tree is.
    int budget = kMaxBoxes;
    if (!m_file.Open(path) || !CheckFileType() || !WalkBoxes(0, m_file.Size(), 0, budget)) {
        Close();
        return false;
    }
    // All eight boxes must have been seen; m_stbl is never read afterwards, but a file without it
    // is still refused.
    const bool allFound = m_mdat.Found() && m_mvhd.Found() && m_stbl.Found() && m_stsd.Found() &&
                          m_stsz.Found() && m_stss.Found() && m_stsc.Found() && m_stco.Found();
    // Entry sizes: an stss entry is one 32-bit sample number, an stsc entry three 32-bit fields,
    // and an stco entry one 32-bit offset.
    if (!allFound || !ReadDuration() || !ReadSampleSizes() || !ReadTable(m_stss, 4, m_syncTable) ||
        !ReadTable(m_stsc, 12, m_chunkTable) || !ReadTable(m_stco, 4, m_offsetTable) || !ReadConfiguration()) {
        Close();
        return false;
    }
    // Example: 10,000 ms over 250 samples gives 40 ms; integer division drops any remainder.
    m_averageFrameMs = m_sampleCount == 0 ? 0 : m_durationMs / m_sampleCount;
    m_sample.reserve(kMaxFrameBytes);
    m_open = true;
    return true;
}

bool CMp4ReadFile::CheckFileType() const
{
    std::array<uint8_t, kFileTypeSize> head{};
    return m_file.ReadAt(0, head.data(), head.size()) && GetBe32(head.data()) == kFileTypeSize &&
           std::equal(CMp4File::kFileType.begin(), CMp4File::kFileType.end(), head.begin() + 4);
}

bool CMp4ReadFile::WalkBoxes(uint64_t begin, uint64_t end, int depth, int& budget)
{
    uint64_t at = begin;
    // The subtraction cannot wrap, because `at` only advances by a size already checked against
    // end - at.
    while (end - at >= 8) {
        if (--budget < 0)
            return false;
        uint8_t head[16];
        if (!m_file.ReadAt(at, head, 8))
            return false;
        uint64_t size = GetBe32(head);
        uint64_t headLength = 8;
        // A size of 1 means a 64-bit size follows the type, so the header is 16 bytes long.
        if (size == 1) {
            if (end - at < 16 || !m_file.ReadAt(at + 8, head + 8, 8))
                return false;
            size = GetBe64(head + 8);
            headLength = 16;
        } else if (size == 0) {
            size = end - at; // the box runs to the end of its parent
        }
        // This refuses a box smaller than its own header or one running past its parent, which
        // keeps every nested range inside the file.
        if (size < headLength || size > end - at)
            return false;
        // The range noted is the box's content after its header.
        Note(head + 4, at + headLength, at + size);
        // A container at kMaxDepth is noted, but its children are not walked.
        if (IsContainer(head + 4) && depth < kMaxDepth && !WalkBoxes(at + headLength, at + size, depth + 1, budget))
            return false;
        at += size;
    }
    return true;
}

void CMp4ReadFile::Note(const uint8_t* type, uint64_t at, uint64_t end)
{
    const std::pair<const char*, Box*> wanted[] = {{"mdat", &m_mdat}, {"mvhd", &m_mvhd}, {"stbl", &m_stbl},
                                                   {"stsd", &m_stsd}, {"stsz", &m_stsz}, {"stss", &m_stss},
                                                   {"stsc", &m_stsc}, {"stco", &m_stco}};
    for (const auto& [name, box] : wanted) {
        // Only the first box of each type counts, so a later track's tables never replace the
        // first one's.
        if (IsFourCc(type, name) && !box->Found())
            *box = Box{at, end};
    }
}

bool CMp4ReadFile::ReadU32(uint64_t at, uint32_t& value) const
{
    uint8_t bytes[4];
    if (!m_file.ReadAt(at, bytes, sizeof bytes))
        return false;
    value = GetBe32(bytes);
    return true;
}

bool CMp4ReadFile::ReadDuration()
{
    uint8_t fields[32];
    // In version 0, four 32-bit fields follow the version and flags (creation time, modification
    // time, timescale, duration), which puts the duration at offset 16. Version 1 uses 64-bit
    // times and duration, which puts the duration at offset 24. The file's own timescale is
    // ignored.
    if (m_mvhd.Length() < 20 || !m_file.ReadAt(m_mvhd.at, fields, 20))
        return false;
    if (fields[0] == 0) {
        // Example: 900,000 ticks give 10,000 ms.
        m_durationMs = GetBe32(fields + 16) / kTicksPerMs;
        return true;
    }
    if (m_mvhd.Length() < 32 || !m_file.ReadAt(m_mvhd.at, fields, 32))
        return false;
    m_durationMs = GetBe64(fields + 24) / kTicksPerMs;
    return true;
}

bool CMp4ReadFile::ReadSampleSizes()
{
    uint8_t fields[12];
    if (m_stsz.Length() < sizeof fields || !m_file.ReadAt(m_stsz.at, fields, sizeof fields))
        return false;
    // After the version and flags come the common sample size (0 when each sample has its own
    // entry), then the sample count, then the entries.
    m_fixedSampleSize = GetBe32(fields + 4);
    m_sampleCount = GetBe32(fields + 8);
    m_sizesAt = m_stsz.at + sizeof fields;
    // Without a common size every sample has its entry, and they must lie in the box.
    return m_fixedSampleSize != 0 || uint64_t{m_sampleCount} * 4 <= m_stsz.Length() - sizeof fields;
}

bool CMp4ReadFile::ReadTable(const Box& box, size_t entryBytes, Table& table) const
{
    uint8_t fields[8];
    if (box.Length() < sizeof fields || !m_file.ReadAt(box.at, fields, sizeof fields))
        return false;
    table.first = box.at + sizeof fields;
    // The count is clamped to what the box holds: 20 content bytes give (20 - 8) / 4 = 3 stco
    // entries, even if the count says 100.
    table.entries = std::min<uint64_t>(GetBe32(fields + 4), (box.Length() - sizeof fields) / entryBytes);
    return true;
}

bool CMp4ReadFile::ReadConfiguration()
{
    // Version and flags, entry count, then the first entry's size and type.
    uint8_t fields[16];
    if (m_stsd.Length() < sizeof fields || !m_file.ReadAt(m_stsd.at, fields, sizeof fields))
        return false;
    // The first entry starts after the version, flags and entry count; only that entry is
    // examined.
    const uint64_t entryAt = m_stsd.at + 8;
    const uint64_t entrySize = GetBe32(fields + 8);
    // The entry must hold its own 8-byte header plus the visual fields, and must end inside stsd.
    if (!IsFourCc(fields + 12, "mp4v") || entrySize < 8 + kVisualEntryFields || entrySize > m_stsd.end - entryAt)
        return false;
    // The entry's child boxes: the "esds" among them.
    uint64_t at = entryAt + 8 + kVisualEntryFields;
    const uint64_t end = entryAt + entrySize;
    while (end - at >= 8) {
        uint8_t head[8];
        if (!m_file.ReadAt(at, head, sizeof head))
            return false;
        const uint64_t size = GetBe32(head);
        // Unlike WalkBoxes, this loop accepts neither the 64-bit size form nor a size of 0.
        if (size < 8 || size > end - at)
            return false;
        if (IsFourCc(head + 4, "esds"))
            return ReadEsds(at + 8, at + size);
        at += size;
    }
    return false;
}

bool CMp4ReadFile::ReadEsds(uint64_t begin, uint64_t end)
{
    const uint64_t headAt = begin + kDescriptorsBeforeConfiguration;
    uint8_t head[5];
    // The five bytes after the fixed descriptor fields must begin with kSpecificInfoHead; their
    // fifth byte is taken as the configuration's length.
    if (end - begin < kDescriptorsBeforeConfiguration + sizeof head || !m_file.ReadAt(headAt, head, sizeof head) ||
        !std::equal(kSpecificInfoHead.begin(), kSpecificInfoHead.end(), head))
        return false;
    const size_t length = head[4];
    // The length must not exceed kMaxConfiguration, nor what is left of the esds after those five
    // bytes.
    if (length > kMaxConfiguration || length > end - headAt - sizeof head)
        return false;
    m_configuration.resize(length);
    return m_file.ReadAt(headAt + sizeof head, m_configuration.data(), length);
}

bool CMp4ReadFile::SampleSize(uint64_t index, uint32_t& size) const
{
    if (index >= m_sampleCount)
        return false;
    if (m_fixedSampleSize != 0) {
        size = m_fixedSampleSize;
        return true;
    }
    // ReadSampleSizes has checked that all m_sampleCount entries lie inside stsz.
    return ReadU32(m_sizesAt + 4 * index, size);
}

bool CMp4ReadFile::SumSizes(uint64_t from, uint64_t to, uint64_t& sum) const
{
    sum = 0;
    // The range is half-open, so `to` may equal m_sampleCount, and from == to sums to 0.
    if (to > m_sampleCount || from > to)
        return false;
    if (m_fixedSampleSize != 0) {
        // Both factors stay below 2^32, so the product fits in 64 bits.
        sum = (to - from) * m_fixedSampleSize;
        return true;
    }
    std::array<uint8_t, 4 * kSizeBatch> batch{};
    for (uint64_t at = from; at < to;) {
        const size_t count = static_cast<size_t>(std::min<uint64_t>(kSizeBatch, to - at));
        if (!m_file.ReadAt(m_sizesAt + 4 * at, batch.data(), 4 * count))
            return false;
        for (size_t i = 0; i < count; ++i)
            sum += GetBe32(batch.data() + 4 * i);
        at += count;
    }
    return true;
}

size_t CMp4ReadFile::ReadFirstFrame()
{
    m_sample.clear();
    uint32_t key = 0;         // 1-based number of the first key frame
    uint32_t perChunk = 0;
    // Only the first entry of stss and of stsc is used. The samples-per-chunk value from that
    // first stsc run is applied to every chunk below.
    if (!m_open || m_syncTable.entries == 0 || m_chunkTable.entries == 0 || !ReadU32(m_syncTable.first, key) ||
        !ReadU32(m_chunkTable.first + 4, perChunk) || key == 0 || key > m_sampleCount || perChunk == 0)
        return 0;
    // Example: key frame 25 with 10 samples per chunk is in chunk 24 / 10 = 2, which starts at
    // sample 20. Its offset is stco entry 2 plus the sizes of samples 20 through 23.
    const uint64_t chunk = (key - 1) / perChunk;
    const uint64_t chunkFirstSample = chunk * perChunk;
    uint32_t chunkOffset = 0;
    uint64_t before = 0;
    uint32_t size = 0;
    if (chunk >= m_offsetTable.entries || !ReadU32(m_offsetTable.first + 4 * chunk, chunkOffset) ||
        !SumSizes(chunkFirstSample, key - 1, before) || !SampleSize(key - 1, size))
        return 0;
    const uint64_t offset = uint64_t{chunkOffset} + before;
    // The check is done by subtraction, so offset + size cannot wrap.
    if (size == 0 || size > kMaxFrameBytes || offset > m_file.Size() || size > m_file.Size() - offset)
        return 0;
    m_sample.resize(size);
    if (!m_file.ReadAt(offset, m_sample.data(), size)) {
        // A failed read leaves no partial frame behind for Frame().
        m_sample.clear();
        return 0;
    }
    return size;
}
