// PackBits encoder (TIFF compression 32773, PostScript RunLengthDecode without its end byte).
// A two-byte run between literals is folded into the literal before it, which is never longer.
#include <cstring>

#include "image/image_eps.h"

namespace {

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
    for (int i = 1; i < length; i++) {
        const unsigned char c = raw[i];
        if (p.lit == 128 || p.run == 128) {
            if (p.lit == 128)
                p.write_literal();
            else
                p.write_run();
            p.prev_lit = 0;
            p.start = i;
            p.lit = 1;
            continue;
        }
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
            // The bytes that only lengthen the run, taken in one sweep.
            while (i + 1 < length && p.run < 128 && raw[i + 1] == c) {
                p.run++;
                i++;
            }
            continue;
        }
        if (p.run == 1) {
            p.run = 0;
            p.lit = 1;
        } else if (p.run == 2 && p.prev_lit >= 1 && p.prev_lit <= 125) {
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
    }
    if (p.run == 1) {
        p.run = 0;
        p.lit = 1;
    }
    if (p.lit)
        p.write_literal();
    if (p.run)
        p.write_run();
    return p.out;
}
