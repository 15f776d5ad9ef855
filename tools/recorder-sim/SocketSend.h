#pragma once

#include <string_view>

// Sends all the bytes on a connected socket, retrying a call interrupted by a signal a
// bounded number of times. False when the peer went away or the socket failed.
bool SendAllBytes(int fd, std::string_view bytes);
