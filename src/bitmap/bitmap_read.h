// Readers of the bitmap files Ghostscript renders (Windows BMP, portable anymap and PAM) into
// IMAGE records in the file's own row order and, where possible, its own pixel layout.
// Every reader reports failure only by returning null and prints nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/image.h"

// The bitmap information header of a device-independent bitmap (40 bytes), as BMP files and
// the metafile preview's bitmap records carry it.
struct tagBITMAP2 {
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight;
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
};

// A BMP file; null unless it starts with "BM" and passes every check of bmp_to_image.
IMAGE* bmpfile_to_image(const char* filename);
// A BMP held in memory without its 14-byte file header.
IMAGE* bmp_to_image(const unsigned char* pbitmap, size_t length);
// P1 to P7 (PAM with tuple types BLACKANDWHITE, GRAYSCALE, RGB, CMYK), maxval 255 (1 for
// bitmaps).
IMAGE* pnmfile_to_image(const char* filename);
// PNG input is not supported: always null.
IMAGE* pngfile_to_image(const char* filename);
// Releases a record from a reader or image_new, with its pixels; null does nothing.
void bitmap_image_free(IMAGE* img);
