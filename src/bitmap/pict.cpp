// PICT version 2 writer, big-endian throughout.
#include "bitmap/pict.h"

#include <cstring>

#include "bitmap/byteorder.h"
#include "image/alloc.h"
#include "image/image_eps.h"

namespace {

// Writes an image in two passes through the same pixel routine: the first, with no file, only
// measures, because the size field comes ahead of the pixels and the output is never rewound. The
// fixed sequence of opcodes and pixel map fields then goes out, followed by the second pass, whose
// length must equal the first. Rows are emitted top first whatever their order in memory, and
// every rectangle is the whole image with its origin at 0, 0.
void write_rect(GFile* f, const IMAGE* img) {
    write_bigendian_word(0, f);
    write_bigendian_word(0, f);
    write_bigendian_word(img->height, f);
    write_bigendian_word(img->width, f);
}

// dots per inch as 16.16 fixed point, truncated toward zero.
uint32_t fixed_dpi(float dpi) {
    // The product is formed in double, so 72 dpi gives 4718592, or 0x00480000. The range test also
    // turns a NaN into 0, since both comparisons fail.
    double v = static_cast<double>(dpi) * 65536.0;
    return (v >= 0.0 && v < 4294967296.0) ? static_cast<uint32_t>(v) : 0;
}

} // namespace

int64_t write_pict_pixdata(const IMAGE* img, GFile* f) {
    const size_t width = img->width;
    const size_t row_bytes = width * 4;
    auto rgb = alloc_bytes(width * 3);
    auto planes = alloc_bytes(width * 3);
    // PackBits adds at most one byte for each started group of 128, so this holds the worst case
    // of a packed row.
    auto comp = alloc_bytes(width * 3 + width * 3 / 128 + 1);
    if (!rgb || !planes || !comp)
        return -1;
    const bool bottom = (img->format & IMAGE_BOTTOMFIRST) != 0;
    int64_t length = 0;
    for (uint32_t y = 0; y < img->height; y++) {
        // In a bottom-first image of 3 rows, output row 0 is stored row 2.
        const uint32_t stored = bottom ? img->height - 1 - y : y;
        image_to_24RGB(img, rgb.get(), img->image + static_cast<size_t>(stored) * img->raster);
        if (row_bytes < 8) {
            // Too narrow to pack: 0, red, green, blue for each pixel.
            for (size_t x = 0; x < width; x++) {
                const unsigned char px[4] = {0, rgb[3 * x], rgb[3 * x + 1], rgb[3 * x + 2]};
                if (f)
                    gfile_write(f, px, 4);
            }
            length += static_cast<int64_t>(row_bytes);
            continue;
        }
        // Regroups the row by component: two pixels r0 g0 b0 r1 g1 b1 become r0 r1 g0 g1 b0 b1.
        for (size_t x = 0; x < width; x++)
            for (size_t k = 0; k < 3; k++)
                planes[k * width + x] = rgb[3 * x + k];
        const int n = packbits(comp.get(), planes.get(), static_cast<int>(width * 3));
        // The count's size follows row_bytes, not n, as a reader does. Width 62 gives 248 and a
        // one-byte count, which holds its worst case of 188; width 63 gives 252 and a word.
        if (row_bytes > 250) {
            if (f)
                write_bigendian_word(static_cast<uint32_t>(n), f);
            length += 2;
        } else {
            const unsigned char b = static_cast<unsigned char>(n);
            if (f)
                gfile_write(f, &b, 1);
            length += 1;
        }
        if (f)
            gfile_write(f, comp.get(), static_cast<size_t>(n));
        length += n;
    }
    if (length & 1) {
        if (f)
            gfile_write(f, "", 1);
        length++;
    }
    return length;
}

int image_to_pictfile(const IMAGE* img, const char* filename, float xdpi, float ydpi) {
    if (!img || !img->image || img->width == 0 || img->height == 0)
        return -1;
    if (img->width > PICT_MAX_WIDTH || img->height > PICT_MAX_HEIGHT)
        return -1;
    // Measuring before the file is opened means that a failure here leaves no file behind.
    const int64_t pixlen = write_pict_pixdata(img, nullptr);
    if (pixlen < 0)
        return -1;
    GFile* f = gfile_open(filename, GFILE_WRITE_CREATE);
    if (!f)
        return -1;
    static const unsigned char zeros[512] = {};
    gfile_write(f, zeros, sizeof zeros);
    // 124 counts everything but the pixels from this word through the end opcode, without the
    // 512-byte header. Any field added or removed below must change it. Only the low 16 bits are
    // kept.
    write_bigendian_word(static_cast<uint32_t>((pixlen + 124) & 0xFFFF), f);
    write_rect(f, img);
    write_bigendian_word(0x0011, f);
    write_bigendian_word(0x02FF, f);
    write_bigendian_word(0x0C00, f);
    write_bigendian_word(0xFFFE, f);
    write_bigendian_word(0, f);
    write_bigendian_dword(fixed_dpi(xdpi), f);
    write_bigendian_dword(fixed_dpi(ydpi), f);
    write_rect(f, img);
    write_bigendian_dword(0, f);
    write_bigendian_word(0x0001, f);
    write_bigendian_word(10, f);
    write_rect(f, img);
    write_bigendian_word(0x009A, f);
    write_bigendian_dword(0x000000FF, f);
    // The top bit marks a pixel map; the width limit keeps the row bytes at 32764 or less, clear
    // of it.
    write_bigendian_word((img->width * 4) | 0x8000, f);
    write_rect(f, img);
    write_bigendian_word(0, f);  // version
    write_bigendian_word(4, f);  // pack type: component planes
    write_bigendian_dword(0, f); // pack size
    write_bigendian_dword(fixed_dpi(xdpi), f);
    write_bigendian_dword(fixed_dpi(ydpi), f);
    write_bigendian_word(16, f); // pixel type: direct
    write_bigendian_word(32, f); // pixel size
    write_bigendian_word(3, f);  // components
    write_bigendian_word(8, f);  // component size
    write_bigendian_dword(0, f); // plane bytes
    write_bigendian_dword(0, f); // colour table
    write_bigendian_dword(0, f); // reserved
    write_rect(f, img);
    write_rect(f, img);
    write_bigendian_word(0x0040, f); // transfer mode
    const int64_t written = write_pict_pixdata(img, f);
    write_bigendian_word(0x00FF, f);
    const bool failed = gfile_failed(f);
    // The close comes first in the condition so that it runs even after a failed write.
    if (gfile_close(f) != 0 || failed || written != pixlen)
        return -1;
    return 0;
}
