#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Where ClipHarvest keeps its settings: the user's and the machine's keys
// "Software\Veltrisco Vududov\ClipHarvest", each with the subkeys "Main" and "Window".
class CAppSettings {
public:
    static constexpr char kKey[] = "Software\\Veltrisco Vududov\\ClipHarvest";
    static constexpr char kMain[] = "Main";
    static constexpr char kWindow[] = "Window";

    // The user's chosen language ("Window"/"Language"), when stored.
    static std::optional<uint32_t> StoredLanguage();
    // Records the running program's path in the machine's "Main"/"ExecutableName". A machine
    // key the user may not write is no failure: false only says it was not recorded.
    static bool WriteExecutableName(const std::string& path);
    static bool DeleteExecutableName();

    // The folder of task files: the user's "Main"/"Workspace", else the documents folder +
    // "/ClipHarvest". A missing folder is made (mode 0700: task files hold recorder
    // passwords) and then named with a final "/"; an existing one is named as it is (users
    // of the workspace add a missing separator themselves).
    static std::string Workspace();
};
