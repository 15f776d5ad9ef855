#pragma once

#include "snapshot/SnapshotPicture.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Decodes one MPEG-4 Visual picture (decoder configuration plus one coded frame) into a
// snapshot picture with the Xvid library, loaded at run time on first use and kept loaded
// until this object goes.
//
// When the library cannot be loaded, every attempt tells `notice` ("<library> not found",
// caption "Error"; without a notice the text goes to stderr) and fails. Missing entry points
// or an initialisation that fails give a plain failure.
//
// The picture size is read from the configuration's video object layer header before
// anything is decoded: a configuration without one, with a layer the size check cannot read,
// or with a picture that does not fit a CSnapshotPicture is refused, and so is a frame that
// carries a layer header of another size. The inputs are copied into a padded buffer (the
// library reads whole words past the end of its input) and the picture is decoded into a
// buffer with room for the library's whole macroblocks, then copied into a scratch picture
// that is swapped with the caller's on success.
class CXvidBinding {
public:
    using Notice = std::function<void(const std::string& text, const std::string& caption)>;

    explicit CXvidBinding(std::string libraryName = "libxvidcore.so.4", Notice notice = {});
    virtual ~CXvidBinding();
    CXvidBinding(const CXvidBinding&) = delete;
    CXvidBinding& operator=(const CXvidBinding&) = delete;

    // The picture's size in bytes (its rows padded to 4 bytes), or -1 (`picture` left as it
    // was).
    int Decode(const uint8_t* config, size_t configLength, const uint8_t* frame, size_t frameLength,
               CSnapshotPicture& picture);

    // The longest configuration or frame taken.
    static constexpr size_t kMaxInput = 8u << 20;

private:
    using Entry = int (*)(void*, int, void*, void*);

    bool Bind();
    void Unbind();
    struct Units {
        bool failed = false;
        bool layer = false;   // a video object layer header was decoded
        bool picture = false; // a picture came out
    };
    // Decodes the first `length` bytes of m_input unit by unit, up to the first picture when
    // untilPicture is set. A layer of another size than width x height fails.
    Units DecodeUnits(void* handle, size_t length, int32_t width, int32_t height, bool untilPicture);
    bool TakeInput(const uint8_t* bytes, size_t length);
    void CopyPicture(int32_t width, int32_t height);

    std::string m_libraryName;
    Notice m_notice;
    void* m_library = nullptr;
    Entry m_global = nullptr;
    Entry m_decore = nullptr;
    std::vector<uint8_t> m_input;
    std::vector<uint8_t> m_output;
    size_t m_outputStride = 0;
    CSnapshotPicture m_scratch;
};
