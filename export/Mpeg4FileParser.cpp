#include "export/Mpeg4FileParser.h"

#include "export/StreamType.h"
#include "platform/ByteOrder.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace XPegVideoFile {

namespace {

constexpr uint32_t kFtypSize = 24;
constexpr uint32_t kDecoderSpecificInfoTag = 0x05808080;
constexpr uint64_t kVisualSampleEntrySkip = 78;
constexpr uint64_t kEsdsSkip = 26;

} // namespace

float CMpeg4FileParser::GetProgress() const
{
    if (m_mdatLength == 0)
        return 100.0f;
    return static_cast<float>(100.0 * static_cast<double>(Position()) / static_cast<double>(m_mdatLength));
}

void CMpeg4FileParser::Reset()
{
    CXpegFileReader::Reset();
    m_mdatStart = m_mdatLength = 0;
    m_timescale = 0;
    m_mediaTimescale = 0;
    m_duration = 0;
    m_moov = m_trak = m_mdia = m_minf = m_stbl = m_stsd = m_stsz = m_stts = 0;
    m_stszBox = m_sttsBox = m_foundBoxSize = 0;
    m_configurationLength = 0;
    m_constantSampleSize = 0;
    m_sampleCount = 0;
    m_sttsCount = 0;
    m_sttsEntries.clear();
    m_sampleSizes.clear();
}

bool CMpeg4FileParser::ReadBoxHeader(uint32_t& size, char type[4])
{
    uint8_t header[8];
    if (!ReadExact(header, sizeof header))
        return false;
    size = GetBe32(header);
    std::memcpy(type, header + 4, 4);
    return true;
}

bool CMpeg4FileParser::ReadHeader()
{
    uint8_t ftyp[kFtypSize];
    if (!ReadExact(ftyp, sizeof ftyp) || GetBe32(ftyp) != kFtypSize || !IsFourCc(ftyp + 4, "ftyp") ||
        !IsFourCc(ftyp + 8, "mp42") || !IsFourCc(ftyp + 16, "mp42") || !IsFourCc(ftyp + 20, "isom"))
        return false;
    uint32_t size = 0;
    char type[4];
    if (!ReadBoxHeader(size, type) || std::memcmp(type, "mdat", 4) != 0)
        return false;
    uint64_t boxSize = size;
    uint64_t headerSize = 8;
    if (size == 1) {
        // A 64-bit size follows the type.
        if (!ReadBe64(boxSize))
            return false;
        headerSize = 16;
    }
    if (boxSize < headerSize)
        return false;
    m_mdatStart = Tell();
    m_mdatLength = boxSize - headerSize;
    if (m_mdatStart > FileSize() || m_mdatLength > FileSize() - m_mdatStart)
        return false;
    return LocateMovie();
}

bool CMpeg4FileParser::LocateMovie()
{
    SeekTo(m_mdatStart + m_mdatLength);
    return ParseMovieHeader();
}

bool CMpeg4FileParser::ParseMovieHeader()
{
    uint32_t size = 0;
    char type[4];
    if (!ReadBoxHeader(size, type) || std::memcmp(type, "moov", 4) != 0)
        return false;
    m_moov = Tell();
    if (!FindBox("mvhd"))
        return false;
    uint32_t versionAndFlags = 0;
    if (!ReadBe32(versionAndFlags))
        return false;
    if (versionAndFlags <= 0xFFFFFF) {
        uint32_t duration = 0;
        Skip(8);
        if (!ReadBe32(m_timescale) || !ReadBe32(duration))
            return false;
        m_duration = uint64_t{duration};
    } else {
        Skip(16);
        if (!ReadBe32(m_timescale) || !ReadBe64(m_duration))
            return false;
    }
    m_duration *= 90;
    SeekTo(m_moov);
    return ParseTrack();
}

bool CMpeg4FileParser::FindBox(const char* type)
{
    uint32_t size = 0;
    if (!ReadBe32(size))
        return false;
    // Each box passed over moves the file pointer on by at least 8 bytes, and reads past the
    // end of the file fail, so the search ends.
    for (;;) {
        uint8_t found[4];
        if (size < 8 || !ReadExact(found, sizeof found))
            return false;
        if (IsFourCc(found, type)) {
            m_foundBoxSize = size - 8; // what follows the box's type
            return true;
        }
        Skip(size - 8);
        if (!ReadBe32(size))
            return false;
    }
}

void CMpeg4FileParser::ReadMediaTimescale(uint64_t mdiaEnd)
{
    // The sample times are counted in the media's timescale, which need not be the movie's;
    // without a media header of its own the track keeps the movie's.
    m_mediaTimescale = m_timescale;
    uint32_t versionAndFlags = 0;
    if (!FindBox("mdhd") || Tell() > mdiaEnd || !ReadBe32(versionAndFlags))
        return;
    Skip(versionAndFlags <= 0xFFFFFF ? 8 : 16); // creation and modification times
    uint32_t timescale = 0;
    if (ReadBe32(timescale))
        m_mediaTimescale = timescale;
}

