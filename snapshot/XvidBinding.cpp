/*
 * Loads the library on the first Decode and keeps it until Unbind. Decode reads the picture size
 * from the configuration's layer headers and checks the frame's headers against it. It creates a
 * decoder instance, feeds it the configuration and then the frame through the padded input buffer,
 * and destroys the instance. Only after that does it copy the rows out and swap the result into
 * the caller's picture.
 */
#include "snapshot/XvidBinding.h"

#include "sequences/download/Mp4File.h"

#include <dlfcn.h>
#include <xvid.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

// The interface version the binding speaks; the library takes it from 1.1 on.
constexpr int kXvidVersion = 0x10100;
// Bytes of zeros after the input: the library's bit reader fetches words ahead.
constexpr size_t kInputPadding = 64;
// A VOL header's fields up to the picture size take fewer bytes than this.
constexpr size_t kVolHeaderBytes = 32;

// Matches the prefix 00 00 01 followed by a byte from 0x20 to 0x2F, so layers 0 to 15 all match.
bool IsVolStartCode(const uint8_t* p)
{
    return p[0] == 0 && p[1] == 0 && p[2] == 1 && (p[3] & 0xF0) == 0x20;
}

// Checks every video object layer header in `bytes`: each must be readable and give the
// same picture size (`width`, `height`; 0 when none was seen yet). False when one does not.
bool CheckLayerSizes(const uint8_t* bytes, size_t length, int32_t& width, int32_t& height)
{
    // Every byte offset is scanned. A buffer without a start code leaves width and height as they
    // were and passes.
    for (size_t i = 0; i + 4 <= length; ++i) {
        if (!IsVolStartCode(bytes + i))
            continue;
        // The size reader takes layer 0's start code; any layer number reads the same.
        std::array<uint8_t, kVolHeaderBytes> header{};
        const size_t take = std::min(header.size(), length - i);
        std::copy_n(bytes + i, take, header.begin());
        header[3] = 0x20;
        uint16_t w = 0;
        uint16_t h = 0;
        if (!CMp4File::ReadVideoSize(header.data(), take, w, h))
            return false;
        // The first layer sets the size, since width is 0 until then. A later layer of another
        // size fails, for example 176 x 144 after 352 x 288.
        if (width != 0 && (w != width || h != height))
            return false;
        width = w;
        height = h;
    }
    return true;
}

} // namespace

CXvidBinding::CXvidBinding(std::string libraryName, Notice notice)
    : m_libraryName(std::move(libraryName)), m_notice(std::move(notice))
{
}

CXvidBinding::~CXvidBinding()
{
    Unbind();
}

void CXvidBinding::Unbind()
{
    if (m_library != nullptr)
        dlclose(m_library);
    m_library = nullptr;
    m_global = nullptr;
    m_decore = nullptr;
}

bool CXvidBinding::Bind()
{
    // A failed bind leaves m_decore null, so the next Decode loads the library again and tells the
    // notice again.
    if (m_decore != nullptr)
        return true;
    m_library = dlopen(m_libraryName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m_library == nullptr) {
        const std::string text = m_libraryName + " not found";
        if (m_notice)
            m_notice(text, "Error");
        else
            std::fprintf(stderr, "%s\n", text.c_str());
        return false;
    }
    m_global = reinterpret_cast<Entry>(dlsym(m_library, "xvid_global"));
    m_decore = reinterpret_cast<Entry>(dlsym(m_library, "xvid_decore"));
    xvid_gbl_init_t init{};
    init.version = kXvidVersion;
    // Any failure here closes the library again through Unbind, so no half-bound state is kept.
    if (m_global == nullptr || m_decore == nullptr || m_global(nullptr, XVID_GBL_INIT, &init, nullptr) < 0) {
        Unbind();
        return false;
    }
    return true;
}

bool CXvidBinding::TakeInput(const uint8_t* bytes, size_t length)
{
    if (length == 0 || length > kMaxInput || bytes == nullptr)
        return false;
    // The buffer only grows. Zeroing the padding every time also clears bytes that a longer
    // earlier input left there.
    if (m_input.size() < length + kInputPadding)
        m_input.resize(length + kInputPadding);
    std::copy_n(bytes, length, m_input.begin());
    std::fill_n(m_input.begin() + static_cast<ptrdiff_t>(length), kInputPadding, uint8_t{0});
    return true;
}

