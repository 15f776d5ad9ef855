#pragma once

// Stand-in declaration of the MPEG-4 decoder binding until its own header lands in this tree.

#include "snapshot/SnapshotPicture.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

class CXvidBinding {
public:
    using Notice = std::function<void(const std::string& text, const std::string& caption)>;
    explicit CXvidBinding(std::string libraryName = "libxvidcore.so.4", Notice notice = {});
    int Decode(const uint8_t* config, size_t configLength, const uint8_t* frame, size_t frameLength,
               CSnapshotPicture& picture);

private:
    std::string m_libraryName;
    Notice m_notice;
};