bool CMpeg4FileParser::ReadConfiguration()
{
    uint32_t versionAndFlags = 0;
    uint32_t entries = 0;
    uint32_t entrySize = 0;
    char type[4];
    if (!ReadBe32(versionAndFlags) || !ReadBe32(entries) || !ReadBoxHeader(entrySize, type) ||
        std::memcmp(type, "mp4v", 4) != 0)
        return false;
    Skip(kVisualSampleEntrySkip);
    uint32_t esdsSize = 0;
    uint32_t tag = 0;
    if (!ReadBoxHeader(esdsSize, type) || std::memcmp(type, "esds", 4) != 0 || !ReadBe32(versionAndFlags))
        return false;
    Skip(kEsdsSkip);
    uint8_t length = 0;
    if (!ReadBe32(tag) || tag != kDecoderSpecificInfoTag || !ReadExact(&length, 1) || length > kMaxConfiguration ||
        !ReadExact(m_configuration.data(), length))
        return false;
    m_configurationLength = length;
    return true;
}

bool CMpeg4FileParser::ParseTrack()
{
    if (!FindBox("trak"))
        return false;
    m_trak = Tell();
    if (!FindBox("mdia"))
        return false;
    m_mdia = Tell();
    ReadMediaTimescale(m_mdia + m_foundBoxSize);
    SeekTo(m_mdia);
    if (!FindBox("minf"))
        return false;
    m_minf = Tell();
    if (!FindBox("stbl"))
        return false;
    m_stbl = Tell();
    if (!FindBox("stsd"))
        return false;
    m_stsd = Tell();
    if (!ReadConfiguration())
        return false;
    uint32_t versionAndFlags = 0;
    SeekTo(m_stbl);
    if (!FindBox("stsz"))
        return false;
    m_stsz = Tell();
    m_stszBox = m_foundBoxSize;
    if (!ReadBe32(versionAndFlags) || !ReadBe32(m_constantSampleSize) || !ReadBe32(m_sampleCount))
        return false;
    SeekTo(m_stbl);
    if (!FindBox("stts"))
        return false;
    m_stts = Tell();
    m_sttsBox = m_foundBoxSize;
    return ReadBe32(versionAndFlags) && ReadBe32(m_sttsCount);
}

bool CMpeg4FileParser::TableFits(uint64_t tableAt, uint64_t boxBytes, uint64_t head, uint64_t bytes) const
{
    // Within its own box, and within what the file holds from there on.
    const uint64_t inBox = boxBytes - std::min(boxBytes, head);
    const uint64_t inFile = FileSize() - std::min(FileSize(), tableAt + head);
    return bytes <= std::min(inBox, inFile);
}

bool CMpeg4FileParser::ReadTables()
{
    // Each table is read in one block, and only as far as its box and the file reach.
    constexpr uint64_t kSttsHead = 8;  // version and flags, entry count
    constexpr uint64_t kStszHead = 12; // version and flags, constant size, sample count
    if (!TableFits(m_stts, m_sttsBox, kSttsHead, uint64_t{m_sttsCount} * 8))
        return false;
    std::vector<uint8_t> raw(size_t{m_sttsCount} * 8);
    SeekTo(m_stts + kSttsHead);
    if (!ReadExact(raw.data(), raw.size()))
        return false;
    m_sttsEntries.resize(m_sttsCount);
    for (size_t i = 0; i < m_sttsEntries.size(); ++i)
        m_sttsEntries[i] = {GetBe32(&raw[8 * i]), GetBe32(&raw[8 * i + 4])};
    m_sampleSizes.clear();
    if (m_constantSampleSize != 0)
        return true;
    if (!TableFits(m_stsz, m_stszBox, kStszHead, uint64_t{m_sampleCount} * 4))
        return false;
    raw.assign(size_t{m_sampleCount} * 4, 0);
    SeekTo(m_stsz + kStszHead);
    if (!ReadExact(raw.data(), raw.size()))
        return false;
    m_sampleSizes.resize(m_sampleCount);
    for (size_t i = 0; i < m_sampleSizes.size(); ++i)
        m_sampleSizes[i] = GetBe32(&raw[4 * i]);
    return true;
}

bool CMpeg4FileParser::WalkSamples()
{
    SeekTo(m_mdatStart);
    uint64_t time = 0;
    size_t next = 0;
    for (const tagSttsEntry& entry : m_sttsEntries) {
        for (uint32_t n = 0; n < entry.sampleCount; ++n) {
            if (IsAborted())
                return true;
            uint32_t size = m_constantSampleSize;
            if (size == 0) {
                if (next >= m_sampleSizes.size())
                    return false; // more samples timed than sized
                size = m_sampleSizes[next++];
            }
            if (Tell() - m_mdatStart + size > m_mdatLength)
                return false; // the sample would run past "mdat"
            time += entry.sampleDelta;
            if (size > kPayloadBufferSize) {
                Skip(size); // too large for the buffer: passed over
                AddPosition(size);
                continue;
            }
            if (!ReadExact(m_buffer.Data(), size))
                return false;
            std::memset(m_buffer.Data() + size, 0, kPayloadPadding);
            AddPosition(size);
            NotifyData(kStreamMpeg4, m_buffer.Data(), size, time, time);
        }
    }
    return true;
}

bool CMpeg4FileParser::Parse()
{
    if (!CXpegFileReader::Parse())
        return false;
    SetPosition(0);
    bool result = false;
    try {
        result = ReadTables() && m_buffer.Reserve(kPayloadBufferSize + kPayloadPadding);
    } catch (const std::bad_alloc&) {
        result = false; // tables too large for this machine: refused like malformed ones
    }
    if (result) {
        // A walk that began ends with the end notification, also when a sample cannot be
        // read, so that the receiver may hand on what it still holds.
        result = WalkSamples();
        SetPosition(m_mdatLength);
        NotifyEnd(kStreamMpeg4, AbortedFlag());
    }
    m_buffer.Free();
    EndParse();
    return result;
}

} // namespace XPegVideoFile
