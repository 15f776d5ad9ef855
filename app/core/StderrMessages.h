#pragma once

#include "app/core/UserMessages.h"

// Messages as lines on standard error, "clipharvest: " before each line.
class CStderrMessages : public IUserMessages {
public:
    void Show(Kind kind, const std::string& text) override;
};
