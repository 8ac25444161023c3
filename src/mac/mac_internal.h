// What the Macintosh container files share.
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/gfile.h"

// Reads exactly count bytes at offset; false on a failed seek or a short read.
bool mac_read_at(GFile* f, uint64_t offset, void* buf, size_t count);
// Where a MacBinary resource fork starts: after the data fork, on a 128-byte boundary.
uint32_t macbin_resource_begin(uint32_t data_length);
// Copies up to length bytes from the current position of f to out; false on a failed write,
// or on a short read when require_all.
bool mac_copy_range(GFile* f, GFile* out, uint64_t length, bool require_all);
