#pragma once

#include <string>

// Whether the window system can be reached before a Qt application is made for it: Qt
// aborts the process when it cannot connect. A platform that needs no display (offscreen,
// minimal, vnc) always can; otherwise the X11 server of DISPLAY must accept a connection,
// or the Wayland socket of WAYLAND_DISPLAY must exist. False with the reason otherwise.
bool CanOpenDisplay(std::string& reason);
