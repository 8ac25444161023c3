// Windows BMP reader: the uncompressed layouts Ghostscript's bmp devices write, kept bottom
// row first in the file's own pixel layout where the IMAGE format word can describe it.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "app/gfile.h"
#include "app/limits.h"
#include "bitmap/bitmap_read.h"
#include "bitmap/byteorder.h"
#include "image/alloc.h"

namespace {

constexpr size_t BMP_FILE_HEADER = 14;
constexpr size_t BMP_INFO_HEADER = 40;

bool fail(BitmapWhy* why, const char* text) {
    if (why)
        why->set("%s", text);
    return false;
}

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

// The IMAGE formats of the rows as a BMP file stores them: bottom row first, colours B, G, R.
constexpr uint32_t BMP_ROWS = IMAGE_BOTTOMFIRST | IMAGE_LITTLEENDIAN;
constexpr uint32_t BMP_BGR = BMP_ROWS | IMAGE_DEPTH_8 | IMAGE_RGB;
constexpr uint32_t BMP_BGRX = BMP_BGR | IMAGE_UNUSED_LAST;
constexpr uint32_t BMP_GREY_8 = BMP_ROWS | IMAGE_DEPTH_8 | IMAGE_GREY;
constexpr uint32_t BMP_BLACK_WHITE = BMP_ROWS | IMAGE_DEPTH_1 | IMAGE_GREY;   // 0 is black
constexpr uint32_t BMP_WHITE_BLACK = BMP_ROWS | IMAGE_DEPTH_1 | IMAGE_NATIVE; // 0 is white
constexpr uint32_t BMP_555 = BMP_ROWS | IMAGE_DEPTH_16 | IMAGE_NATIVE;
constexpr uint32_t BMP_565 = BMP_555 | IMAGE_565;

// Format chosen for the pixels; convert tells whether rows go through the palette.
struct Layout {
    uint32_t format = BMP_BGR;
    uint64_t bytes_per_row = 0;
    bool convert = false;
};

bool choose_layout(const tagBITMAP2& bi, unsigned depth, const BmpColour* table, unsigned entries,
                   const unsigned char* masks, Layout* out, BitmapWhy* why) {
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
            l.format = BMP_BLACK_WHITE;
            l.bytes_per_row = (width + 7) / 8;
        } else if (white0 && black1) {
            l.format = BMP_WHITE_BLACK;
            l.bytes_per_row = (width + 7) / 8;
        } else if (is_grey(c0) && is_grey(c1)) {
            l.format = BMP_GREY_8;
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
            l.format = BMP_GREY_8;
            l.bytes_per_row = width;
        }
        l.convert = true;
        break;
    case 16:
        l.bytes_per_row = width * 2;
        if (!masks || masks_are(masks, 0x001F, 0x03E0, 0x7C00))
            l.format = BMP_555;
        else if (masks_are(masks, 0x001F, 0x07E0, 0xF800))
            l.format = BMP_565;
        else
            return fail(why, "its 16-bit colour masks are not 5-5-5 or 5-6-5");
        break;
    case 24:
        break;
    case 32:
        if (masks && !masks_are(masks, 0x000000FF, 0x0000FF00, 0x00FF0000))
            return fail(why, "its 32-bit colour masks are not blue, green, red");
        l.format = BMP_BGRX;
        l.bytes_per_row = width * 4;
        break;
    default:
        if (why)
            why->set("its depth of %u bits is not read", depth);
        return false;
    }
    *out = l;
    return true;
}

