// TIFF writer: a band of an IMAGE as one little-endian TIFF image, either TIFF 4 (black and
// white, one row per strip) or TIFF 6 (1, 4, 8 or 24 bits, uncompressed or PackBits).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "app/gfile.h"
#include "image/alloc.h"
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
// pre, when it holds every row of img packed for TIFF 6 PackBits (and the band is the whole
// image), gives the strips without packing them again.
struct TiffPrepack;
int image_to_tiff(GFile* f, const IMAGE* img, int xoffset, int yoffset, int width, int height,
                  float xdpi, float ydpi, int tiff4, int use_packbits,
                  const TiffPrepack* pre = nullptr);

// The rows of a bottom-first image packed for a whole-image TIFF 6 PackBits preview while the
// image is still being filled, so that the packing overlaps whatever fills it. Stored rows are
// handed over in order, each once it holds its pixels; a row out of order spoils the pack, and
// image_to_tiff then packs the image itself.
struct TiffPrepack {
    const IMAGE* img = nullptr;
    size_t bwidth = 0, room = 0;          // bytes of an output row, and room for it packed
    LargeBuffer buffer;                   // the packed rows, laid down from the end
    size_t end = 0, used = 0;             // the buffer's length, and its bytes in use at the end
    std::vector<uint32_t> row_length;     // packed length of each row, top first
    std::unique_ptr<unsigned char[]> row; // one converted row
    uint32_t rows = 0;                    // stored rows packed so far
    bool failed = false;

    TiffPrepack();
    ~TiffPrepack();
    TiffPrepack(const TiffPrepack&) = delete;
    TiffPrepack& operator=(const TiffPrepack&) = delete;
    bool ready() const { return !failed && img && rows == img->height; }
    const unsigned char* data() const { return buffer.get() + end - used; }
};
// A pack for img, or null when img is not bottom-first or the memory is not there.
std::unique_ptr<TiffPrepack> tiff_prepack_new(const IMAGE* img);
// Packs stored row stored of the pack's image.
void tiff_prepack_row(TiffPrepack& pre, uint32_t stored);

// The DateTime text of a TIFF file written now: "YYYY:MM:DD HH:MM:SS" and a zero, from
// app_output_time() (UTC for SOURCE_DATE_EPOCH, else local time).
void tiff_date_time(char out[20]);

// Writes DATE (a DateTime text as above) in place over the DateTime entry of the first image
// directory of the TIFF file NAME, for files another program wrote. Returns 1 when replaced,
// 0 when the file is a TIFF file without a DateTime entry of 20 ASCII bytes, -1 when it is not
// a TIFF file or cannot be read and written.
int tiff_replace_date_time(const char* name, const char date[20]);
