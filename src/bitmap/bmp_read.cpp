// Windows BMP reader: the uncompressed layouts Ghostscript's bmp devices write, kept bottom
// row first in the file's own pixel layout where the IMAGE format word can describe it.
#include <cstdlib>
#include <cstring>

#include "app/gfile.h"
#include "bitmap/bitmap_read.h"
#include "bitmap/byteorder.h"
#include "image/alloc.h"

namespace {

constexpr size_t BMP_FILE_HEADER = 14;
constexpr size_t BMP_INFO_HEADER = 40;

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

struct BmpColour {
    unsigned char blue, green, red;
};

tagBITMAP2 read_info(const unsigned char* p) {
    tagBITMAP2 bi{};
    bi.biSize = get_dword(p);
    bi.biWidth = static_cast<int32_t>(get_dword(p + 4));
    bi.biHeight = static_cast<int32_t>(get_dword(p + 8));
    bi.biPlanes = get_word(p + 12);
    bi.biBitCount = get_word(p + 14);
    bi.biCompression = get_dword(p + 16);
    bi.biSizeImage = get_dword(p + 20);
    bi.biXPelsPerMeter = static_cast<int32_t>(get_dword(p + 24));
    bi.biYPelsPerMeter = static_cast<int32_t>(get_dword(p + 28));
    bi.biClrUsed = get_dword(p + 32);
    bi.biClrImportant = get_dword(p + 36);
    return bi;
}

bool is_grey(const BmpColour& c) {
    return c.blue == c.green && c.green == c.red;
}

bool masks_are(const unsigned char* m, uint32_t a, uint32_t b, uint32_t c) {
    return get_dword(m) == a && get_dword(m + 4) == b && get_dword(m + 8) == c;
}

// Format chosen for the pixels; convert tells whether rows go through the palette.
struct Layout {
    uint32_t format = 0x30804;
    uint64_t bytes_per_row = 0;
    bool convert = false;
};

bool choose_layout(const tagBITMAP2& bi, unsigned depth, const BmpColour* table, unsigned entries,
                   const unsigned char* masks, Layout* out) {
    const uint64_t width = static_cast<uint64_t>(bi.biWidth);
    Layout l;
    l.bytes_per_row = width * 3;
    bool all_grey = true;
    for (unsigned i = 0; i < entries; i++)
        all_grey = all_grey && is_grey(table[i]);
    switch (depth) {
    case 1: {
        const BmpColour& c0 = table[0];
        const BmpColour& c1 = table[1];
        bool black0 = c0.red == 0 && c0.green == 0 && c0.blue == 0;
        bool white0 = c0.red == 255 && c0.green == 255 && c0.blue == 255;
        bool black1 = c1.red == 0 && c1.green == 0 && c1.blue == 0;
        bool white1 = c1.red == 255 && c1.green == 255 && c1.blue == 255;
        if (black0 && white1) {
            l.format = 0x30102;
            l.bytes_per_row = (width + 7) / 8;
        } else if (white0 && black1) {
            l.format = 0x30101;
            l.bytes_per_row = (width + 7) / 8;
        } else if (is_grey(c0) && is_grey(c1)) {
            l.format = 0x30802;
            l.bytes_per_row = width;
            l.convert = true;
        } else {
            l.convert = true;
        }
        break;
    }
    case 4:
    case 8:
        if (all_grey) {
            l.format = 0x30802;
            l.bytes_per_row = width;
        }
        l.convert = true;
        break;
    case 16:
        l.bytes_per_row = width * 2;
        if (!masks || masks_are(masks, 0x001F, 0x03E0, 0x7C00))
            l.format = 0x32001;
        else if (masks_are(masks, 0x001F, 0x07E0, 0xF800))
            l.format = 0x72001;
        else
            return false;
        break;
    case 24:
        break;
    case 32:
        if (masks && !masks_are(masks, 0x000000FF, 0x0000FF00, 0x00FF0000))
            return false;
        l.format = 0x30884;
        l.bytes_per_row = width * 4;
        break;
    default:
        return false;
    }
    *out = l;
    return true;
}

void convert_row(const Layout& l, unsigned depth, uint32_t width, const BmpColour* table,
                 const unsigned char* src, unsigned char* dst) {
    const bool grey = l.format == 0x30802;
    for (uint32_t x = 0; x < width; x++) {
        unsigned index;
        if (depth == 1)
            index = (src[x >> 3] >> (7 - (x & 7))) & 1;
        else if (depth == 4)
            index = (x & 1) ? (src[x >> 1] & 0x0F) : (src[x >> 1] >> 4);
        else
            index = src[x];
        const BmpColour& c = table[index];
        if (grey) {
            dst[x] = c.blue;
        } else {
            dst[3 * x] = c.blue;
            dst[3 * x + 1] = c.green;
            dst[3 * x + 2] = c.red;
        }
    }
}

} // namespace

