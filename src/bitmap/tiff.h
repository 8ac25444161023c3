// TIFF writer: a band of an IMAGE as one little-endian TIFF image, either TIFF 4 (black and
// white, one row per strip) or TIFF 6 (1, 4, 8 or 24 bits, uncompressed or PackBits).
#pragma once

#include "app/gfile.h"
#include "image/image.h"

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
