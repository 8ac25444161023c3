// PackBits encoder (TIFF compression 32773, PostScript RunLengthDecode without its end byte).
// A two-byte run between literals is folded into the literal before it, which is never longer.
// Stretches that only lengthen the pending literal or run are measured eight bytes at a time:
// a full-page preview passes tens of megabytes through here.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "image/image_eps.h"

namespace {

constexpr uint64_t ONES = 0x0101010101010101ull;
constexpr uint64_t HIGHS = 0x8080808080808080ull;

// Eight bytes with the first of them in the lowest bits, whatever the machine's byte order.
uint64_t load64(const unsigned char* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap64(v);
    return v;
}

// Index (0-7) of the first zero byte of x, or 8 when it has none. The lowest flag of the
// classic zero-byte test is exact: its false flags only ever sit above a true zero byte.
int first_zero_byte(uint64_t x) {
    const uint64_t flags = (x - ONES) & ~x & HIGHS;
    return flags ? std::countr_zero(flags) / 8 : 8;
}

// Number of bytes from raw[from] on, before limit, that each differ from the byte before them.
int distinct_span(const unsigned char* raw, int from, int limit) {
    int i = from;
    for (; i + 8 <= limit; i += 8) {
        const int k = first_zero_byte(load64(raw + i) ^ load64(raw + i - 1));
        if (k < 8)
            return i + k - from;
    }
    while (i < limit && raw[i] != raw[i - 1])
        i++;
    return i - from;
}

// Number of bytes from raw[from] on, before limit, that equal c.
int same_span(const unsigned char* raw, int from, int limit, unsigned char c) {
    const uint64_t pattern = ONES * c;
    int i = from;
    for (; i + 8 <= limit; i += 8) {
        const uint64_t diff = load64(raw + i) ^ pattern;
        if (diff)
            return i + std::countr_zero(diff) / 8 - from;
    }
    while (i < limit && raw[i] == c)
        i++;
    return i - from;
}

struct PackBits {
    unsigned char* comp;
    const unsigned char* raw;
    int out = 0;
    int lit = 0; // pending literal bytes, starting at raw[start]
    int run = 0; // pending run of raw[start]
    int start = 0;
    int prev_lit = 0;    // length of the literal written just before the pending run, if <= 125
    int prev_lit_at = 0; // where that literal's header was written

    void write_literal() {
        prev_lit_at = out;
        comp[out++] = static_cast<unsigned char>(lit - 1);
        std::memcpy(comp + out, raw + start, static_cast<size_t>(lit));
        out += lit;
        lit = 0;
    }
    void write_run() {
        comp[out++] = static_cast<unsigned char>(1 - run);
        comp[out++] = raw[start];
        run = 0;
        prev_lit = 0;
    }
};

} // namespace

int packbits(unsigned char* comp, const unsigned char* raw, int length) {
    if (length <= 0)
        return 0;
    PackBits p{comp, raw};
    p.lit = 1;
    int i = 1;
    while (i < length) {
        if (p.lit == 128 || p.run == 128) {
            if (p.lit == 128)
                p.write_literal();
            else
                p.write_run();
            p.prev_lit = 0;
            p.start = i;
            p.lit = 1;
            i++;
            continue;
        }
        const unsigned char c = raw[i];
        if (c == raw[i - 1]) {
            if (p.lit == 1) {
                p.lit = 0;
                p.run = 1;
                p.prev_lit = 0;
            } else if (p.lit >= 2) {
                p.lit--;
                const int len = p.lit;
                p.write_literal();
                p.prev_lit = len <= 125 ? len : 0;
                p.start = i - 1;
                p.run = 1;
            }
            p.run++;
            i++;
            // The bytes that only lengthen the run.
            const int more = same_span(raw, i, std::min(length, i + 128 - p.run), c);
            p.run += more;
            i += more;
            continue;
        }
        if (p.run == 2 && p.prev_lit >= 1 && p.prev_lit <= 125) {
            // Take the literal back out and let it carry the two run bytes.
            p.out = p.prev_lit_at;
            p.lit = p.prev_lit + 2;
            p.start = p.start - p.prev_lit;
            p.run = 0;
            p.prev_lit = 0;
        } else if (p.run > 0) {
            p.write_run();
        }
        if (p.lit == 0)
            p.start = i;
        p.lit++;
        i++;
        // The bytes that only lengthen the literal: each differs from the one before it.
        const int more = distinct_span(raw, i, std::min(length, i + 128 - p.lit));
        p.lit += more;
        i += more;
    }
    if (p.lit)
        p.write_literal();
    if (p.run)
        p.write_run();
    return p.out;
}
