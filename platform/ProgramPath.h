#pragma once

#include <string>

// The full path of the running program (links resolved), "" when the system does not say.
std::string RunningProgramPath();
