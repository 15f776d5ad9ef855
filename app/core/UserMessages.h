#pragma once

#include <string>

// Where the program's messages to the user go: message boxes in the window, standard
// error in a run without one.
class IUserMessages {
public:
    enum class Kind { Error, Warning, Information };
    virtual ~IUserMessages() = default;
    virtual void Show(Kind kind, const std::string& text) = 0;
    // A yes/no question with a warning; true for yes. A front with nobody to answer says no,
    // which leaves things as they are.
    virtual bool Ask(const std::string& /*text*/) { return false; }
};
