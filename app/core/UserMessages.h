#pragma once

#include <string>

// Where the program's messages to the user go: message boxes in the window, standard
// error in a run without one.
class IUserMessages {
public:
    enum class Kind { Error, Information };
    virtual ~IUserMessages() = default;
    virtual void Show(Kind kind, const std::string& text) = 0;
};
