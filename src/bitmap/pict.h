// PICT writer: an IMAGE as a Macintosh PICT version 2 file with its 512-byte header, holding
// one 32-bit direct-colour pixel map whose rows are PackBits-compressed component planes.
#pragma once

#include <cstdint>

#include "app/gfile.h"
#include "image/image.h"

// The largest image a QuickDraw pixel map holds: row bytes live in 15 bits, rectangles in
// signed 16-bit coordinates.
constexpr std::uint32_t PICT_MAX_WIDTH = 8191;
constexpr std::uint32_t PICT_MAX_HEIGHT = 32767;

// Returns 0, or -1 when the file cannot be created, the image does not fit a QuickDraw pixel
// map (larger than the limits above), a row buffer cannot be had, or a write failed.
int image_to_pictfile(const IMAGE* img, const char* filename, float xdpi, float ydpi);

// Writes the pixel data (f null: only measures). Returns its length including the pad byte
// that keeps the end opcode on an even offset, or -1 when the row buffers cannot be obtained.
int64_t write_pict_pixdata(const IMAGE* img, GFile* f);
