#pragma once

// Stand-in declaration of the AVI reader until its own header lands in this tree.

#include <cstddef>
#include <cstdint>
#include <string>

class CAviReadFile {
public:
    bool Open(const std::string& path);
    int ReadFrame(size_t index);
    const uint8_t* FrameData() const;
    size_t FrameCount() const;
};
