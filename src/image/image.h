// The in-memory raster: one IMAGE record whose pixel layout is described by a 32-bit format
// word, the native palette, and the row converters, down-scaler and CMYK merge that every
// writer uses to get the pixels it needs.
#pragma once

#include <cstdint>

// Colour model.
constexpr uint32_t IMAGE_COLOUR_MASK = 0x0000000F;
constexpr uint32_t IMAGE_NATIVE = 0x00000001;
constexpr uint32_t IMAGE_GREY = 0x00000002;
constexpr uint32_t IMAGE_RGB = 0x00000004;
constexpr uint32_t IMAGE_CMYK = 0x00000008;

// Extra byte of 32-bit RGB pixels: only ever skipped, averaged or zeroed, never transparency.
constexpr uint32_t IMAGE_ALPHA_MASK = 0x000000F0;
constexpr uint32_t IMAGE_ALPHA_FIRST = 0x00000010;
constexpr uint32_t IMAGE_ALPHA_LAST = 0x00000020;
constexpr uint32_t IMAGE_UNUSED_FIRST = 0x00000040;
constexpr uint32_t IMAGE_UNUSED_LAST = 0x00000080;

// Bits per pixel (native, grey) or per component (RGB, CMYK).
constexpr uint32_t IMAGE_DEPTH_MASK = 0x0000FF00;
constexpr uint32_t IMAGE_DEPTH_1 = 0x00000100;
constexpr uint32_t IMAGE_DEPTH_4 = 0x00000400;
constexpr uint32_t IMAGE_DEPTH_8 = 0x00000800;
constexpr uint32_t IMAGE_DEPTH_16 = 0x00002000;

// Set: RGB stored B,G,R and 16-bit words low byte first.
constexpr uint32_t IMAGE_LITTLEENDIAN = 0x00010000;
// Set: stored row 0 is the bottom row of the picture.
constexpr uint32_t IMAGE_BOTTOMFIRST = 0x00020000;
// Native 16-bit only: set = 5-6-5, clear = 5-5-5.
constexpr uint32_t IMAGE_565 = 0x00040000;

struct IMAGE {
    uint32_t width;       // pixels per row
    uint32_t height;      // number of rows
    uint32_t raster;      // bytes from one stored row to the next
    uint32_t format;      // the format word above
    unsigned char* image; // raster * height bytes, owned by the record
};

// A new record with a zero-filled pixel buffer of raster * height bytes, or null when the size
// is zero, overflows or cannot be allocated. Release it with bitmap_image_free
// (bitmap/bitmap_read.h); every record handed to bitmap_image_free must come from here or from
// one of the readers.
IMAGE* image_new(uint32_t width, uint32_t height, uint32_t raster, uint32_t format);

// Bits per pixel: 1, 4, 8, 16, 24 or 32, or -1 when the layout is unsupported.
int image_depth(const IMAGE* img);

// One entry of the native palette or a grey level; only the colour model and depth of format
// matter. For other models r, g, b are left untouched.
void image_colour(uint32_t format, int index, unsigned char* r, unsigned char* g, unsigned char* b);
unsigned char colour_to_grey(unsigned char r, unsigned char g, unsigned char b);

// Row converters: width pixels of source (in the image's own layout) into dest.
// Each returns 0, or -1 when the layout is not supported.
int image_to_24BGR(const IMAGE* img, unsigned char* dest, const unsigned char* source);
int image_to_24RGB(const IMAGE* img, unsigned char* dest, const unsigned char* source);
int image_to_grey(const IMAGE* img, unsigned char* dest, const unsigned char* source);
// 1 bit a pixel, most significant bit first, 1 = black; only pure white stays white.
int image_to_mono(const IMAGE* img, unsigned char* dest, const unsigned char* source);
// Converts through a temporary 24-bit row; -1 also when that row cannot be obtained.
int image_to_8grey(const IMAGE* img, unsigned char* dest, const unsigned char* source);

// Adds an 8-bit grey layer (255 = no ink) as ink to an 8-bit CMYK image, each ink scaled by
// its factor. Returns 0, or -1 (nothing changed) on mismatched or unsupported records.
int image_merge_cmyk(IMAGE* img, const IMAGE* layer, float cyan, float magenta, float yellow,
                     float black);

// Area-averages oldimg into the caller-filled newimg (never enlarging); rows are taken and
// written in storage order. Returns 0, or -1 with newimg untouched.
int image_down_scale(IMAGE* newimg, const IMAGE* oldimg);

// Per-layout routines the converters are built from; each converts width pixels.
void image_1native_to_24RGB(int width, unsigned char* dest, const unsigned char* source);
void image_1grey_to_24RGB(int width, unsigned char* dest, const unsigned char* source);
void image_4native_to_24RGB(int width, unsigned char* dest, const unsigned char* source);
void image_4native_to_24BGR(int width, unsigned char* dest, const unsigned char* source);
void image_4grey_to_24RGB(int width, unsigned char* dest, const unsigned char* source);
void image_8grey_to_24RGB(int width, unsigned char* dest, const unsigned char* source);
void image_16BGR555_to_24RGB(int width, unsigned char* dest, const unsigned char* source);
void image_16BGR565_to_24RGB(int width, unsigned char* dest, const unsigned char* source);
void image_16BGR555_to_24BGR(int width, unsigned char* dest, const unsigned char* source);
void image_16BGR565_to_24BGR(int width, unsigned char* dest, const unsigned char* source);
void image_16RGB555_to_24RGB(int width, unsigned char* dest, const unsigned char* source);
void image_16RGB565_to_24RGB(int width, unsigned char* dest, const unsigned char* source);
void image_16RGB555_to_24BGR(int width, unsigned char* dest, const unsigned char* source);
void image_16RGB565_to_24BGR(int width, unsigned char* dest, const unsigned char* source);
// plate: which inks count, 8 = C, 4 = M, 2 = Y, 1 = K; a clear bit reads that ink as 0.
void image_32CMYK_to_24RGB(int width, unsigned char* dest, const unsigned char* source, int plate);
void image_32CMYK_to_24BGR(int width, unsigned char* dest, const unsigned char* source, int plate);
void image_1native_to_8grey(int width, unsigned char* dest, const unsigned char* source);
void image_1grey_to_8grey(int width, unsigned char* dest, const unsigned char* source);
void image_4native_to_8grey(int width, unsigned char* dest, const unsigned char* source);
void image_8native_to_8grey(int width, unsigned char* dest, const unsigned char* source);
void image_4grey_to_8grey(int width, unsigned char* dest, const unsigned char* source);
void image_24RGB_to_8grey(int width, unsigned char* dest, const unsigned char* source);
void image_24BGR_to_8grey(int width, unsigned char* dest, const unsigned char* source);

// Shifts a row of bwidth bytes left by offset bits in place, filling from the right with 1 bits
// (white in a black-is-zero row), to crop a row on the left. Every writer that cuts a picture
// at a left edge inside a byte goes through this.
void shift_bits(unsigned char* bits, int bwidth, int offset);
