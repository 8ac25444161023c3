// The PackBits encoder measures literals and runs eight bytes at a time. It must pack every
// input exactly as the plain byte-at-a-time form of the same rules below does, so that TIFF
// and PostScript outputs never change with the speed-up.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "image/image_eps.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Byte-at-a-time encoder: runs of three or more bytes become run packets; a two-byte run
// between literals joins the literal before it when that stays within 128 bytes.
Bytes reference_pack(const Bytes& raw) {
    Bytes out;
    const int length = static_cast<int>(raw.size());
    if (length == 0)
        return out;
    int lit = 1, run = 0, start = 0, prev_lit = 0;
    size_t prev_lit_at = 0;
    auto literal = [&] {
        prev_lit_at = out.size();
        out.push_back(static_cast<unsigned char>(lit - 1));
        out.insert(out.end(), raw.begin() + start, raw.begin() + start + lit);
        lit = 0;
    };
    auto run_packet = [&] {
        out.push_back(static_cast<unsigned char>(1 - run));
        out.push_back(raw[static_cast<size_t>(start)]);
        run = 0;
        prev_lit = 0;
    };
    for (int i = 1; i < length; i++) {
        if (lit == 128 || run == 128) {
            if (lit == 128)
                literal();
            else
                run_packet();
            prev_lit = 0;
            start = i;
            lit = 1;
        } else if (raw[i] == raw[i - 1]) {
            if (lit == 1) {
                lit = 0;
                prev_lit = 0;
            } else if (lit >= 2) {
                lit--;
                const int len = lit;
                literal();
                prev_lit = len <= 125 ? len : 0;
                start = i - 1;
                run = 1;
            }
            run = run ? run + 1 : 2;
        } else if (run == 2 && prev_lit >= 1) {
            out.resize(prev_lit_at);
            lit = prev_lit + 3;
            start -= prev_lit;
            run = 0;
            prev_lit = 0;
        } else {
            if (run > 0)
                run_packet();
            if (lit == 0)
                start = i;
            lit++;
        }
    }
    if (lit)
        literal();
    if (run)
        run_packet();
    return out;
}

Bytes pack(const Bytes& raw) {
    Bytes comp(raw.size() + raw.size() / 64 + 1);
    comp.resize(
        static_cast<size_t>(packbits(comp.data(), raw.data(), static_cast<int>(raw.size()))));
    return comp;
}

TEST(PackBitsScan, PacksLikeTheByteAtATimeRules) {
    std::mt19937 rng(17);
    unsigned char cur = 0;
    using Gen = std::function<unsigned char(size_t)>;
    const struct {
        const char* name;
        Gen next;
    } kinds[] = {
        {"random bytes", [&](size_t) { return static_cast<unsigned char>(rng()); }},
        {"two symbols", [&](size_t) { return static_cast<unsigned char>(rng() % 2); }},
        {"three symbols", [&](size_t) { return static_cast<unsigned char>(rng() % 3); }},
        {"runs of any length",
         [&](size_t) {
             if (rng() % (1 + rng() % 300) == 0)
                 cur = static_cast<unsigned char>(rng() % 4);
             return cur;
         }},
        {"white page with specks",
         [&](size_t i) {
             return static_cast<unsigned char>(i % 3 == 0 || rng() % 20 ? 0xFF : rng() % 3);
         }},
        {"pairs", [&](size_t i) { return static_cast<unsigned char>((i / 2) % 2 ? rng() : i / 2); }},
        {"literals near the packet limit, then a pair",
         [&, left = 0](size_t) mutable {
             if (left == 0)
                 left = 120 + static_cast<int>(rng() % 12);
             if (--left == 0)
                 return cur; // the last byte repeats the one before it
             return cur = static_cast<unsigned char>(cur + 1 + rng() % 3);
         }},
    };
    for (const auto& kind : kinds) {
        for (int trial = 0; trial < 1500; trial++) {
            // Every length up to a few packets, then longer rows.
            const size_t length = trial < 600 ? static_cast<size_t>(trial) : 1 + rng() % 5000;
            Bytes raw(length);
            for (size_t i = 0; i < length; i++)
                raw[i] = kind.next(i);
            ASSERT_EQ(pack(raw), reference_pack(raw)) << kind.name << ", length " << length;
        }
    }
}

} // namespace
