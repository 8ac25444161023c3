// Resource limits of one run: the pixels of any raster rendered, read or allocated, and the
// bytes of temporary data written (decompressed and copied inputs included). Each has a default
// that real artwork passes and an environment variable to change it.
#pragma once

#include <cstdint>

// OMBRASK_AREA_LIMIT, default 2^30 pixels.
std::uint64_t limit_area();
// OMBRASK_DISK_LIMIT, default 8 GiB or the free space of the temporary directory if less.
std::uint64_t limit_disk();

// 0 when a width x height raster is within the area limit; otherwise reports a message naming
// the limit and its variable and returns -1. `what` names the raster in that message.
int limit_check_area(std::uint64_t width, std::uint64_t height, const char* what);

// Counts bytes of temporary data this run is about to write: 0 when they still fit under the
// disk limit, otherwise reports a message naming the limit and its variable and returns -1
// (the bytes are then not counted).
int limit_charge_disk(std::uint64_t bytes, const char* what);

// Bytes charged so far in this run.
std::uint64_t limit_disk_used();

// Reads the variables again and forgets the bytes charged (for tests).
void limit_reset();

// Parses a limit value: a decimal number, optionally followed by K, M, G or T (powers of 1024,
// either case). Returns false for anything else or for a value past 2^64 - 1.
bool limit_parse(const char* text, std::uint64_t* value);
