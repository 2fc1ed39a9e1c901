// The process's resident memory, read from /proc/self/status: now, and the peak since the last
// reset. Any benchmark may include it; unlike AllocationCounter.h it replaces nothing.
#pragma once
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ResidentMemory {

// Resets the process's peak resident size to its current size.
inline void resetPeakResident()
{
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

// A size line of /proc/self/status ("VmRSS:", "VmHWM:") in bytes.
inline double statusBytes(const char* key)
{
    double kb = 0;
    const std::size_t length = std::strlen(key);
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, key, length) == 0)
                kb = std::atof(line + length);
        std::fclose(f);
    }
    return kb * 1024.0;
}

// The resident size in bytes now (VmRSS).
inline double residentBytes() { return statusBytes("VmRSS:"); }

// The peak resident size in bytes since the last reset (VmHWM).
inline double peakResidentBytes() { return statusBytes("VmHWM:"); }

// The same figures in MiB.
inline double residentMB() { return residentBytes() / 1048576.0; }
inline double peakResidentMB() { return peakResidentBytes() / 1048576.0; }
} // namespace ResidentMemory
