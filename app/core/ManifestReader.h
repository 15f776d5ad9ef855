#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Reads back an export's record ("NAME.avi.manifest.json", see CExportManifest): the
// video's file, size, SHA-256 and picture count, and each downloaded file's path, record,
// size and SHA-256. The text is outside input: its size, every string's length and the
// number of files are bounded, and a record that breaks a bound or lacks a field is
// refused as a whole.
class CManifestReader {
public:
    static constexpr size_t kMaxBytes = 4 * 1024 * 1024;
    static constexpr size_t kMaxText = 4096;
    static constexpr size_t kMaxInputs = 100000;

    struct Item {
        std::string path; // as recorded: the video's file name, a download's full path
        int64_t record = -1;
        uint64_t bytes = 0;
        std::string sha256; // 64 lower-case hexadecimal digits
        uint64_t pictures = 0;
    };

    // False, with the reason in `error`, when the text is not such a record.
    bool Parse(std::string_view text, std::string& error);

    const Item& Output() const { return m_output; }
    const std::vector<Item>& Inputs() const { return m_inputs; }

private:
    Item m_output;
    std::vector<Item> m_inputs;
};
