#pragma once

#include <cstdint>

// Ids of ClipHarvest's icons, drawn by the program itself (app/ui IconLibrary).
namespace IconId {
enum : uint32_t {
    MainWindow = 128,    // the program's icon: window and about box
    AnimationFirst = 180, // six frames of the tray animation while tasks are active
    AnimationLast = 185,
    Idle = 186,          // nothing active, nothing completed
    IdleError = 187,     // nothing active or completed, some task failed
    Done = 188,          // nothing active, some task completed
    DoneError = 189,     // nothing active, some task completed and some failed
};
} // namespace IconId
