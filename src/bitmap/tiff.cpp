// TIFF writer. PackBits strips are packed (and kept) before the directory is written, so that
// every offset is known up front; the file is then produced in one forward pass.
#include "bitmap/tiff.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "app/app.h"
#include "bitmap/byteorder.h"
#include "image/alloc.h"
#include "image/image_eps.h"

namespace {

// Writes a rectangular band of an image as a single-directory little-endian TIFF. The main
// function sizes the strips, packs them when asked, has the data area laid out, then writes
// directory, data area and pixels in that order without seeking. TiffJob carries the source band
// and a shared row buffer that each band_row call overwrites; TiffPlan carries the strip lengths
// and offsets. The offsets hold only while the writing functions emit exactly the items, sizes and
// order that the plan assumed, so the two sides must change together.
constexpr uint16_t COMPRESSION_NONE = 1, COMPRESSION_PACKBITS = 32773;
constexpr uint16_t PHOTOMETRIC_BLACK_IS_ZERO = 1, PHOTOMETRIC_RGB = 2, PHOTOMETRIC_PALETTE = 3;
constexpr uint16_t RESOLUTION_UNIT_INCH = 2;
constexpr uint16_t BYTE_ORDER_INTEL = 0x4949; // "II"
constexpr uint32_t FIRST_DIRECTORY = 8;       // right behind the 8-byte file header
constexpr char SOFTWARE[] = "Tallix";

struct TiffJob {
    const IMAGE* img;
    // The band in pixels; yoffset counts up from the bottom of the image.
    int xoffset, yoffset, width, height;
    int depth; // output bits a pixel: 1, 4, 8 or 24
    // Bytes in a converted row of the full image width, and in a row of the band alone.
    size_t temp_bwidth, bwidth;
    // Borrowed from image_to_tiff, which keeps the buffer alive for the whole job.
    unsigned char* row; // at least max(raster, converted row) bytes
    size_t rowsize;
};

// Output row r of the band (0 = top) in job.row; the first bwidth bytes are the row.
void band_row(const TiffJob& j, int r) {
    // With 100 image rows, yoffset 10 and height 20, row 0 is stored row 29 in a bottom-first
    // image and 70 in a top-first one, which is the same line of the picture.
    const IMAGE* img = j.img;
    uint32_t stored;
    if (img->format & IMAGE_BOTTOMFIRST)
        stored = static_cast<uint32_t>(j.yoffset + j.height - 1 - r);
    else
        stored =
            img->height - static_cast<uint32_t>(j.yoffset + j.height) + static_cast<uint32_t>(r);
    const unsigned char* src = img->image + static_cast<size_t>(stored) * img->raster;
    if (j.depth == 1) {
        std::memset(j.row, 0, j.rowsize);
        image_to_mono(img, j.row, src);
        // Inverted because the directory declares one-bit data as black is zero.
        for (size_t i = 0; i < j.temp_bwidth; i++)
            j.row[i] = static_cast<unsigned char>(~j.row[i]);
    } else if (j.depth == 24) {
        image_to_24RGB(img, j.row, src);
    } else {
        std::memcpy(j.row, src, img->raster);
    }
    // The whole row is converted first and then moved, so that the band's left edge falls on the
    // first bit: xoffset 3 at 4 bits a pixel is a shift of 12 bits.
    const int bit_offset = j.xoffset * j.depth;
    if (bit_offset)
        shift_bits(j.row, static_cast<int>(j.temp_bwidth), bit_offset);
}

// The job of a band: its output depth and row widths.
TiffJob tiff_job(const IMAGE* img, int xoffset, int yoffset, int width, int height, int tiff4) {
    TiffJob j{img, xoffset, yoffset, width, height, 24, 0, 0, nullptr, 0};
    const int idepth = image_depth(img);
    if (tiff4 || idepth == 1)
        j.depth = 1;
    else if (idepth == 4 || idepth == 8)
        j.depth = idepth;
    j.temp_bwidth = (static_cast<size_t>(img->width) * static_cast<size_t>(j.depth) + 7) / 8;
    j.bwidth = (static_cast<size_t>(width) * static_cast<size_t>(j.depth) + 7) / 8;
    // The converted row (three bytes a pixel at 24 bits) can be longer than a stored row.
    j.rowsize = std::max<size_t>({img->raster, j.temp_bwidth, (img->width + 7) / 8});
    return j;
}

// Room for one packed row; the encoder never adds more than a byte per 64.
size_t packed_row_room(const TiffJob& j) {
    return j.bwidth + j.bwidth / 64 + 1;
}

// Writes one 12-byte entry. The last field is the value itself when it fits in 4 bytes, otherwise
// its offset in the file, and the caller has to pass the right one.
void entry(GFile* f, uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    write_word(tag, f);
    write_word(type, f);
    write_dword(count, f);
    if (type == TIFF_SHORT && count == 1)
        write_word_as_dword(value, f);
    else
        write_dword(value, f);
}

// Resolution truncated toward zero; a value no 32-bit count can hold becomes 0.
uint32_t whole_dpi(float dpi) {
    // The test comes before the cast because converting a float outside the range is undefined. A
    // NaN fails it and gives 0.
    return (dpi >= 0.0f && dpi < 4294967040.0f) ? static_cast<uint32_t>(dpi) : 0;
}

} // namespace

