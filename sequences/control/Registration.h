#pragma once

// The component entry points of the sequences control library.
#include "platform/ComponentEntryPoints.h"