IMAGE* bmp_to_image(const unsigned char* pbitmap, size_t length) {
    if (!pbitmap || length < BMP_INFO_HEADER)
        return nullptr;
    const tagBITMAP2 bi = read_info(pbitmap);
    if (bi.biSize < BMP_INFO_HEADER || bi.biSize > length)
        return nullptr;
    // Top-down files (negative height) and empty ones are not handled by this reader.
    if (bi.biWidth <= 0 || bi.biHeight <= 0)
        return nullptr;
    // Run-length rows would otherwise be taken for raw pixels whenever they pass the size check.
    if (bi.biCompression == 1 || bi.biCompression == 2)
        return nullptr;
    const unsigned depth = static_cast<unsigned>(bi.biPlanes) * bi.biBitCount;
    const uint64_t width = static_cast<uint64_t>(bi.biWidth);
    const uint64_t height = static_cast<uint64_t>(bi.biHeight);
    const uint64_t file_row = ((width * depth + 31) & ~static_cast<uint64_t>(31)) / 8;

    uint64_t entries = 0;
    uint64_t table_length = 0;
    if (depth <= 8) {
        entries = bi.biClrUsed ? bi.biClrUsed : (uint64_t{1} << depth);
        if (entries > 256)
            return nullptr;
        table_length = entries * 4;
    } else if ((depth == 16 || depth == 32) && bi.biCompression == 3) {
        table_length = 12;
    }
    const uint64_t table_start = bi.biSize;
    if (table_start + table_length > length)
        return nullptr;
    if (table_start + table_length + height * file_row > length)
        return nullptr;

    BmpColour table[256] = {};
    const unsigned char* t = pbitmap + table_start;
    for (uint64_t i = 0; i < entries; i++) {
        table[i].blue = t[4 * i];
        table[i].green = t[4 * i + 1];
        table[i].red = t[4 * i + 2];
    }
    const unsigned char* masks = (depth > 8 && table_length == 12) ? t : nullptr;
    Layout l;
    if (!choose_layout(bi, depth, table, static_cast<unsigned>(entries), masks, &l))
        return nullptr;
    const uint64_t raster = (l.bytes_per_row + 3) & ~static_cast<uint64_t>(3);
    if (raster > UINT32_MAX)
        return nullptr;
    IMAGE* img = image_new(static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                           static_cast<uint32_t>(raster), l.format);
    if (!img)
        return nullptr;
    const unsigned char* src = pbitmap + table_start + table_length;
    for (uint64_t y = 0; y < height; y++, src += file_row) {
        unsigned char* dst = img->image + y * raster;
        if (l.convert)
            convert_row(l, depth, img->width, table, src, dst);
        else
            std::memcpy(dst, src, static_cast<size_t>(raster));
    }
    return img;
}

IMAGE* bmpfile_to_image(const char* filename) {
    GFilePtr f(gfile_open(filename, GFILE_READ));
    if (!f)
        return nullptr;
    unsigned char header[BMP_FILE_HEADER];
    if (gfile_read(f.get(), header, sizeof header) != sizeof header)
        return nullptr;
    if (header[0] != 'B' || header[1] != 'M')
        return nullptr;
    const uint64_t bfSize = get_dword(header + 2);
    // Smaller than both headers: nothing to read.
    if (bfSize < BMP_FILE_HEADER + BMP_INFO_HEADER)
        return nullptr;
    // Never trust bfSize for the allocation: a lying header would ask for gigabytes.
    const int64_t file_length = gfile_get_length(f.get());
    uint64_t want = bfSize;
    if (file_length >= 0 && static_cast<uint64_t>(file_length) < want)
        want = static_cast<uint64_t>(file_length);
    if (want < BMP_FILE_HEADER + BMP_INFO_HEADER || want - BMP_FILE_HEADER > SIZE_MAX)
        return nullptr;
    const size_t rest = static_cast<size_t>(want - BMP_FILE_HEADER);
    auto buf = alloc_uninit(rest);
    if (!buf)
        return nullptr;
    const size_t got = gfile_read(f.get(), buf.get(), rest);
    f.reset();
    return bmp_to_image(buf.get(), got);
}

IMAGE* pngfile_to_image(const char*) {
    return nullptr;
}

void bitmap_image_free(IMAGE* img) {
    if (!img || !img->image)
        return;
    std::free(img->image);
    std::memset(img, 0, sizeof *img);
    std::free(img);
}
