// Portable anymap reader: P1 to P6 and PAM (P7), kept top row first as in the file.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "app/gfile.h"
#include "app/limits.h"
#include "bitmap/bitmap_read.h"
#include "image/alloc.h"

namespace {

// Reads a header line by line into a PnmHeader, checks it against the bytes left in the file, and
// only then allocates the image and fills it by one of four routes: raw bytes read straight in,
// byte samples packed to bits, plain bits, or plain decimal values. The header parser must leave
// the file exactly at the first pixel byte, since both the size check and the pixel readers start
// from the current position. Each route reports how many image bytes it filled, and one comparison
// at the end decides success. Failures put their reason in the optional BitmapWhy.
enum class Kind { Bitmap, Grey, Colour, Cmyk };

// The next line that is not a comment, or false at the end of the file.
bool read_data_line(GFile* f, char* s, size_t n) {
    for (;;) {
        // Header lines are read a byte at a time, so the binary data after them stays unread.
        size_t len = static_cast<size_t>(ps_fgets(s, static_cast<int>(n - 1), f));
        if (len == 0)
            return false;
        // The size passed above is one less than the buffer, which leaves room for this
        // terminator.
        s[len] = '\0';
        if (s[0] != '#')
            return true;
    }
}

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// An unsigned decimal number at *p (after blanks); false when there is none or it overflows.
bool parse_uint(const char*& p, uint32_t* value) {
    // p moves past what is read, so successive calls take successive numbers from a line. On
    // failure *value keeps its old content.
    while (is_blank(*p))
        p++;
    if (*p < '0' || *p > '9')
        return false;
    uint64_t v = 0;
    while (*p >= '0' && *p <= '9') {
        // v is at most 32 bits before each step, so the 64-bit product can't wrap before the test:
        // 4294967295 passes and 4294967296 is refused.
        v = v * 10 + static_cast<unsigned>(*p++ - '0');
        if (v > UINT32_MAX)
            return false;
    }
    *value = static_cast<uint32_t>(v);
    return true;
}

// The view points into the caller's line buffer and is good only until the next line is read into
// it. At the end of the line it is empty.
std::string_view next_token(const char*& p) {
    while (is_blank(*p))
        p++;
    const char* start = p;
    while (*p && !is_blank(*p))
        p++;
    return {start, static_cast<size_t>(p - start)};
}

struct PnmHeader {
    Kind kind = Kind::Bitmap;
    bool raw = false;
    // The zeros let a PAM header that omits a dimension be detected. The 255 lets P1 and P4, which
    // carry no maxval, pass the same final check as the other types.
    uint32_t width = 0, height = 0, depth = 0, maxval = 255;
    bool pam_bw = false; // PAM BLACKANDWHITE: one byte a sample, 0 = black
};

// Always returns false, so a header reader can record its reason and leave in one statement. A
// null why is accepted.
bool fail(BitmapWhy* why, const char* text) {
    if (why)
        why->set("%s", text);
    return false;
}

bool read_pam_header(GFile* f, PnmHeader* h, BitmapWhy* why) {
    char line[256];
    char tupltype[256] = "";
    for (;;) {
        size_t len;
        do {
            // At the end of the file len is 0, which leaves an empty line; the loop stops and the
            // empty key below reports the missing ENDHDR.
            len = static_cast<size_t>(ps_fgets(line, static_cast<int>(sizeof line - 1), f));
            line[len] = '\0';
        } while (len && line[0] == '#');
        const char* p = line;
        std::string_view key = next_token(p);
        if (key.empty())
            return fail(why, "its header ends before ENDHDR");
        if (key == "ENDHDR")
            break;
        // Keywords may come in any order, and a repeated one overwrites the earlier value. An
        // unknown keyword gives null and its line is passed over.
        uint32_t* field = key == "WIDTH"    ? &h->width
                          : key == "HEIGHT" ? &h->height
                          : key == "DEPTH"  ? &h->depth
                          : key == "MAXVAL" ? &h->maxval
                                            : nullptr;
        if (field) {
            // The look ahead uses a copy, so p still stands before the value. A keyword with no
            // value leaves its field alone: WIDTH stays 0 and is refused after the loop, while
            // MAXVAL stays 255.
            const char* q = p;
            if (!next_token(q).empty() && !parse_uint(p, field))
                return fail(why, "a number in its header is not an unsigned number");
        } else if (key == "TUPLTYPE") {
            std::string_view value = next_token(p);
            size_t n = std::min(value.size(), sizeof tupltype - 1);
            std::memcpy(tupltype, value.data(), n);
            tupltype[n] = '\0';
        }
    }
    if (!h->width || !h->height || !h->depth || !h->maxval)
        return fail(why, "its header lacks a non-zero WIDTH, HEIGHT, DEPTH or MAXVAL");
    // The name, depth and maxval must agree as a set, so RGB with depth 4 is refused. A header
    // without TUPLTYPE has an empty name, matches no branch and is refused as well.
    const std::string_view t(tupltype);
    if (t == "BLACKANDWHITE" && h->depth == 1 && h->maxval == 1) {
        h->kind = Kind::Bitmap;
        h->pam_bw = true;
    } else if (t == "GRAYSCALE" && h->depth == 1 && h->maxval == 255) {
        h->kind = Kind::Grey;
    } else if (t == "RGB" && h->depth == 3 && h->maxval == 255) {
        h->kind = Kind::Colour;
    } else if (t == "CMYK" && h->depth == 4 && h->maxval == 255) {
        h->kind = Kind::Cmyk;
    } else {
        if (why)
            why->set("its tuple type \"%.64s\" with depth %u and maxval %u is not read", tupltype,
                     h->depth, h->maxval);
        return false;
    }
    return true;
}

bool read_header(GFile* f, PnmHeader* h, BitmapWhy* why) {
    char line[256];
    size_t len = static_cast<size_t>(ps_fgets(line, static_cast<int>(sizeof line - 1), f));
    line[len] = '\0';
    if (len < 2 || line[0] != 'P' || line[1] < '1' || line[1] > '7')
        return fail(why, "it does not start with P1 to P7");
    const int type = line[1] - '0';
    if (type == 7) {
        h->raw = true;
        return read_pam_header(f, h, why);
    }
    h->raw = type >= 4;
    // Folds the raw types onto the plain ones: P5 is raw and 5 - 3 = 2, the same Grey as P2.
    const int plain = h->raw ? type - 3 : type;
    h->kind = plain == 1 ? Kind::Bitmap : plain == 2 ? Kind::Grey : Kind::Colour;
    if (!read_data_line(f, line, sizeof line))
        return fail(why, "its header ends before the size");
    const char* p = line;
    // The order of the tests matters: the width is parsed first and moves p on to the height.
    if (!parse_uint(p, &h->width) || !parse_uint(p, &h->height) || !h->width || !h->height)
        return fail(why, "its size is not two non-zero numbers on one line");
    if (h->kind != Kind::Bitmap) {
        if (!read_data_line(f, line, sizeof line))
            return fail(why, "its header ends before the maxval");
        p = line;
        if (!parse_uint(p, &h->maxval))
            return fail(why, "its maxval is not a number");
    }
    if (h->maxval == 255)
        return true;
    if (why)
        why->set("its maxval is %u; only 255 is read", h->maxval);
    return false;
}

// Buffered character input for the plain formats; -1 at the end of the file.
struct CharReader {
    GFile* f;
    unsigned char buf[4096];
    size_t pos = 0, len = 0;
    int get() {
        // Reads ahead by up to a whole buffer, so the file position no longer tells what has been
        // consumed. Once a CharReader is in use, the rest of the file must be read through it.
        if (pos == len) {
            len = gfile_read(f, buf, sizeof buf);
            pos = 0;
            if (len == 0)
                return -1;
        }
        // The bytes are unsigned, so a value of 255 can't be mistaken for the -1 at the end.
        return buf[pos++];
    }
};

// P1: "0" and "1" characters, anything else skipped; rows start on a new byte.
int64_t read_pbm_bits(unsigned char* pbitmap, uint32_t width, uint32_t height, GFile* f) {
    CharReader in{f, {}, 0, 0};
    // Must equal the raster of the image: 10 pixels take 2 bytes.
    const size_t row = (static_cast<size_t>(width) + 7) / 8;
    for (uint32_t y = 0; y < height; y++) {
        unsigned char* r = pbitmap + y * row;
        for (uint32_t x = 0; x < width; x++) {
            int c;
            do {
                c = in.get();
                if (c < 0)
                    return -1;
            } while (c != '0' && c != '1');
            // The leftmost pixel is the high bit: x = 10 is byte 1, mask 0x20. The bit is set or
            // cleared explicitly, so the result doesn't depend on what the buffer held; the
            // padding bits at the end of a row are not touched.
            auto mask = static_cast<unsigned char>(0x80 >> (x & 7));
            if (c == '1')
                r[x >> 3] |= mask;
            else
                r[x >> 3] &= static_cast<unsigned char>(~mask);
        }
    }
    return static_cast<int64_t>(row) * height;
}

// P2, P3: decimal values, each stored as its low 8 bits. A value must be followed by some
// character, so a file ending right after the last digit is short.
int64_t read_pgnm_bytes(unsigned char* pbitmap, uint64_t length, GFile* f) {
    CharReader in{f, {}, 0, 0};
    for (uint64_t i = 0; i < length; i++) {
        int c;
        do {
            c = in.get();
            if (c < 0)
                return -1;
        } while (c < '0' || c > '9');
        unsigned value = 0;
        while (c >= '0' && c <= '9') {
            // Unsigned wrapping on a very long number leaves the low 8 bits correct, and they are
            // all that is stored: 300 becomes 44.
            value = value * 10 + static_cast<unsigned>(c - '0');
            c = in.get();
            if (c < 0)
                return -1;
        }
        pbitmap[i] = static_cast<unsigned char>(value);
    }
    return static_cast<int64_t>(length);
}

// PAM BLACKANDWHITE samples (one byte each, 0 = black) packed into rows with 1 = black.
void pack_bw_samples(unsigned char* dst, const unsigned char* samples, uint32_t width,
                     uint32_t height) {
    const size_t row = (static_cast<size_t>(width) + 7) / 8;
    for (uint32_t y = 0; y < height; y++, samples += width) {
        unsigned char* r = dst + y * row;
        // Clearing the row first makes the padding bits 0 and leaves only the black samples to be
        // set.
        std::memset(r, 0, row);
        for (uint32_t x = 0; x < width; x++)
            if (samples[x] == 0)
                r[x >> 3] |= static_cast<unsigned char>(0x80 >> (x & 7));
    }
}

} // namespace

