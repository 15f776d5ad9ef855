#pragma once

#include <cstddef>
#include <string>

// The longest first line a password file may have.
inline constexpr size_t kMaxPasswordFileLine = 4096;

// The first line of a password file, without its line end (LF or CR LF): a password need
// not stand in a command line, which every local user can read in the process list. False
// with `error` when the file cannot be read or its first line is longer than
// kMaxPasswordFileLine bytes. The read buffer is wiped afterwards.
bool ReadPasswordFile(const std::string& path, std::string& line, std::string& error);
