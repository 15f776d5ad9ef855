#pragma once

#include <string>

// The user's folders as the XDG base directory rules name them: a variable holding an
// absolute path wins, else the usual folder under the home folder ($HOME, else the
// account's home from the password database).
namespace UserFolders {
std::string Home();
std::string DataHome();   // $XDG_DATA_HOME, ~/.local/share
std::string StateHome();  // $XDG_STATE_HOME, ~/.local/state
std::string ConfigHome(); // $XDG_CONFIG_HOME, ~/.config
} // namespace UserFolders
