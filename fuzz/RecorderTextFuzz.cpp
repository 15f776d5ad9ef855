// Feeds arbitrary bytes as a recorder text, ended both ways, and checks what is shown: it
// holds no control characters, and converting it again leaves it as it is (so it is UTF-8).
#include "platform/RecorderText.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (const auto ending : {RecorderText::Ending::Complete, RecorderText::Ending::AtLimit}) {
        const std::string shown = RecorderText::ToUtf8(bytes, ending);
        for (const char c : shown) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x20 || byte == 0x7F)
                std::abort();
        }
        if (RecorderText::ToUtf8(shown, ending) != shown)
            std::abort();
    }
    return 0;
}