void convert_row(const Layout& l, unsigned depth, uint32_t width, const BmpColour* table,
                 const unsigned char* src, unsigned char* dst) {
    const bool grey = l.format == BMP_GREY_8;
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

namespace {

// What the headers say about the pixels: where they start in the data after the file header,
// how long a stored row is, and how they are kept in the IMAGE.
struct BmpPlan {
    unsigned depth = 0;
    uint64_t width = 0, height = 0;
    uint64_t file_row = 0;
    uint64_t pixels_at = 0;
    uint64_t raster = 0;
    Layout layout;
    BmpColour table[256] = {};
};

// Checks the info header and colour table at head (head_length bytes of it present) of data
// that is length bytes long in all; false when the file cannot be read as a BMP.
bool plan_bmp(const unsigned char* head, size_t head_length, uint64_t length, BmpPlan* plan,
              BitmapWhy* why) {
    if (!head || head_length < BMP_INFO_HEADER || length < BMP_INFO_HEADER)
        return fail(why, "it is too short for its headers");
    const tagBITMAP2 bi = read_info(head);
    if (bi.biSize < BMP_INFO_HEADER || bi.biSize > length)
        return fail(why, "its information header is not one of 40 bytes or more within the file");
    // Top-down files (negative height) and empty ones are not handled by this reader.
    if (bi.biWidth <= 0 || bi.biHeight <= 0)
        return fail(why,
                    "its width and height are not both positive (top-down files are not read)");
    // Run-length rows would otherwise be taken for raw pixels whenever they pass the size check.
    if (bi.biCompression == 1 || bi.biCompression == 2)
        return fail(why, "it is run-length compressed");
    BmpPlan& pl = *plan;
    pl.depth = static_cast<unsigned>(bi.biPlanes) * bi.biBitCount;
    pl.width = static_cast<uint64_t>(bi.biWidth);
    pl.height = static_cast<uint64_t>(bi.biHeight);
    pl.file_row = ((pl.width * pl.depth + 31) & ~static_cast<uint64_t>(31)) / 8;

    uint64_t entries = 0;
    uint64_t table_length = 0;
    if (pl.depth <= 8) {
        entries = bi.biClrUsed ? bi.biClrUsed : (uint64_t{1} << pl.depth);
        if (entries > 256)
            return fail(why, "its colour table has more than 256 entries");
        table_length = entries * 4;
    } else if ((pl.depth == 16 || pl.depth == 32) && bi.biCompression == 3) {
        table_length = 12;
    }
    const uint64_t table_start = bi.biSize;
    if (table_start + table_length > length || table_start + table_length > head_length)
        return fail(why, "its colour table runs past the end of the file");
    pl.pixels_at = table_start + table_length;
    if (pl.pixels_at + pl.height * pl.file_row > length)
        return fail(why, "its pixels run past the end of the file");
    if (limit_check_area(pl.width, pl.height, "BMP image") != 0)
        return fail(why, "it is larger than the area limit");

    const unsigned char* t = head + table_start;
    for (uint64_t i = 0; i < entries; i++) {
        pl.table[i].blue = t[4 * i];
        pl.table[i].green = t[4 * i + 1];
        pl.table[i].red = t[4 * i + 2];
    }
    const unsigned char* masks = (pl.depth > 8 && table_length == 12) ? t : nullptr;
    if (!choose_layout(bi, pl.depth, pl.table, static_cast<unsigned>(entries), masks, &pl.layout,
                       why))
        return false;
    pl.raster = (pl.layout.bytes_per_row + 3) & ~static_cast<uint64_t>(3);
    return pl.raster <= UINT32_MAX || fail(why, "its rows are too long");
}

IMAGE* new_image(const BmpPlan& pl, BitmapWhy* why) {
    IMAGE* img = image_new(static_cast<uint32_t>(pl.width), static_cast<uint32_t>(pl.height),
                           static_cast<uint32_t>(pl.raster), pl.layout.format);
    if (!img)
        fail(why, "there is not enough memory for its pixels");
    return img;
}

// Stores one file row as image row y.
void store_row(const BmpPlan& pl, IMAGE* img, uint64_t y, const unsigned char* src) {
    unsigned char* dst = img->image + y * pl.raster;
    if (pl.layout.convert)
        convert_row(pl.layout, pl.depth, img->width, pl.table, src, dst);
    else
        std::memcpy(dst, src, static_cast<size_t>(pl.raster));
}

// Reads the pixel rows from f, positioned at the first of them. Rows kept as stored are read
// straight into the image, which spares a copy of the whole (often page-sized) bitmap.
bool read_rows(GFile* f, const BmpPlan& pl, IMAGE* img) {
    if (!pl.layout.convert && pl.file_row == pl.raster) {
        const size_t size = static_cast<size_t>(pl.height * pl.raster);
        return gfile_read(f, img->image, size) == size;
    }
    auto row = alloc_uninit(static_cast<size_t>(pl.file_row));
    if (!row)
        return false;
    for (uint64_t y = 0; y < pl.height; y++) {
        if (gfile_read(f, row.get(), static_cast<size_t>(pl.file_row)) != pl.file_row)
            return false;
        store_row(pl, img, y, row.get());
    }
    return true;
}

} // namespace

IMAGE* bmp_to_image(const unsigned char* pbitmap, size_t length, BitmapWhy* why) {
    auto plan = std::make_unique<BmpPlan>();
    if (!plan_bmp(pbitmap, length, length, plan.get(), why))
        return nullptr;
    IMAGE* img = new_image(*plan, why);
    if (!img)
        return nullptr;
    const unsigned char* src = pbitmap + plan->pixels_at;
    for (uint64_t y = 0; y < plan->height; y++, src += plan->file_row)
        store_row(*plan, img, y, src);
    return img;
}

namespace {

// What the first bytes of a BMP file decide.
enum class Head { more, ready, refused };

// Checks the file header, the information header and the colour table in the first have bytes
// of a file of length bytes (UINT64_MAX while that is not known) and plans the pixels. more:
// the decision needs bytes not yet there, *need of them from the start; when the bytes have
// ended the file is refused instead. The stream and the file reader both decide here, so a
// stream and a file of the same bytes are read alike.
Head bmp_head(const unsigned char* data, size_t have, uint64_t length, bool ended, BmpPlan* plan,
              BitmapWhy* why, uint64_t* need) {
    Head short_head = Head::more;
    auto short_of = [&](uint64_t bytes, const char* text) {
        if (have >= bytes)
            return false;
        if (ended) {
            fail(why, text);
            short_head = Head::refused;
        } else {
            *need = bytes;
        }
        return true;
    };
    if (short_of(BMP_FILE_HEADER, "it is too short for its headers"))
        return short_head;
    if (data[0] != 'B' || data[1] != 'M')
        return fail(why, "it does not start with \"BM\""), Head::refused;
    const uint64_t bfSize = get_dword(data + 2);
    // Smaller than both headers: nothing to read.
    if (bfSize < BMP_FILE_HEADER + BMP_INFO_HEADER)
        return fail(why, "its file size field is smaller than its headers"), Head::refused;
    // Never trust bfSize for an allocation: a lying header would ask for gigabytes.
    const uint64_t want = std::min(bfSize, length);
    if (want < BMP_FILE_HEADER + BMP_INFO_HEADER || want - BMP_FILE_HEADER > SIZE_MAX)
        return fail(why, "it is too short for its headers"), Head::refused;
    const uint64_t rest = want - BMP_FILE_HEADER;
    // The info header says how long the headers and colour table are; only they are read
    // before the pixels.
    if (short_of(BMP_FILE_HEADER + BMP_INFO_HEADER, "it is too short for its headers"))
        return short_head;
    const unsigned char* info = data + BMP_FILE_HEADER;
    const uint32_t info_size = get_dword(info);
    if (info_size < BMP_INFO_HEADER || info_size > rest) {
        fail(why, "its information header is not one of 40 bytes or more within the file");
        return Head::refused;
    }
    const uint64_t head_length = std::min<uint64_t>(rest, uint64_t{info_size} + 256 * 4);
    if (short_of(BMP_FILE_HEADER + head_length, "it could not be read"))
        return short_head;
    return plan_bmp(info, static_cast<size_t>(head_length), rest, plan, why) ? Head::ready
                                                                             : Head::refused;
}

} // namespace

IMAGE* bmpfile_to_image(const char* filename, BitmapWhy* why) {
    GFilePtr f(gfile_open(filename, GFILE_READ));
    if (!f) {
        fail(why, "it can't be opened");
        return nullptr;
    }
    const int64_t file_length = gfile_get_length(f.get());
    const uint64_t length = file_length >= 0 ? static_cast<uint64_t>(file_length) : UINT64_MAX;
    // The headers are read as far as bmp_head asks; a short read ends the file there.
    std::vector<unsigned char> head;
    auto plan = std::make_unique<BmpPlan>();
    uint64_t need = 0;
    Head h;
    while ((h = bmp_head(head.data(), head.size(), length, false, plan.get(), why, &need)) ==
           Head::more) {
        const size_t had = head.size();
        try {
            head.resize(static_cast<size_t>(need));
        } catch (...) {
            fail(why, "there is not enough memory for its headers");
            return nullptr;
        }
        const size_t got = gfile_read(f.get(), head.data() + had, head.size() - had);
        head.resize(had + got);
        if (had + got < need) {
            h = bmp_head(head.data(), head.size(), length, true, plan.get(), why, &need);
            break;
        }
    }
    if (h != Head::ready)
        return nullptr;
    IMAGE* img = new_image(*plan, why);
    if (!img)
        return nullptr;
    if (gfile_seek(f.get(), static_cast<int64_t>(BMP_FILE_HEADER + plan->pixels_at), 0) != 0 ||
        !read_rows(f.get(), *plan, img)) {
        bitmap_image_free(img);
        fail(why, "its pixels could not be read");
        return nullptr;
    }
    return img;
}


// The stream reader: the header bytes are kept until they decide, then rows are stored as they
// complete.
struct BmpStream::State {
    std::vector<unsigned char> head;
    BmpPlan plan;
    ImagePtr img;
    bool planned = false;
    bool refused = false;
    bool deferred = false;
    uint64_t skip = 0; // bytes before the first pixel row still to pass
    uint64_t rows_done = 0;
    std::vector<unsigned char> row; // a row split between two pieces
    size_t row_have = 0;
    BitmapWhy why;

    // Takes pixel bytes; false once the image is complete or cannot be made.
    bool rows(const unsigned char* p, size_t n) {
        const uint64_t skipped = std::min<uint64_t>(skip, n);
        skip -= skipped;
        p += skipped;
        n -= static_cast<size_t>(skipped);
        const auto file_row = static_cast<size_t>(plan.file_row);
        while (n > 0 && rows_done < plan.height) {
            if (row_have == 0 && n >= file_row) {
                store_row(plan, img.get(), rows_done++, p);
                p += file_row;
                n -= file_row;
                continue;
            }
            const size_t take = std::min(n, file_row - row_have);
            std::memcpy(row.data() + row_have, p, take);
            row_have += take;
            p += take;
            n -= take;
            if (row_have == file_row) {
                store_row(plan, img.get(), rows_done++, row.data());
                row_have = 0;
            }
        }
        return rows_done < plan.height;
    }

    // Plans the pixels from the kept header bytes; length as for bmp_head.
    bool start(uint64_t length) {
        uint64_t need = 0;
        const Head h =
            bmp_head(head.data(), head.size(), length, length != UINT64_MAX, &plan, &why, &need);
        if (h == Head::more)
            return true;
        if (h == Head::refused) {
            refused = true;
            return false;
        }
        planned = true;
        img.reset(new_image(plan, &why));
        try {
            row.resize(static_cast<size_t>(plan.file_row));
        } catch (...) {
            img.reset();
        }
        if (!img) {
            refused = true;
            return false;
        }
        // The pixels start inside the kept bytes (or right after them).
        const uint64_t at = BMP_FILE_HEADER + plan.pixels_at;
        std::vector<unsigned char> kept;
        kept.swap(head);
        if (at < kept.size())
            return rows(kept.data() + at, kept.size() - static_cast<size_t>(at));
        skip = at - kept.size();
        return true;
    }
};

BmpStream::BmpStream() : s(std::make_unique<State>()) {}
BmpStream::~BmpStream() = default;

bool BmpStream::feed(std::span<const unsigned char> bytes) {
    State& st = *s;
    if (st.refused)
        return false;
    if (st.planned)
        return st.rows(bytes.data(), bytes.size());
    try {
        st.head.insert(st.head.end(), bytes.begin(), bytes.end());
    } catch (...) {
        st.refused = true;
        return false;
    }
    if (!st.start(UINT64_MAX))
        return false;
    // Headers that need more than this are the file reader's to read.
    constexpr size_t most_kept = size_t{1} << 20;
    if (!st.planned && st.head.size() > most_kept) {
        st.deferred = true;
        return false;
    }
    return true;
}

bool BmpStream::deferred() const {
    return s->deferred;
}

std::span<const unsigned char> BmpStream::kept() const {
    return s->head;
}

const IMAGE* BmpStream::image() const {
    return s->img.get();
}

uint64_t BmpStream::rows_stored() const {
    return s->rows_done;
}

ImagePtr BmpStream::finish(BitmapWhy* why) {
    State& st = *s;
    // Ended before the header decided: decided now, as for a file of this length.
    if (!st.planned && !st.refused)
        st.start(st.head.size());
    if (st.planned && st.img && st.rows_done == st.plan.height)
        return std::move(st.img);
    if (st.planned && !st.refused)
        fail(&st.why, "its pixels could not be read");
    if (why)
        *why = st.why;
    return nullptr;
}