namespace {

// Strips and where each data-area item goes; offsets are handed out in directory order.
struct TiffPlan {
    bool tiff4 = false, packbits = false, colour_map = false;
    uint16_t count = 0; // directory entries
    uint32_t rows_per_strip = 1, strips = 1;
    // Strip lengths are kept in 32 bits: a single wide row may pack to more than 65535 bytes.
    std::vector<uint32_t> strip_length;
    // File offsets; 0 means the item is absent, which can't be mistaken for a place since the file
    // header is there.
    uint32_t bits_at = 0, offsets_at = 0, counts_at = 0, xres_at = 0, yres_at = 0;
    uint32_t software_at = 0, pad = 0, date_at = 0, map_at = 0, first_strip = 0;
    uint32_t rows_in(uint32_t s, uint32_t height) const {
        // The last strip may be short: 100 rows in strips of 30 leave 10 for strip 3. s must be
        // below strips, or the subtraction wraps.
        return std::min<uint32_t>(rows_per_strip, height - s * rows_per_strip);
    }
};

void plan_data_area(TiffPlan& p, int depth) {
    p.colour_map = !p.tiff4 && (depth == 4 || depth == 8);
    // Must equal the number of entry calls write_directory makes for the same case; a wrong count
    // misplaces all that follows.
    p.count = p.tiff4 ? 10 : (depth == 1 ? 13 : 15);
    // File header, entry count, entries and the next-directory link: 15 entries put the data area
    // at 194.
    uint32_t next = 8 + 2 + 12u * p.count + 4;
    auto take = [&next](uint32_t n) {
        uint32_t at = next;
        next += n;
        return at;
    };
    p.bits_at = (!p.tiff4 && depth == 24) ? take(6) : 0;
    // A lone strip needs no tables, since its offset and length fit in their entries.
    p.offsets_at = p.strips > 1 ? take(4 * p.strips) : 0;
    p.counts_at = p.strips > 1 ? take(4 * p.strips) : 0;
    p.xres_at = take(8);
    p.yres_at = take(8);
    if (!p.tiff4) {
        p.software_at = take(sizeof SOFTWARE);
        // SOFTWARE takes 7 bytes with its terminator, so after an even start one pad byte brings
        // the date back to an even offset.
        p.pad = next & 1;
        take(p.pad);
        p.date_at = take(20);
        if (p.colour_map)
            p.map_at = take(6u << depth);
    }
    p.first_strip = next;
}

// Needs a finished plan, strip lengths included. Entries go out in ascending tag order, as TIFF
// requires, so a new one must be put in its place and counted in the plan.
void write_directory(GFile* f, const TiffJob& j, const TiffPlan& p) {
    const uint16_t photometric = j.depth == 1    ? PHOTOMETRIC_BLACK_IS_ZERO
                                 : j.depth == 24 ? PHOTOMETRIC_RGB
                                                 : PHOTOMETRIC_PALETTE;
    const uint16_t dim_type = p.tiff4 ? TIFF_SHORT : TIFF_LONG;
    write_word(BYTE_ORDER_INTEL, f);
    write_word(TIFF_MAGIC, f);
    write_dword(FIRST_DIRECTORY, f);
    write_word(p.count, f);
    if (p.tiff4)
        entry(f, TAG_SUBFILE_TYPE, TIFF_SHORT, 1, 0);
    else
        entry(f, TAG_NEW_SUBFILE_TYPE, TIFF_LONG, 1, 0);
    entry(f, TAG_IMAGE_WIDTH, dim_type, 1, static_cast<uint32_t>(j.width));
    entry(f, TAG_IMAGE_LENGTH, dim_type, 1, static_cast<uint32_t>(j.height));
    // Left out at depth 1, which is the TIFF default. Three 16-bit values don't fit in an entry,
    // so depth 24 passes an offset.
    if (!p.tiff4 && j.depth != 1)
        entry(f, TAG_BITS_PER_SAMPLE, TIFF_SHORT, j.depth == 24 ? 3 : 1,
              j.depth == 24 ? p.bits_at : static_cast<uint32_t>(j.depth));
    entry(f, TAG_COMPRESSION, TIFF_SHORT, 1, p.packbits ? COMPRESSION_PACKBITS : COMPRESSION_NONE);
    entry(f, TAG_PHOTOMETRIC, TIFF_SHORT, 1, photometric);
    entry(f, TAG_STRIP_OFFSETS, TIFF_LONG, p.strips, p.strips > 1 ? p.offsets_at : p.first_strip);
    if (!p.tiff4 && j.depth == 24)
        entry(f, TAG_SAMPLES_PER_PIXEL, TIFF_SHORT, 1, 3);
    entry(f, TAG_ROWS_PER_STRIP, TIFF_LONG, 1, p.rows_per_strip);
    entry(f, TAG_STRIP_BYTE_COUNTS, TIFF_LONG, p.strips,
          p.strips > 1 ? p.counts_at : p.strip_length[0]);
    entry(f, TAG_X_RESOLUTION, TIFF_RATIONAL, 1, p.xres_at);
    entry(f, TAG_Y_RESOLUTION, TIFF_RATIONAL, 1, p.yres_at);
    if (!p.tiff4) {
        entry(f, TAG_RESOLUTION_UNIT, TIFF_SHORT, 1, RESOLUTION_UNIT_INCH);
        entry(f, TAG_SOFTWARE, TIFF_ASCII, sizeof SOFTWARE, p.software_at);
        entry(f, TAG_DATE_TIME, TIFF_ASCII, TIFF_DATE_TIME_LENGTH, p.date_at);
        if (p.colour_map)
            entry(f, TAG_COLOR_MAP, TIFF_SHORT, 3u << j.depth, p.map_at);
    }
    // No further directory follows.
    write_dword(0, f);
}

void write_data_area(GFile* f, const TiffJob& j, const TiffPlan& p, float xdpi, float ydpi) {
    if (p.bits_at)
        for (int i = 0; i < 3; i++)
            write_word(8, f);
    if (p.strips > 1) {
        // Strips lie back to back, so each offset is the one before plus that strip's length: 1774
        // and a length of 100 give 1874.
        uint32_t at = p.first_strip;
        for (uint32_t s = 0; s < p.strips; s++) {
            write_dword(at, f);
            at += p.strip_length[s];
        }
        for (uint32_t s = 0; s < p.strips; s++)
            write_dword(p.strip_length[s], f);
    }
    // Each resolution is a fraction with denominator 1.
    write_dword(whole_dpi(xdpi), f);
    write_dword(1, f);
    write_dword(whole_dpi(ydpi), f);
    write_dword(1, f);
    if (p.tiff4)
        return;
    gfile_write(f, SOFTWARE, sizeof SOFTWARE);
    if (p.pad)
        gfile_write(f, "", 1);
    char date[20];
    tiff_date_time(date);
    gfile_write(f, date, sizeof date);
    if (p.colour_map) {
        const int n = 1 << j.depth;
        // TIFF wants all reds, then all greens, then all blues, so the palette is walked once for
        // each channel.
        for (int channel = 0; channel < 3; channel++)
            for (int i = 0; i < n; i++) {
                unsigned char c[3] = {0, 0, 0};
                image_colour(j.img->format, i, &c[0], &c[1], &c[2]);
                // Repeating the byte stretches 8 bits to the full 16: 0x80 becomes 0x8080 and 255
                // becomes 65535.
                write_word(static_cast<uint32_t>((c[channel] << 8) | c[channel]), f);
            }
    }
}

} // namespace

