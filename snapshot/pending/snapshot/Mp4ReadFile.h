#pragma once

// Stand-in declaration of the MP4 reader until its own header lands in this tree.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CMp4ReadFile {
public:
    bool Open(const std::string& path);
    size_t ReadFirstFrame();
    const uint8_t* Frame() const;
    const std::vector<uint8_t>& Config() const;
    void Close();

private:
    std::vector<uint8_t> m_config;
};
