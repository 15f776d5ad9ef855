#pragma once

#include <cstdint>

// The component entry points of the snapshot control library (see ComponentRegistry.h):
// self-registration of its type library record, the control and its property page, and
// their factories.
extern "C" {
int32_t DllRegisterServer();
int32_t DllUnregisterServer();
int32_t DllGetClassObject(const char* classId, void** factory);
int32_t DllCanUnloadNow();
}

// Result of DllRegisterServer / DllUnregisterServer when the type library record cannot
// be written or removed (a class that fails gives CComponentRegistry::kRegistrationFailed).
constexpr int32_t kTypeLibraryRegistrationFailed = static_cast<int32_t>(0x80040200);