void tiff_date_time(char out[20]) {
    const OutputTime now = app_output_time();
    std::tm tmv{};
    // A fixed time is broken down as UTC, so the text doesn't depend on the time zone of the
    // machine.
    if (now.fixed)
        gmtime_r(&now.seconds, &tmv);
    else
        localtime_r(&now.seconds, &tmv);
    char s[64];
    std::snprintf(s, sizeof s, "%04d:%02d:%02d %02d:%02d:%02d", tmv.tm_year + 1900, tmv.tm_mon + 1,
                  tmv.tm_mday, tmv.tm_hour, tmv.tm_min, tmv.tm_sec);
    // The form YYYY:MM:DD HH:MM:SS is 19 characters, which with the terminator fills the 20 bytes
    // reserved in the plan.
    std::memcpy(out, s, 19);
    out[19] = '\0';
}

int image_to_tiff(GFile* f, const IMAGE* img, int xoffset, int yoffset, int width, int height,
                  float xdpi, float ydpi, int tiff4, int use_packbits, const TiffPrepack* pre) {
    if (!img || !img->image)
        return -1;
    // A band outside the image would read outside its buffer.
    if (xoffset < 0 || yoffset < 0 || width <= 0 || height <= 0 ||
        static_cast<uint64_t>(xoffset) + static_cast<uint64_t>(width) > img->width ||
        static_cast<uint64_t>(yoffset) + static_cast<uint64_t>(height) > img->height)
        return -1;
    TiffJob j = tiff_job(img, xoffset, yoffset, width, height, tiff4);
    auto row = alloc_bytes(j.rowsize, 0xFF);
    const size_t packed_row = packed_row_room(j);
    std::unique_ptr<unsigned char[]> comp;
    if (use_packbits)
        comp = alloc_bytes(packed_row);
    if (!row || (use_packbits && !comp))
        return -1;
    j.row = row.get();

    TiffPlan p;
    p.tiff4 = tiff4 != 0;
    p.packbits = use_packbits != 0;
    if (!tiff4)
        p.rows_per_strip = static_cast<uint32_t>(std::max<size_t>(1, 7936 / j.bwidth));
    const auto rows = static_cast<uint32_t>(height);
    p.strips = (rows + p.rows_per_strip - 1) / p.rows_per_strip;
    if (p.strips == 1)
        p.rows_per_strip = rows;
    try {
        p.strip_length.assign(p.strips, 0);
    } catch (...) {
        return -1;
    }
    plan_data_area(p, j.depth);
    // The strips are packed once and kept, so that every offset is known before the directory
    // is written; without the memory for that, they are packed again while writing. The kept
    // strips sit in memory at the same offset within a page as in the file (the buffer starts
    // on a page): the kernel copies a large write several times slower when the two are not
    // aligned alike.
    // Rows packed while the image was being read: the same bytes, already in file order.
    const bool prepacked = use_packbits && !tiff4 && pre && pre->img == img && pre->ready() &&
                           xoffset == 0 && yoffset == 0 &&
                           static_cast<uint32_t>(width) == img->width &&
                           static_cast<uint32_t>(height) == img->height && pre->bwidth == j.bwidth;
    LargeBuffer packed_store;
    unsigned char* packed = nullptr;
    if (use_packbits && !prepacked &&
        static_cast<uint64_t>(rows) * packed_row <= SIZE_MAX - GFILE_PAGE) {
        const int64_t at = gfile_get_position(f);
        const size_t lead =
            static_cast<size_t>((at > 0 ? static_cast<uint64_t>(at) : 0) + p.first_strip) %
            GFILE_PAGE;
        packed_store = alloc_large(lead + rows * packed_row);
        if (packed_store)
            packed = packed_store.get() + lead;
    }
    size_t packed_used = 0;
    if (prepacked) {
        for (uint32_t s = 0, k = 0; s < p.strips; s++)
            for (uint32_t n = 0; n < p.rows_in(s, rows); n++)
                p.strip_length[s] += pre->row_length[k++];
    }
    int r = 0;
    for (uint32_t s = 0; s < p.strips && !prepacked; s++) {
        if (!use_packbits) {
            p.strip_length[s] = static_cast<uint32_t>(j.bwidth * p.rows_in(s, rows));
            continue;
        }
        for (uint32_t k = 0; k < p.rows_in(s, rows); k++, r++) {
            band_row(j, r);
            unsigned char* to = packed ? packed + packed_used : comp.get();
            const auto n = static_cast<size_t>(packbits(to, j.row, static_cast<int>(j.bwidth)));
            p.strip_length[s] += static_cast<uint32_t>(n);
            if (packed)
                packed_used += n;
        }
    }
    write_directory(f, j, p);
    write_data_area(f, j, p, xdpi, ydpi);
    if (prepacked) {
        gfile_write(f, pre->data(), pre->used);
        return 0;
    }
    if (packed) {
        gfile_write(f, packed, packed_used);
        return 0;
    }
    for (r = 0; r < height; r++) {
        band_row(j, r);
        if (use_packbits) {
            int n = packbits(comp.get(), j.row, static_cast<int>(j.bwidth));
            gfile_write(f, comp.get(), static_cast<size_t>(n));
        } else {
            gfile_write(f, j.row, j.bwidth);
        }
    }
    return 0;
}

