// Readers of bitmap files (Windows BMP, portable anymap and PAM, the ones Ghostscript renders
// and the ones users bring) into IMAGE records in the file's own row order and, where possible,
// its own pixel layout, and the one entry that picks the reader from a file's first bytes.
// Every reader reports failure only by returning null, with its reason in a BitmapWhy when the
// caller passes one; none prints anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "image/image.h"

struct Tallix;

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

// Why a reader gave no image: a short clause ("its depth of 7 bits is not read") for the
// caller's message. Empty when the reader found nothing to say.
struct BitmapWhy {
    char text[256] = "";
    void set(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
};

// Releases a record from a reader or image_new, with its pixels; null does nothing.
void bitmap_image_free(IMAGE* img);
struct ImageFree {
    void operator()(IMAGE* img) const { bitmap_image_free(img); }
};
using ImagePtr = std::unique_ptr<IMAGE, ImageFree>;

// Kinds of bitmap file, told apart by their first bytes.
enum BITMAP_KIND { BITMAP_NONE, BITMAP_BMP, BITMAP_PNM, BITMAP_PNG };
// Bytes to look at to tell the kind.
constexpr size_t BITMAP_SNIFF_LENGTH = 8;
BITMAP_KIND bitmap_sniff(const unsigned char* head, size_t length);
const char* bitmap_kind_name(BITMAP_KIND kind);
// The kinds a reader exists for, as the messages name them.
extern const char* const BITMAP_FORMATS_READ;

// The one way in for a bitmap file: its first bytes pick the reader. Null when no reader
// accepts the file; *kind (when given) then tells what the file looked like (BITMAP_NONE also
// when it could not be opened) and why (when given) the reader's reason.
ImagePtr bitmap_file_to_image(const char* filename, BITMAP_KIND* kind = nullptr,
                              BitmapWhy* why = nullptr);
// The message for a file bitmap_file_to_image refused: that it is of no kind read (naming
// those that are), or the reader's reason.
void bitmap_report_refused(Tallix* app, const char* filename, BITMAP_KIND kind,
                           const BitmapWhy& why);

// A BMP file; null unless it starts with "BM" and passes every check of bmp_to_image.
IMAGE* bmpfile_to_image(const char* filename, BitmapWhy* why = nullptr);
// A BMP held in memory without its 14-byte file header.
IMAGE* bmp_to_image(const unsigned char* pbitmap, size_t length, BitmapWhy* why = nullptr);
// P1 to P7 (PAM with tuple types BLACKANDWHITE, GRAYSCALE, RGB, CMYK), maxval 255 (1 for
// bitmaps).
IMAGE* pnmfile_to_image(const char* filename, BitmapWhy* why = nullptr);
// PNG input is not supported: always null.
IMAGE* pngfile_to_image(const char* filename, BitmapWhy* why = nullptr);
