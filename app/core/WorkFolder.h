#pragma once

#include <cstdint>
#include <string>

// The folder a download task downloads its recordings into, beside its output file and
// its own (record ids are numbered per recorder: two tasks writing into one folder would
// overwrite each other's files).
namespace WorkFolder {

// "<output>.<process id>-<task id>.work".
std::string PathFor(const std::string& outputName, int32_t taskId);

// Makes the folder (an existing one is used as it is): false with the reason in `error`.
bool Create(const std::string& path, std::string& error);

// Deletes the folder and what it holds; nothing happens for "".
void Remove(const std::string& path);

} // namespace WorkFolder
