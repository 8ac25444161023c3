// Work buffers obtained without exceptions: an empty pointer means the memory was not there,
// and the caller fails cleanly instead of letting std::bad_alloc escape the module.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <sys/mman.h>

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

// A large buffer in 2 MB pages where the system grants them (left uninitialised, released with
// free): the kernel takes several times longer to hand out 25 MB in 4 KB pages, one fault and
// one cleared page at a time, than in 2 MB ones.
struct FreeBytes {
    void operator()(unsigned char* p) const { std::free(p); }
};
using LargeBuffer = std::unique_ptr<unsigned char[], FreeBytes>;
inline LargeBuffer alloc_large(size_t count) {
    constexpr size_t huge_page = size_t{2} << 20;
    if (count < huge_page)
        return LargeBuffer(static_cast<unsigned char*>(std::malloc(count ? count : 1)));
    if (count > SIZE_MAX - huge_page)
        return nullptr;
    const size_t rounded = (count + huge_page - 1) / huge_page * huge_page;
    auto* p = static_cast<unsigned char*>(std::aligned_alloc(huge_page, rounded));
    if (p)
        madvise(p, rounded, MADV_HUGEPAGE);
    return LargeBuffer(p);
}
