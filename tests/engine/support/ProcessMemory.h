// The resident memory of the test process itself, for tests that must show
// memory stays bounded (and must stop before filling the machine when not).
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

namespace testmemory {

// Bytes from /proc/self/status: the current resident size ("VmRSS") or its
// peak ("VmHWM"); 0 when unknown.
inline uint64_t resident_bytes(const char *field = "VmRSS") {
    std::ifstream status("/proc/self/status");
    const std::string key = std::string(field) + ":";
    for (std::string line; std::getline(status, line);)
        if (line.rfind(key, 0) == 0)
            return std::stoull(line.substr(key.size())) * 1024; // given in kB
    return 0;
}

} // namespace testmemory
