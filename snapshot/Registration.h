#pragma once

// The component entry points of the snapshot control library: self-registration of its
// type library record, the control and its property page, and their factories.
#include "platform/ComponentEntryPoints.h"

#include <cstdint>

// Result of DllRegisterServer / DllUnregisterServer when the type library record cannot
// be written or removed (a class that fails gives CComponentRegistry::kRegistrationFailed).
constexpr int32_t kTypeLibraryRegistrationFailed = static_cast<int32_t>(0x80040200);
