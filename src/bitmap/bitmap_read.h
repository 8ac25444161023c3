// Readers of bitmap files into IMAGE records: Windows BMP and portable anymap and PAM (the ones
// Ghostscript renders) in the file's own row order and, where possible, its own pixel layout;
// PNG and TIFF (the ones users bring) through libpng and libtiff. JPEG files are not decoded:
// their header is read and their bytes kept for embedding. One entry picks the reader from a
// file's first bytes.
// Every reader reports failure only by returning null, with its reason in a BitmapWhy when the
// caller passes one; none prints anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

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
enum BITMAP_KIND { BITMAP_NONE, BITMAP_BMP, BITMAP_PNM, BITMAP_PNG, BITMAP_TIFF, BITMAP_JPEG };
// Bytes to look at to tell the kind.
constexpr size_t BITMAP_SNIFF_LENGTH = 8;
BITMAP_KIND bitmap_sniff(const unsigned char* head, size_t length);
// The kind of a file by its first bytes; BITMAP_NONE also when it cannot be read.
BITMAP_KIND bitmap_file_kind(const char* filename);
const char* bitmap_kind_name(BITMAP_KIND kind);
// The kinds a reader exists for, as the messages name them.
extern const char* const BITMAP_FORMATS_READ;

// The one way in for a bitmap file: its first bytes pick the reader. Null when no reader
// accepts the file; *kind (when given) then tells what the file looked like (BITMAP_NONE also
// when it could not be opened) and why (when given) the reader's reason. A JPEG gives no
// image: it is read with jpegfile_read and embedded as it is.
ImagePtr bitmap_file_to_image(const char* filename, BITMAP_KIND* kind = nullptr,
                              BitmapWhy* why = nullptr);
// The message for a file bitmap_file_to_image refused: that it is of no kind read (naming
// those that are), or the reader's reason.
void bitmap_report_refused(Tallix* app, const char* filename, BITMAP_KIND kind,
                           const BitmapWhy& why);

// A BMP file; null unless it starts with "BM" and passes every check of bmp_to_image.
IMAGE* bmpfile_to_image(const char* filename, BitmapWhy* why = nullptr);
// A BMP file arriving in pieces, as from a pipe: the same checks as bmpfile_to_image, made as
// soon as the bytes they need are there, and rows stored as they come. feed returns false once
// it wants no more bytes: the image is complete, the file is refused, or (deferred) its headers
// are longer than a stream reader holds, when kept has every byte fed so far for a reader of
// the whole file. finish gives the image, or null with the reason, after the last piece.
struct BmpStream {
    struct State;
    std::unique_ptr<State> s;

    BmpStream();
    ~BmpStream();
    BmpStream(const BmpStream&) = delete;
    BmpStream& operator=(const BmpStream&) = delete;
    bool feed(std::span<const unsigned char> bytes);
    bool deferred() const;
    std::span<const unsigned char> kept() const;
    // The image being filled (null before its headers are read) and how many of its stored
    // rows hold their pixels so far.
    const IMAGE* image() const;
    uint64_t rows_stored() const;
    ImagePtr finish(BitmapWhy* why = nullptr);
};
// A BMP held in memory without its 14-byte file header.
IMAGE* bmp_to_image(const unsigned char* pbitmap, size_t length, BitmapWhy* why = nullptr);
// P1 to P7 (PAM with tuple types BLACKANDWHITE, GRAYSCALE, RGB, CMYK), maxval 255 (1 for
// bitmaps).
IMAGE* pnmfile_to_image(const char* filename, BitmapWhy* why = nullptr);
// Any PNG: 8-bit grey (grey types) or RGB (the others), top row first, transparency composited
// over white.
IMAGE* pngfile_to_image(const char* filename, BitmapWhy* why = nullptr);
// The first image of a TIFF file: 8-bit CMYK for CMYK files, else 8-bit grey (one-sample grey)
// or RGB through libtiff's RGBA reading, transparency composited over white; top row first.
IMAGE* tifffile_to_image(const char* filename, BitmapWhy* why = nullptr);

// A JPEG file as it is, with what its header says.
struct JPEG_FILE {
    uint32_t width = 0, height = 0;
    int components = 0;       // 1 grey, 3 RGB, 4 CMYK
    bool inverted = false;    // CMYK with an Adobe marker: inks stored inverted
    bool progressive = false; // progressive rather than sequential coding
    std::vector<unsigned char> data;
};
// Reads the whole file and its header (libjpeg); 0, or -1 with the reason in why.
int jpegfile_read(const char* filename, JPEG_FILE* jpeg, BitmapWhy* why = nullptr);
