// LZW compressor with an open-addressed hash table of 5021 slots.
#include "image/lzw.h"

#include <new>

namespace {

// Turns bytes into LZW codes over any number of calls, with all progress kept in lzw_state.
// lzw_compress extends the current string while lzw_find knows it; otherwise it queues the
// string's code through a BitWriter, adds the longer string to the table and restarts from the
// last byte. Codes that do not fit the output buffer wait as pending bits for the next call.
// lzw_reset leaves the current string and those bits alone, since it also runs in mid-stream.
void lzw_reset(lzw_state* s) {
    for (auto& slot : s->table)
        slot.code = LZW_EMPTY;
    s->next_code = LZW_FIRST;
    s->code_bit_length = 9;
    s->code_change = 511;
    s->bytes_in = 0;
    s->bytes_out = 0;
}

// Bit queue over the caller's output buffer for one call.
struct BitWriter {
    uint64_t bits;
    int count;
    unsigned char* out;
    int pos;
    int max;
    void queue(unsigned code, int width) {
        bits = (bits << width) | code;
        count += width;
    }
    void flush() {
        while (count >= 8 && pos < max) {
            out[pos++] = static_cast<unsigned char>(bits >> (count - 8));
            count -= 8;
        }
        bits &= (uint64_t{1} << count) - 1;
    }
};

// Slot of (prefix, ch): either the matching entry or the empty slot where it would go.
int lzw_find(const lzw_state* s, int prefix, unsigned char ch) {
    int slot = (ch << 4) ^ prefix;
    // The starting slot is below 4096, as both parts fit 12 bits. From slot 0 a step of the table
    // size would return to it for ever, hence the 1. The table size is prime and at most 3836
    // entries exist between resets, so the probe always meets a free slot.
    const int step = slot == 0 ? 1 : LZW_TABLE_SIZE - slot;
    for (;;) {
        const lzw_code& e = s->table[slot];
        if (e.code == LZW_EMPTY || (e.base_code == prefix && e.ch == ch))
            return slot;
        slot += step;
        if (slot > LZW_TABLE_SIZE - 1)
            slot -= LZW_TABLE_SIZE;
    }
}

} // namespace

lzw_state* lzw_new() {
    auto* s = new (std::nothrow) lzw_state;
    if (!s)
        return nullptr;
    lzw_reset(s);
    s->lzwstr = -1;
    s->output_bits = 0;
    s->output_bits_count = 0;
    return s;
}

void lzw_free(lzw_state* state) {
    delete state;
}

void lzw_compress(lzw_state* s, const unsigned char* inbuf, int* inlen, unsigned char* outbuf,
                  int* outlen) {
    BitWriter w{static_cast<uint32_t>(s->output_bits), s->output_bits_count, outbuf, 0, *outlen};
    int in = 0;
    const int inmax = *inlen;
    w.flush();
    if (s->lzwstr < 0 && inmax > 0) {
        s->lzwstr = inbuf[in++];
        w.queue(LZW_CLEAR, s->code_bit_length);
        w.flush();
    }
    while (in < inmax && w.pos < w.max) {
        const unsigned char c = inbuf[in++];
        const int slot = lzw_find(s, s->lzwstr, c);
        if (s->table[slot].code != LZW_EMPTY) {
            s->lzwstr = static_cast<int16_t>(s->table[slot].code);
            continue;
        }
        w.queue(static_cast<unsigned>(s->lzwstr), s->code_bit_length);
        w.flush();
        bool reset = false;
        // With next_code at 511 the code just queued has 9 bits and the following one 10. The
        // yield is weighed at these points only: 1701 bytes out for 1600 in forces a reset, 1700
        // does not.
        if (s->code_change == s->next_code) {
            s->code_bit_length++;
            s->code_change = static_cast<uint16_t>((1u << s->code_bit_length) - 1);
            const int64_t produced = int64_t{s->bytes_out} + w.pos;
            const int64_t consumed = int64_t{s->bytes_in} + in;
            reset = produced > consumed + consumed / 16;
        }
        // Stopping at entry 4093 keeps the width from ever passing 12 bits.
        if (reset || s->next_code > 4093) {
            w.queue(LZW_CLEAR, s->code_bit_length);
            w.flush();
            lzw_reset(s);
        } else {
            s->table[slot] = {s->next_code, static_cast<uint16_t>(s->lzwstr), c};
            s->next_code++;
        }
        s->lzwstr = c;
    }
    // Each call with no input queues these closing codes again, so end the stream once, with room
    // for everything pending.
    if (inmax == 0) {
        if (s->lzwstr >= 0)
            w.queue(static_cast<unsigned>(s->lzwstr), s->code_bit_length);
        else
            w.queue(LZW_CLEAR, s->code_bit_length);
        w.queue(LZW_EOD, s->code_bit_length);
        w.flush();
        if (w.count > 0 && w.pos < w.max) {
            outbuf[w.pos++] = static_cast<unsigned char>(w.bits << (8 - w.count));
            w.count = 0;
            w.bits = 0;
        }
    }
    s->output_bits = static_cast<int32_t>(w.bits);
    s->output_bits_count = w.count;
    s->bytes_in += in;
    s->bytes_out += w.pos;
    *inlen = in;
    *outlen = w.pos;
}
