#pragma once

#include <string>

// A download is written under its final name plus ".part" and gets its final name only once
// it is complete, so that a file under a final name is always whole: a failed or cancelled
// download leaves nothing that looks finished (and keeps an earlier file of that name).
namespace PartFile {

constexpr const char* kSuffix = ".part";

// Where the file of `finalPath` is written while it is not complete.
std::string PathOf(const std::string& finalPath);

// Makes the written file durable and gives it its final name (replacing a file of that
// name). False, with the cause in `error`, when that fails; the ".part" file is removed then.
bool Publish(const std::string& finalPath, std::string& error);

// Removes the ".part" file of `finalPath`, if there is one.
void Discard(const std::string& finalPath);

} // namespace PartFile
