// Printer-language probe: tells PCL, PCL XL and PJL-wrapped jobs from PostScript by looking at
// the first bytes of a file, and picks up the resolution a PJL header announces.
#include <cstring>
#include <string_view>

#include "doc/doc.h"

namespace {

bool starts_with(const char* str, int len, std::string_view prefix) {
    return len >= 0 && static_cast<size_t>(len) >= prefix.size() &&
           std::memcmp(str, prefix.data(), prefix.size()) == 0;
}

// Skips blanks, then an optional "=" and the blanks after it. Returns the new position and
// whether the "=" was there.
int skip_assignment(const char* p, int pos, int n, bool* had_equals) {
    while (pos < n && p[pos] == ' ')
        pos++;
    *had_equals = pos < n && p[pos] == '=';
    if (*had_equals) {
        pos++;
        while (pos < n && p[pos] == ' ')
            pos++;
    }
    return pos;
}

unsigned int leading_decimal(const char* p, int n) {
    // The value is read from a copy of at most 15 bytes of the line.
    const int limit = n < 15 ? n : 15;
    unsigned int value = 0;
    for (int i = 0; i < limit && p[i] >= '0' && p[i] <= '9'; i++)
        value = value * 10 + static_cast<unsigned int>(p[i] - '0');
    return value;
}

PclType enter_language(const char* p, int r, PclType current) {
    if (starts_with(p, r, "POSTSCRIPT"))
        return PCLTYPE_POSTSCRIPT;
    if (starts_with(p, r, "PCLXL"))
        return PCLTYPE_PXL;
    if (starts_with(p, r, "PCL"))
        return PCLTYPE_PCL;
    return current;
}

} // namespace

int doc_pl_readline(const char* str, int len) {
    int idx = 0;
    while (idx < len && str[idx] != '\r' && str[idx] != '\n')
        idx++;
    while (idx < len && (str[idx] == '\r' || str[idx] == '\n'))
        idx++;
    return idx;
}

PclType doc_pjl_parse(const char* str, int len, unsigned int* resolution) {
    const std::string_view uel(PJL_UEL, PJL_UEL_LEN);
    if (!starts_with(str, len, uel))
        return PCLTYPE_UNKNOWN;
    PclType answer = PCLTYPE_PCL;
    int idx = static_cast<int>(PJL_UEL_LEN);
    for (;;) {
        int n = doc_pl_readline(str + idx, len - idx);
        if (n == 0)
            break;
        const char* p = str + idx;
        if (starts_with(p, n, uel)) {
            p += PJL_UEL_LEN;
            idx += static_cast<int>(PJL_UEL_LEN);
            n -= static_cast<int>(PJL_UEL_LEN);
            if (n == 0)
                break;
        }
        if (p[0] != '@')
            break;
        constexpr std::string_view set_res = "@PJL SET RESOLUTION";
        constexpr std::string_view enter = "@PJL ENTER LANGUAGE";
        bool equals = false;
        if (starts_with(p, n, set_res)) {
            const int pos = skip_assignment(p, static_cast<int>(set_res.size()), n, &equals);
            if (equals)
                *resolution = leading_decimal(p + pos, n - pos);
        } else if (starts_with(p, n, enter)) {
            const int pos = skip_assignment(p, static_cast<int>(enter.size()), n, &equals);
            answer = enter_language(p + pos, n - pos, answer);
        }
        idx += n;
    }
    return answer;
}

PclType doc_pl_parse(const char* str, int len, unsigned int* resolution) {
    *resolution = 0;
    if (starts_with(str, len, std::string_view(PJL_UEL, PJL_UEL_LEN)))
        return doc_pjl_parse(str, len, resolution);
    if (starts_with(str, len, ") HP-PCL XL"))
        return PCLTYPE_PXL;
    if (len >= 2 && str[0] == '\033' &&
        (str[1] == '%' || str[1] == 'E' || str[1] == '*' || str[1] == '&'))
        return PCLTYPE_PCL;
    return PCLTYPE_UNKNOWN;
}
