// Byte-order primitives: reads from byte buffers and writes through GFile.
#include "bitmap/byteorder.h"

#include <cstring>

// Builds and splits 16-bit and 32-bit integers byte by byte with shifts, so results depend neither
// on the host's byte order nor on buffer alignment. The buffer functions check nothing: the caller
// must supply 2 or 4 accessible bytes. The writers lay out a small array and pass it to
// gfile_write in one call, returning no status themselves.
uint32_t get_dword(const unsigned char* buf) {
    // Each byte is widened to unsigned first; as an int, a top byte of 0x80 or more would be
    // shifted into the sign bit.
    return static_cast<uint32_t>(buf[0]) | (static_cast<uint32_t>(buf[1]) << 8) |
           (static_cast<uint32_t>(buf[2]) << 16) | (static_cast<uint32_t>(buf[3]) << 24);
}

uint16_t get_word(const unsigned char* buf) {
    // Bytes 34 12 give 0x1234.
    return static_cast<uint16_t>(buf[0] | (buf[1] << 8));
}

uint32_t get_bigendian_dword(const unsigned char* buf) {
    return (static_cast<uint32_t>(buf[0]) << 24) | (static_cast<uint32_t>(buf[1]) << 16) |
           (static_cast<uint32_t>(buf[2]) << 8) | static_cast<uint32_t>(buf[3]);
}

uint16_t get_bigendian_word(const unsigned char* buf) {
    return static_cast<uint16_t>((buf[0] << 8) | buf[1]);
}

void put_bigendian_dword(unsigned char* buf, uint32_t val) {
    buf[0] = static_cast<unsigned char>(val >> 24);
    buf[1] = static_cast<unsigned char>(val >> 16);
    buf[2] = static_cast<unsigned char>(val >> 8);
    buf[3] = static_cast<unsigned char>(val);
}

void put_bigendian_word(unsigned char* buf, uint16_t val) {
    buf[0] = static_cast<unsigned char>(val >> 8);
    buf[1] = static_cast<unsigned char>(val);
}

void write_dword(uint32_t val, GFile* f) {
    const unsigned char b[4] = {
        static_cast<unsigned char>(val), static_cast<unsigned char>(val >> 8),
        static_cast<unsigned char>(val >> 16), static_cast<unsigned char>(val >> 24)};
    gfile_write(f, b, sizeof b);
}

void write_word(uint32_t val, GFile* f) {
    const unsigned char b[2] = {static_cast<unsigned char>(val),
                                static_cast<unsigned char>(val >> 8)};
    gfile_write(f, b, sizeof b);
}

void write_word_as_dword(uint32_t val, GFile* f) {
    // Bits above the low 16 are dropped: 0x12345678 is written as 78 56 00 00.
    const unsigned char b[4] = {static_cast<unsigned char>(val),
                                static_cast<unsigned char>(val >> 8), 0, 0};
    gfile_write(f, b, sizeof b);
}

void write_bigendian_dword(uint32_t val, GFile* f) {
    unsigned char b[4];
    put_bigendian_dword(b, val);
    gfile_write(f, b, sizeof b);
}

void write_bigendian_word(uint32_t val, GFile* f) {
    unsigned char b[2];
    // The cast keeps the low 16 bits, so 0x12345 is written as 23 45.
    put_bigendian_word(b, static_cast<uint16_t>(val));
    gfile_write(f, b, sizeof b);
}
