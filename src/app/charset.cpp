// Character-set copies. Byte strings are single-byte text here, so both directions are copies
// that never write past the destination.
#include "app/app.h"

#include <cstring>

int global_codepage = CODEPAGE_SBCS;

namespace {

int copy_bytes(char* dst, int dstlen, const char* src, int srclen) {
    if (srclen < 0)
        return 0;
    if (dstlen == 0)
        return srclen;
    if (dst == nullptr || dstlen < srclen)
        return 0;
    memcpy(dst, src, static_cast<size_t>(srclen));
    return srclen;
}

} // namespace

int cs_to_narrow(char* nstr, int nlen, const char* wstr, int wlen) {
    return copy_bytes(nstr, nlen, wstr, wlen);
}

int narrow_to_cs(char* wstr, int wlen, const char* nstr, int nlen) {
    return copy_bytes(wstr, wlen, nstr, nlen);
}
