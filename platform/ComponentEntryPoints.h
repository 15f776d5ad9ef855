#pragma once

#include <cstdint>

// The entry points every library of components exports with C linkage (see
// ComponentRegistry.h): the registry finds them by name in the library it loads.
extern "C" {
int32_t DllRegisterServer();
int32_t DllUnregisterServer();
int32_t DllGetClassObject(const char* classId, void** factory);
int32_t DllCanUnloadNow();
}
