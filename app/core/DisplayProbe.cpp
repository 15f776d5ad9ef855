/*
 * Decides, before Qt is started, whether a display can be reached. An explicit QT_QPA_PLATFORM
 * picks the test: none for platforms without a display, an X11 connection for xcb, a socket check
 * for wayland. With no recognised platform Wayland is tried first and X11 second. Only X11's
 * reason, or the note that no display variable is set, is reported.
 */
#include "app/core/DisplayProbe.h"

#include <cstdlib>
#include <dlfcn.h>
#include <sys/stat.h>

namespace {

std::string Environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool StartsWith(const std::string& text, const char* prefix)
{
    return text.rfind(prefix, 0) == 0;
}

// Connects to the X server as Qt's xcb platform would, through the same library.
bool CanConnectX11(std::string& reason)
{
    const std::string display = Environment("DISPLAY");
    if (display.empty()) {
        reason = "DISPLAY is not set";
        return false;
    }
    // libxcb is opened at run time; if it or one of its three functions is missing, the probe
    // reports no connection.
    void* library = ::dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        reason = "libxcb.so.1 not found";
        return false;
    }
    using Connect = void* (*)(const char*, int*);
    using HasError = int (*)(void*);
    using Disconnect = void (*)(void*);
    auto connect = reinterpret_cast<Connect>(::dlsym(library, "xcb_connect"));
    auto hasError = reinterpret_cast<HasError>(::dlsym(library, "xcb_connection_has_error"));
    auto disconnect = reinterpret_cast<Disconnect>(::dlsym(library, "xcb_disconnect"));
    bool connected = false;
    if (connect && hasError && disconnect) {
        void* connection = connect(display.c_str(), nullptr);
        // xcb_connect reports failure through xcb_connection_has_error, so the error check
        // decides, and any returned connection is closed again.
        connected = connection && hasError(connection) == 0;
        if (connection)
            disconnect(connection);
    }
    ::dlclose(library);
    if (!connected)
        reason = "the X display \"" + display + "\" cannot be reached";
    return connected;
}

bool HasWaylandSocket(std::string& reason)
{
    const std::string name = Environment("WAYLAND_DISPLAY");
    if (name.empty()) {
        reason = "WAYLAND_DISPLAY is not set";
        return false;
    }
    // A relative name is looked up in XDG_RUNTIME_DIR: "wayland-0" with /run/user/1000 gives
    // /run/user/1000/wayland-0.
    const std::string path = name.front() == '/' ? name : Environment("XDG_RUNTIME_DIR") + "/" + name;
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode))
        return true;
    reason = "the Wayland display \"" + name + "\" cannot be reached";
    return false;
}

} // namespace

bool CanOpenDisplay(std::string& reason)
{
    const std::string platform = Environment("QT_QPA_PLATFORM");
    // Prefixes are compared, so a platform name followed by options still matches.
    if (StartsWith(platform, "offscreen") || StartsWith(platform, "minimal") || StartsWith(platform, "vnc"))
        return true;
    if (StartsWith(platform, "xcb"))
        return CanConnectX11(reason);
    if (StartsWith(platform, "wayland"))
        return HasWaylandSocket(reason);
    std::string waylandReason;
    if (HasWaylandSocket(waylandReason))
        return true;
    if (CanConnectX11(reason))
        return true;
    if (Environment("DISPLAY").empty())
        reason = "neither DISPLAY nor WAYLAND_DISPLAY is set";
    return false;
}
