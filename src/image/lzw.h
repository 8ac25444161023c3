// LZW compressor for PostScript's LZWDecode filter: 9- to 12-bit codes packed most significant
// bit first, Clear 256, end of data 257, with a table reset when the output stops paying.
#pragma once

#include <cstdint>

constexpr int LZW_TABLE_SIZE = 5021;
constexpr uint16_t LZW_EMPTY = 0xFFFF;
constexpr uint16_t LZW_CLEAR = 256;
constexpr uint16_t LZW_EOD = 257;
constexpr uint16_t LZW_FIRST = 258;

struct lzw_code {
    uint16_t code;      // LZW_EMPTY for a free slot
    uint16_t base_code; // code of the prefix string
    unsigned char ch;   // the byte appended to it
};

struct lzw_state {
    uint16_t next_code; // code of the next new table entry
    int16_t lzwstr;     // code of the string matched so far; -1 before the first byte
    lzw_code table[LZW_TABLE_SIZE];
    int32_t code_bit_length; // 9 to 12
    uint16_t code_change;    // 2^width - 1: the next_code at which the width grows
    int32_t output_bits;     // pending bits, right-aligned
    int32_t output_bits_count;
    int32_t bytes_in;  // consumed since the last table reset
    int32_t bytes_out; // produced since the last table reset
};

// A new reset state, or null.
lzw_state* lzw_new();
void lzw_free(lzw_state* state);
// Consumes up to *inlen bytes and produces up to *outlen bytes, then sets both to the counts
// actually consumed and produced. *inlen = 0 ends the stream; the first call must give at
// least one byte.
void lzw_compress(lzw_state* state, const unsigned char* inbuf, int* inlen, unsigned char* outbuf,
                  int* outlen);