IMAGE* pnmfile_to_image(const char* filename, BitmapWhy* why) {
    GFilePtr f(gfile_open(filename, GFILE_READ));
    if (!f) {
        fail(why, "it can't be opened");
        return nullptr;
    }
    PnmHeader h;
    if (!read_header(f.get(), &h, why))
        return nullptr;
    uint32_t format = 0;
    uint64_t raster = 0;
    switch (h.kind) {
    case Kind::Bitmap:
        format = 0x101;
        raster = (static_cast<uint64_t>(h.width) + 7) / 8;
        break;
    case Kind::Grey:
        format = 0x802;
        raster = h.width;
        break;
    case Kind::Colour:
        format = 0x804;
        raster = static_cast<uint64_t>(h.width) * 3;
        break;
    case Kind::Cmyk:
        format = 0x808;
        raster = static_cast<uint64_t>(h.width) * 4;
        break;
    }
    // Bytes the pixels take in memory, which every route below must report as filled.
    const uint64_t total = raster * h.height;
    // Least number of file bytes the pixels take, so that a lying header is refused before
    // anything large is allocated: raw bytes, one character a plain bit, two a plain value.
    uint64_t needed = total;
    // These samples take more room in the file than in memory: 10 by 2 pixels are 20 bytes in the
    // file but 4 once packed.
    if (h.pam_bw)
        needed = static_cast<uint64_t>(h.width) * h.height;
    else if (!h.raw)
        needed = h.kind == Kind::Bitmap ? static_cast<uint64_t>(h.width) * h.height : total * 2;
    // The comparison uses what remains after the header, not the whole file length. A raster above
    // 32 bits is refused here too, before it is narrowed for image_new.
    const int64_t length = gfile_get_length(f.get());
    const int64_t position = gfile_get_position(f.get());
    if (length < 0 || position < 0 || position > length ||
        needed > static_cast<uint64_t>(length - position) || raster > UINT32_MAX) {
        fail(why, "it is shorter than its header says");
        return nullptr;
    }
    if (limit_check_area(h.width, h.height, "PNM image") != 0) {
        fail(why, "it is larger than the area limit");
        return nullptr;
    }
    IMAGE* img = image_new(h.width, h.height, static_cast<uint32_t>(raster), format);
    if (!img) {
        fail(why, "there is not enough memory for its pixels");
        return nullptr;
    }
    // Stays -1 when the sample buffer can't be had or is not filled, so the comparison below
    // rejects the image.
    int64_t got = -1;
    if (h.pam_bw) {
        auto samples = alloc_bytes(static_cast<size_t>(needed));
        if (samples && gfile_read(f.get(), samples.get(), static_cast<size_t>(needed)) == needed) {
            pack_bw_samples(img->image, samples.get(), h.width, h.height);
            got = static_cast<int64_t>(total);
        }
    } else if (h.raw) {
        got = static_cast<int64_t>(gfile_read(f.get(), img->image, static_cast<size_t>(total)));
    } else if (h.kind == Kind::Bitmap) {
        got = read_pbm_bits(img->image, h.width, h.height, f.get());
    } else {
        got = read_pgnm_bytes(img->image, total, f.get());
    }
    // The image has no owner but this function until it is returned, so it must be freed here.
    if (got != static_cast<int64_t>(total)) {
        bitmap_image_free(img);
        fail(why, "its pixels end before the size its header gives");
        return nullptr;
    }
    return img;
}
