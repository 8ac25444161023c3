// TIFF writer: a band of an IMAGE as one little-endian TIFF image, either TIFF 4 (black and
// white, one row per strip) or TIFF 6 (1, 4, 8 or 24 bits, uncompressed or PackBits).
#pragma once

#include <cstdint>

#include "app/gfile.h"
#include "image/image.h"

// The file header's magic number, and the TIFF field types and tags the writers use.
constexpr uint16_t TIFF_MAGIC = 42;
constexpr uint16_t TIFF_ASCII = 2, TIFF_SHORT = 3, TIFF_LONG = 4, TIFF_RATIONAL = 5;

// The tags written, by their TIFF numbers.
constexpr uint16_t TAG_NEW_SUBFILE_TYPE = 254;
constexpr uint16_t TAG_SUBFILE_TYPE = 255; // TIFF 4's form of the same
constexpr uint16_t TAG_IMAGE_WIDTH = 256;
constexpr uint16_t TAG_IMAGE_LENGTH = 257;
constexpr uint16_t TAG_BITS_PER_SAMPLE = 258;
constexpr uint16_t TAG_COMPRESSION = 259;
constexpr uint16_t TAG_PHOTOMETRIC = 262;
constexpr uint16_t TAG_STRIP_OFFSETS = 273;
constexpr uint16_t TAG_SAMPLES_PER_PIXEL = 277;
constexpr uint16_t TAG_ROWS_PER_STRIP = 278;
constexpr uint16_t TAG_STRIP_BYTE_COUNTS = 279;
constexpr uint16_t TAG_X_RESOLUTION = 282;
constexpr uint16_t TAG_Y_RESOLUTION = 283;
constexpr uint16_t TAG_RESOLUTION_UNIT = 296;
constexpr uint16_t TAG_SOFTWARE = 305;
constexpr uint16_t TAG_DATE_TIME = 306;
constexpr uint16_t TAG_COLOR_MAP = 320;
// A DateTime text: "YYYY:MM:DD HH:MM:SS" and a zero.
constexpr uint32_t TIFF_DATE_TIME_LENGTH = 20;

// The band is width x height pixels from column xoffset, its bottom row yoffset rows above the
// bottom of the picture. Returns 0, or -1 (nothing written) when img is null, the band does not
// lie inside the image or a buffer cannot be obtained. Write errors show in gfile_failed(f).
int image_to_tiff(GFile* f, const IMAGE* img, int xoffset, int yoffset, int width, int height,
                  float xdpi, float ydpi, int tiff4, int use_packbits);

// The DateTime text of a TIFF file written now: "YYYY:MM:DD HH:MM:SS" and a zero, from
// app_output_time() (UTC for SOURCE_DATE_EPOCH, else local time).
void tiff_date_time(char out[20]);

// Writes DATE (a DateTime text as above) in place over the DateTime entry of the first image
// directory of the TIFF file NAME, for files another program wrote. Returns 1 when replaced,
// 0 when the file is a TIFF file without a DateTime entry of 20 ASCII bytes, -1 when it is not
// a TIFF file or cannot be read and written.
int tiff_replace_date_time(const char* name, const char date[20]);
