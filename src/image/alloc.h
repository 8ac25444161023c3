// Work buffers obtained without exceptions: an empty pointer means the memory was not there,
// and the caller fails cleanly instead of letting std::bad_alloc escape the module.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

template <typename T> std::unique_ptr<T[]> alloc_array(size_t count) {
    std::unique_ptr<T[]> p(new (std::nothrow) T[count ? count : 1]());
    return p;
}

// Left uninitialised, for buffers that are filled completely before they are read.
inline std::unique_ptr<unsigned char[]> alloc_uninit(size_t count) {
    return std::unique_ptr<unsigned char[]>(new (std::nothrow) unsigned char[count ? count : 1]);
}

inline std::unique_ptr<unsigned char[]> alloc_bytes(size_t count, unsigned char fill = 0) {
    auto p = alloc_array<unsigned char>(count);
    if (p && fill)
        std::memset(p.get(), fill, count ? count : 1);
    return p;
}
