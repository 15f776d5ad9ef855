#pragma once

#include <string>
#include <vector>

// How a program run on a small disk of its own ended.
struct TmpfsRunResult {
    std::string refusal;           // why the disk could not be made ("" when it was)
    int exitCode = -1;             // -1 when the program did not exit by itself in time
    std::string err;               // its standard output and error
    std::vector<std::string> left; // what the disk held at the end: "PATH SIZE", PATH below the folder
};

// Runs a program in a mount namespace of its own, in which a tmpfs of `size` (as mount
// takes it: "2m") covers `folder`, so that the program finds that folder as small as a
// nearly full disk while nothing outside the namespace sees it. The namespace is made by a
// child process: a plain one when the process may mount, else one inside a user namespace
// of its own; when neither is allowed the program does not run and `refusal` says why.
// The program gets exactly `environment` ("NAME=VALUE" entries) and is killed with its
// child after `timeoutMs`.
TmpfsRunResult RunInTmpfs(const std::string& folder, const std::string& size, const std::string& program,
                          const std::vector<std::string>& args, const std::vector<std::string>& environment,
                          int timeoutMs);