TiffPrepack::TiffPrepack() = default;
TiffPrepack::~TiffPrepack() = default;

std::unique_ptr<TiffPrepack> tiff_prepack_new(const IMAGE* img) {
    if (!img || !img->image || (img->format & IMAGE_BOTTOMFIRST) == 0 || image_depth(img) < 0)
        return nullptr;
    auto pre = std::make_unique<TiffPrepack>();
    pre->img = img;
    TiffJob j = tiff_job(img, 0, 0, static_cast<int>(img->width), static_cast<int>(img->height), 0);
    pre->bwidth = j.bwidth;
    pre->room = packed_row_room(j);
    if (static_cast<uint64_t>(img->height) * pre->room > SIZE_MAX)
        return nullptr;
    pre->row = alloc_bytes(j.rowsize, 0xFF);
    pre->buffer = alloc_large(img->height * pre->room);
    try {
        pre->row_length.assign(img->height, 0);
    } catch (...) {
        return nullptr;
    }
    if (!pre->row || !pre->buffer)
        return nullptr;
    pre->end = img->height * pre->room;
    return pre;
}

void tiff_prepack_row(TiffPrepack& pre, uint32_t stored) {
    const IMAGE* img = pre.img;
    // Stored rows come bottom first, so the file's rows are packed last to first and laid down
    // from the end of the buffer towards its start.
    if (pre.failed || stored != pre.rows || stored >= img->height) {
        pre.failed = true;
        return;
    }
    TiffJob j = tiff_job(img, 0, 0, static_cast<int>(img->width), static_cast<int>(img->height), 0);
    j.row = pre.row.get();
    const uint32_t r = img->height - 1 - stored; // the row's place in the file, from the top
    band_row(j, static_cast<int>(r));
    unsigned char* slot = pre.buffer.get() + pre.end - pre.used - pre.room;
    const auto n = static_cast<size_t>(packbits(slot, j.row, static_cast<int>(j.bwidth)));
    // Moved up against the rows packed before it, so that the file's rows end up contiguous.
    std::memmove(slot + pre.room - n, slot, n);
    pre.used += n;
    pre.row_length[r] = static_cast<uint32_t>(n);
    pre.rows++;
}
