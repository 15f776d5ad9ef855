/*
 * Reads and writes the program's settings through CSettingsStore, each call opening its own store
 * on the user's or the machine's hive, so no state is kept between calls.
 */
#include "app/core/AppSettings.h"

#include "platform/SettingsStore.h"

#include <QStandardPaths>

#include <sys/stat.h>

namespace {
// Joins kKey and a subkey with a backslash, so kMain names kKey followed by a backslash and
// "Main".
std::string SubKey(const char* subKey)
{
    return std::string(CAppSettings::kKey) + "\\" + subKey;
}
} // namespace

std::optional<uint32_t> CAppSettings::StoredLanguage()
{
    return CSettingsStore(CSettingsStore::Hive::CurrentUser, SubKey(kWindow)).ReadDword("Language");
}

bool CAppSettings::WriteExecutableName(const std::string& path)
{
    return CSettingsStore(CSettingsStore::Hive::LocalMachine, SubKey(kMain)).WriteString("ExecutableName", path);
}

bool CAppSettings::DeleteExecutableName()
{
    return CSettingsStore(CSettingsStore::Hive::LocalMachine, SubKey(kMain)).DeleteValue("ExecutableName");
}

std::string CAppSettings::Workspace()
{
    const std::optional<std::string> stored =
        CSettingsStore(CSettingsStore::Hive::CurrentUser, SubKey(kMain)).ReadString("Workspace");
    std::string folder = stored.value_or(
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString() + "/ClipHarvest");
    if (!stored) {
        // The documents folder itself may be missing in a fresh home.
        const std::string documents = folder.substr(0, folder.rfind('/'));
        ::mkdir(documents.c_str(), 0700);
    }
    // mkdir returns 0 only when it made the folder; an existing folder, or a failure, keeps the
    // name without the slash.
    if (::mkdir(folder.c_str(), 0700) == 0)
        folder += '/';
    return folder;
}
