#pragma once

// Stand-in declaration of the picture fetcher until its own header lands in this tree.

#include "platform/MessageTarget.h"

#include <cstdint>
#include <string>

enum SnapshotMessage : uint32_t { kSnapshotPicture = 1094, kSnapshotFailed = 1095, kSnapshotOneShotDone = 1096 };

class CSnapshotThread {
public:
    explicit CSnapshotThread(CMessagePort control);
    ~CSnapshotThread();
    CSnapshotThread(const CSnapshotThread&) = delete;
    CSnapshotThread& operator=(const CSnapshotThread&) = delete;

    bool Start(const std::string& server, uint16_t port, const std::string& user, const std::string& password,
               uint32_t camera, int32_t refreshMs);
    bool Stop();
    void Quit();

private:
    CMessagePort m_control;
    bool m_running = false;
};