CXvidBinding::Units CXvidBinding::DecodeUnits(void* handle, size_t length, int32_t width, int32_t height,
                                              bool untilPicture)
{
    Units units;
    size_t at = 0;
    // Each round consumes at least one byte.
    while (at < length) {
        xvid_dec_frame_t frame{};
        frame.version = kXvidVersion;
        frame.general = XVID_LOWDELAY;
        frame.bitstream = m_input.data() + at;
        frame.length = static_cast<int>(length - at);
        frame.output.csp = XVID_CSP_BGR;
        frame.output.plane[0] = m_output.data();
        frame.output.stride[0] = static_cast<int>(m_outputStride);
        xvid_dec_stats_t stats{};
        stats.version = kXvidVersion;
        // The result is the number of bytes consumed. A layer of another size fails, because
        // m_output and m_scratch were sized for the checked one.
        const int used = m_decore(handle, XVID_DEC_DECODE, &frame, &stats);
        if (used < 0 || (stats.type == XVID_TYPE_VOL &&
                         (stats.data.vol.width != width || stats.data.vol.height != height))) {
            units.failed = true;
            return units;
        }
        units.layer = units.layer || stats.type == XVID_TYPE_VOL;
        // Only positive types are coded pictures. XVID_TYPE_VOL is negative in xvid.h, so a layer
        // header alone does not count as a picture.
        units.picture = units.picture || stats.type > 0;
        // A call that uses 0 bytes also ends the loop; advancing by 0 would repeat the same call.
        if ((untilPicture && units.picture) || used == 0)
            break;
        at += static_cast<size_t>(used);
    }
    return units;
}

void CXvidBinding::CopyPicture(int32_t width, int32_t height)
{
    const size_t rowBytes = static_cast<size_t>(width) * 3;
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(m_scratch.Row(y), m_output.data() + static_cast<size_t>(y) * m_outputStride, rowBytes);
}

int CXvidBinding::Decode(const uint8_t* config, size_t configLength, const uint8_t* frame, size_t frameLength,
                         CSnapshotPicture& picture)
{
    if (!Bind())
        return -1;
    int32_t width = 0;
    int32_t height = 0;
    // The configuration needs a layer header, which is why width is checked for 0 here. The frame
    // only has to match any layer header it carries.
    if (config == nullptr || frame == nullptr || !CheckLayerSizes(config, configLength, width, height) ||
        width == 0 || !CheckLayerSizes(frame, frameLength, width, height) || !m_scratch.Resize(width, height))
        return -1;
    // Room for whole macroblocks: the library's colour conversion works on blocks of pixels.
    m_outputStride = ((static_cast<size_t>(width) + 15) & ~size_t{15}) * 3;
    // For example, 350 x 250 gives a stride of 352 * 3 = 1056 and 256 rows, which is 270336 bytes.
    const size_t outputBytes = m_outputStride * ((static_cast<size_t>(height) + 15) & ~size_t{15});
    if (m_output.size() < outputBytes)
        m_output.resize(outputBytes);

    xvid_dec_create_t create{};
    create.version = kXvidVersion;
    if (m_decore(nullptr, XVID_DEC_CREATE, &create, nullptr) < 0 || create.handle == nullptr)
        return -1;
    bool decoded = false;
    if (TakeInput(config, configLength)) {
        const Units layer = DecodeUnits(create.handle, configLength, width, height, false);
        if (!layer.failed && layer.layer && TakeInput(frame, frameLength)) {
            const Units picture = DecodeUnits(create.handle, frameLength, width, height, true);
            decoded = !picture.failed && picture.picture;
        }
    }
    // Reached on every path once the instance exists, so it is never leaked.
    m_decore(create.handle, XVID_DEC_DESTROY, nullptr, nullptr);
    if (!decoded)
        return -1;
    CopyPicture(width, height);
    // The caller's old picture becomes the next scratch picture.
    std::swap(m_scratch, picture);
    return static_cast<int>(picture.Header().sizeImage);
}
