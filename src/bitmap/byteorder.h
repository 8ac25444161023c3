// Byte-order primitives shared by every binary reader and writer: little-endian for the DOS
// EPS, metafile, BMP and TIFF layouts, big-endian for PICT and the Macintosh containers.
#pragma once

#include <cstdint>

#include "app/gfile.h"

// Little-endian reads from a byte buffer.
uint32_t get_dword(const unsigned char* buf);
uint16_t get_word(const unsigned char* buf);
// Big-endian reads and stores.
uint32_t get_bigendian_dword(const unsigned char* buf);
uint16_t get_bigendian_word(const unsigned char* buf);
void put_bigendian_dword(unsigned char* buf, uint32_t val);
void put_bigendian_word(unsigned char* buf, uint16_t val);

// Writes through gfile_write; a short write is remembered by the file (gfile_failed).
void write_dword(uint32_t val, GFile* f);
void write_word(uint32_t val, GFile* f);          // the low 16 bits
void write_word_as_dword(uint32_t val, GFile* f); // low 16 bits, then two zero bytes
void write_bigendian_dword(uint32_t val, GFile* f);
void write_bigendian_word(uint32_t val, GFile* f); // the low 16 bits
