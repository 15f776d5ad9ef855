#pragma once

#include <cstdint>

// A port on 127.0.0.1 that nothing listens on (bound for a moment, then let go).
uint16_t ClosedPort();
