/*
 * Reads the kernel's power supply attributes as short text files and decides from them whether the
 * computer runs on battery. OnBattery walks the entries of the root folder and asks Attribute for
 * each entry's type, scope, status or online line.
 */
#include "app/core/PowerSupply.h"

#include <filesystem>
#include <fstream>

namespace {

// Attribute reads at most this many bytes, so a longer file is cut and only its first line is
// kept.
constexpr std::streamsize kMaxAttributeBytes = 64;

std::string Trimmed(std::string text)
{
    const char* space = " \t\r\n";
    const size_t first = text.find_first_not_of(space);
    if (first == std::string::npos)
        return {};
    // Example: "  Mains\n" gives first 2 and last 6, so substr(2, 5) is "Mains".
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

} // namespace

CPowerSupply::CPowerSupply(std::string root)
    : m_root(std::move(root))
{
}

std::string CPowerSupply::Attribute(const std::string& supply, const char* name)
{
    std::ifstream file(supply + "/" + name, std::ios::binary);
    char buffer[kMaxAttributeBytes] = {};
    file.read(buffer, sizeof buffer);
    // A file that cannot be opened leaves gcount at 0, so the result is "".
    std::string text(buffer, static_cast<size_t>(file.gcount()));
    return Trimmed(text.substr(0, text.find('\n')));
}

bool CPowerSupply::OnBattery() const
{
    bool discharging = false;
    bool mainsOnline = false;
    std::error_code error;
    int seen = 0;
    // seen counts every entry, supply or not, so at most kMaxSupplies are read; an unreadable root
    // ends the loop at once and the answer is false.
    for (std::filesystem::directory_iterator it(m_root, error), end; !error && it != end && seen < kMaxSupplies;
         it.increment(error), ++seen) {
        const std::string supply = it->path().string();
        const std::string type = Attribute(supply, "type");
        // Batteries of mice, keyboards and pads say "Device": they do not power the computer.
        if (type == "Battery" && Attribute(supply, "scope") != "Device" && Attribute(supply, "status") == "Discharging")
            discharging = true;
        else if (type == "Mains" && Attribute(supply, "online") == "1")
            mainsOnline = true;
    }
    // One online mains supply outweighs any discharging battery.
    return discharging && !mainsOnline;
}
