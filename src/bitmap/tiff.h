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
