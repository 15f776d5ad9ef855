// xpeg-probe: walks one downloaded video file with the export readers and decoders, lists
// every payload and picture, and writes one picture as a PNG image.

#include "export/AviFileParser.h"
#include "export/Mpeg2FileParser.h"
#include "export/Mpeg4FileParser.h"
#include "export/XpegFileDecoder.h"
#include "tools/xpeg-probe/ProbeCommandLine.h"

#include <QImage>

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace XPegVideoFile;

// Any type other than MPEG-2 or MPEG-4 is named as JPEG pictures, the same fallback MakeReader
// uses when it picks the AVI parser.
const char* TypeName(int type)
{
    switch (type) {
    case kStreamMpeg2:
        return "MPEG-2 video";
    case kStreamMpeg4:
        return "MPEG-4 video";
    default:
        return "JPEG pictures";
    }
}

// Counts payloads and pictures in the order the callbacks arrive and keeps the picture whose
// number equals options.frame; with a frame of -1 nothing matches, because counting starts at 0.
class CProbeDecoder : public CXpegFileDecoder {
public:
    explicit CProbeDecoder(const ProbeOptions& options) : m_options(options) {}

    // Payload numbers start at 0 because each is printed before the counter is incremented.
    int32_t OnParserData(int, const uint8_t*, uint32_t size, uint64_t pts, uint64_t) override
    {
        if (!m_options.quiet)
            std::printf("payload %" PRIu64 " size %" PRIu32 " pts %" PRIu64 "\n", m_payloads, size, pts);
        ++m_payloads;
        return 0;
    }

    int32_t OnFrameDecoded(int, std::unique_ptr<CXpegVideoFrame> frame) override
    {
        if (!m_options.quiet)
            std::printf("picture %lld %ux%u\n", m_pictures, frame->m_width, frame->m_height);
        // Ownership of the matching frame moves here; any other frame is released when its
        // unique_ptr goes out of scope at return.
        if (m_pictures == m_options.frame)
            m_wanted = std::move(frame);
        ++m_pictures;
        return 0;
    }

    uint64_t Payloads() const { return m_payloads; }
    long long Pictures() const { return m_pictures; }
    const CXpegVideoFrame* Wanted() const { return m_wanted.get(); }

private:
    // Held by reference, so the options must outlive the decoder, as they do in main.
    const ProbeOptions& m_options;
    uint64_t m_payloads = 0;
    long long m_pictures = 0;
    std::unique_ptr<CXpegVideoFrame> m_wanted;
};

// Lists the payloads of a file without decoding them.
class CPayloadLister : public IXpegParserNotify {
public:
    explicit CPayloadLister(bool quiet) : m_quiet(quiet) {}

    int32_t OnParserData(int, const uint8_t*, uint32_t size, uint64_t pts, uint64_t) override
    {
        if (!m_quiet)
            std::printf("payload %" PRIu64 " size %" PRIu32 " pts %" PRIu64 "\n", m_payloads, size, pts);
        ++m_payloads;
        return 0;
    }
    // Nothing happens at the end; WalkOnly takes success from the return value of Parse instead.
    int32_t OnParserEnd(int, bool) override { return 0; }

    uint64_t Payloads() const { return m_payloads; }

private:
    bool m_quiet;
    uint64_t m_payloads = 0;
};

std::unique_ptr<CXpegFileReader> MakeReader(int type, IXpegParserNotify* sink)
{
    switch (type) {
    case kStreamMpeg2:
        return std::make_unique<CMpeg2FileParser>(sink);
    case kStreamMpeg4:
        return std::make_unique<CMpeg4FileParser>(sink);
    default:
        return std::make_unique<CAviFileParser>(sink);
    }
}

int WalkOnly(const ProbeOptions& options)
{
    CPayloadLister lister(options.quiet);
    std::unique_ptr<CXpegFileReader> reader = MakeReader(options.streamType, &lister);
    // An open failure is reported as an unreadable file and exits with 1 before anything is
    // counted.
    if (!reader->Open(options.file)) {
        std::fprintf(stderr, "xpeg-probe: %s: cannot be read as %s (missing, unreadable or not of that kind)\n",
                     options.file.c_str(), TypeName(options.streamType));
        return 1;
    }
    // Close runs and the count is printed whether or not Parse succeeds, so a walk that ended
    // early still shows how many payloads it read.
    const bool walked = reader->Parse();
    reader->Close();
    std::printf("payloads %" PRIu64 "\n", lister.Payloads());
    if (!walked)
        std::fprintf(stderr, "xpeg-probe: %s: the walk ended early (damaged or truncated file)\n", options.file.c_str());
    return walked ? 0 : 1;
}

// This QImage constructor wraps the frame's pixel buffer without copying it, so the frame must
// stay alive until save returns.
bool WritePicture(const CXpegVideoFrame& frame, const std::string& path)
{
    // 32-bit blue, green, red, x bytes are QImage's RGB32 on a little-endian machine.
    const QImage image(frame.m_pixels.get(), static_cast<int>(frame.m_width), static_cast<int>(frame.m_height),
                       static_cast<qsizetype>(frame.m_stride), QImage::Format_RGB32);
    // The "PNG" format argument decides the format, whatever extension the path has.
    return image.save(QString::fromStdString(path), "PNG");
}

} // namespace

int main(int argc, char** argv)
{
    ProbeOptions options;
    std::string error;
    if (!ParseProbeCommandLine(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
        std::fprintf(stderr, "xpeg-probe: %s\nusage: xpeg-probe FILE [--frame N --out PICTURE.png | --walk-only] [--quiet]\n",
                     error.c_str());
        return 2;
    }
    // Printed before any reading, so this line appears even for a file that cannot be opened.
    std::printf("stream type %d (%s)\n", options.streamType, TypeName(options.streamType));
    if (options.walkOnly)
        return WalkOnly(options);
    CProbeDecoder decoder(options);
    // BGRX 32-bit frames are requested because WritePicture reads the pixels as RGB32.
    const bool walked = decoder.Decode(options.streamType, kFormatBgrx32, options.file);
    // A failed walk with no payloads at all counts as an unreadable file. With at least one
    // payload, the counts are still printed, the early end is reported, and the exit status
    // becomes 1 at the end.
    if (!walked && decoder.Payloads() == 0) {
        std::fprintf(stderr, "xpeg-probe: %s: cannot be read as %s (missing, unreadable or not of that kind)\n",
                     options.file.c_str(), TypeName(options.streamType));
        return 1;
    }
    std::printf("payloads %" PRIu64 "\npictures %lld\n", decoder.Payloads(), decoder.Pictures());
    if (!walked)
        std::fprintf(stderr, "xpeg-probe: %s: the walk ended early (damaged or truncated file)\n", options.file.c_str());
    if (options.frame >= 0) {
        // No frame is kept when the number is past the end; for example, --frame 10 on a file with
        // pictures 0 to 9 finds none.
        if (decoder.Wanted() == nullptr) {
            std::fprintf(stderr, "xpeg-probe: there is no picture %lld (the file has %lld)\n", options.frame,
                         decoder.Pictures());
            return 1;
        }
        if (!WritePicture(*decoder.Wanted(), options.out)) {
            std::fprintf(stderr, "xpeg-probe: cannot write %s\n", options.out.c_str());
            return 1;
        }
        std::printf("wrote picture %lld to %s\n", options.frame, options.out.c_str());
    }
    // Returns 1 when the walk ended early, even if the wanted picture was written.
    return walked ? 0 : 1;
}
