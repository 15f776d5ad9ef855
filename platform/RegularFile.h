#pragma once

#include <cstdio>
#include <string>

// Opens a file for reading only when it is a regular file. Opening a named pipe or a device
// for reading can wait without end for a writer (a request naming such a path would stop the
// program), so the path is opened without waiting and looked at before anything is read.
// Returns the open stream, or nullptr with the reason.
std::FILE* OpenRegularFile(const std::string& path, std::string& error);
