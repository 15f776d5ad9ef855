#pragma once

#include <cstdint>

// Messages of ClipHarvest's main window, numbered from the application's base as the rest
// of the system numbers its messages.
namespace AppMessage {
constexpr uint32_t kAppBase = 0x8000;
enum : uint32_t {
    ProcessQueue = kAppBase + 1,    // run the queue once the window is up
    ExportPercent = kAppBase + 5,   // wParam task id, lParam percent, while generating
    TrayNotify = kAppBase + 6,      // from the tray icon
    WizardFinished = kAppBase + 11, // a wizard ended with its finish
    WizardRequest = kAppBase + 12,  // lParam: const CDownloaderRequest* (a copy of its own)
    RunTaskFile = kAppBase + 13,    // lParam: const std::string* path (a copy of its own)
};
} // namespace AppMessage
