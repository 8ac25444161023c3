// IMAGE records, the native palette and the row converters to 24-bit colour, 8-bit grey and
// 1-bit black and white.
#include "image/image.h"

#include <cstdlib>
#include <cstring>

#include "app/app.h"
#include "app/limits.h"
#include "image/alloc.h"

// Allocates zero-filled image records and converts their pixels, one row per call, to 24-bit
// colour, 8-bit grey or 1-bit black and white. The converters read only the width and format word
// from the record. The caller passes the row pointers, so stepping by raster and honouring a
// bottom-first order are its job. The two 24-bit entry points share one dispatch on colour model
// and depth. Grey conversion takes a direct routine where there is one and otherwise goes through
// a temporary 24-bit row, while the mono conversion compares stored values with white and makes no
// colours at all.
IMAGE* image_new(uint32_t width, uint32_t height, uint32_t raster, uint32_t format) {
    // The product of two 32-bit values always fits in 64 bits, so the comparison with SIZE_MAX
    // below sees the true size even where size_t is narrower.
    uint64_t size = static_cast<uint64_t>(raster) * height;
    if (width == 0 || height == 0 || raster == 0 || size > SIZE_MAX)
        return nullptr;
    // Every raster of the program is made here: the run's area limit applies to all of them.
    if (limit_check_area(width, height, "Image") != 0)
        return nullptr;
    auto* img = static_cast<IMAGE*>(std::calloc(1, sizeof(IMAGE)));
    if (!img) {
        app_out_of_memory(nullptr);
        return nullptr;
    }
    // A page-sized raster is taken in large pages; it is cleared here, as calloc would.
    img->image = alloc_large(static_cast<size_t>(size)).release();
    if (img->image)
        std::memset(img->image, 0, static_cast<size_t>(size));
    // The record has no other owner yet, so it is freed here before the failure is reported.
    if (!img->image) {
        std::free(img);
        app_out_of_memory(nullptr);
        return nullptr;
    }
    // raster is stored as given and never compared with width and format; the caller must choose
    // one that holds width pixels at that depth.
    img->width = width;
    img->height = height;
    img->raster = raster;
    img->format = format;
    return img;
}

// The model is compared as a whole four-bit field, so a format with two model bits set gives -1. A
// positive result does not mean the row converters accept the layout: 16-bit grey gives 16 here,
// but they return -1 for it.
int image_depth(const IMAGE* img) {
    uint32_t depth = img->format & IMAGE_DEPTH_MASK;
    switch (img->format & IMAGE_COLOUR_MASK) {
    case IMAGE_NATIVE:
    case IMAGE_GREY:
        switch (depth) {
        case IMAGE_DEPTH_1:
            return 1;
        case IMAGE_DEPTH_4:
            return 4;
        case IMAGE_DEPTH_8:
            return 8;
        case IMAGE_DEPTH_16:
            return 16;
        default:
            return -1;
        }
    case IMAGE_RGB:
        // RGB depth is counted per component. Any alpha or unused flag adds a fourth byte, hence
        // 32 instead of 24.
        if (depth == IMAGE_DEPTH_8)
            return (img->format & IMAGE_ALPHA_MASK) ? 32 : 24;
        return -1;
    case IMAGE_CMYK:
        return depth == IMAGE_DEPTH_8 ? 32 : -1;
    default:
        return -1;
    }
}

// The same bit has opposite meanings in the two models: at depth 1, index 1 is black in native and
// white in grey. A depth of 16 writes nothing, so the caller's r, g and b keep their old values.
void image_colour(uint32_t format, int index, unsigned char* r, unsigned char* g,
                  unsigned char* b) {
    uint32_t depth = format & IMAGE_DEPTH_MASK;
    switch (format & IMAGE_COLOUR_MASK) {
    case IMAGE_NATIVE:
        if (depth == IMAGE_DEPTH_1) {
            *r = *g = *b = index ? 0 : 255;
        } else if (depth == IMAGE_DEPTH_4) {
            // Bit 8 selects the strength and the three low bits switch red, green and blue on.
            // Index 12 gives 255,0,0, index 7 gives 128,128,128 and index 15 gives white; index 8
            // stays black because no colour bit is set.
            unsigned char i = (index & 8) ? 255 : 128;
            *r = (index & 4) ? i : 0;
            *g = (index & 2) ? i : 0;
            *b = (index & 1) ? i : 0;
        } else if (depth == IMAGE_DEPTH_8) {
            // Indexes 0 to 63 form a 4x4x4 cube with two bits a component, scaled by 85 so that 3
            // becomes 255. Index 0x1B (01 10 11) gives 85,170,255.
            if (index < 64) {
                *r = static_cast<unsigned char>(((index >> 4) & 3) * 85);
                *g = static_cast<unsigned char>(((index >> 2) & 3) * 85);
                *b = static_cast<unsigned char>((index & 3) * 85);
            } else {
                // From 64 on, the low five bits are a grey step. Adding the top bits back in
                // stretches 0-31 over 0-255: 0x40 gives 0, 0x50 gives 128 + 4 = 132 and 0x5F gives
                // 248 + 7 = 255.
                int v = index & 0x1F;
                *r = *g = *b = static_cast<unsigned char>((v << 3) + (v >> 2));
            }
        }
        break;
    case IMAGE_GREY:
        if (depth == IMAGE_DEPTH_1)
            *r = *g = *b = index ? 255 : 0;
        else if (depth == IMAGE_DEPTH_4)
            *r = *g = *b = static_cast<unsigned char>((index & 15) * 17);
        else if (depth == IMAGE_DEPTH_8)
            *r = *g = *b = static_cast<unsigned char>(index);
        break;
    default:
        break;
    }
}

// The weights add up to 255, so white stays exactly 255 and the sum cannot overflow a byte. Each
// term is truncated on its own, so a neutral grey can come out slightly darker: 128,128,128 gives
// 38 + 75 + 14 = 127.
unsigned char colour_to_grey(unsigned char r, unsigned char g, unsigned char b) {
    return static_cast<unsigned char>((r * 77 / 255) + (g * 150 / 255) + (b * 28 / 255));
}

namespace {

// Pixel 0 is the top bit of the first byte. Pixel 10 is in byte 1, shifted down by 5.
inline int bit_at(const unsigned char* row, int x) {
    return (row[x >> 3] >> (7 - (x & 7))) & 1;
}

// Even pixels sit in the high half of the byte, odd ones in the low half.
inline int nibble_at(const unsigned char* row, int x) {
    return (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4);
}

// Repeats the top bits in the low ones so that full scale reaches 255, where a plain shift would
// stop at 248: 31 gives 255 and 16 gives 132. v must be below 32, which split16 ensures by
// masking.
inline unsigned char five_bits(unsigned v) {
    return static_cast<unsigned char>((v << 3) | (v >> 2));
}
// The same stretch for six bits: 63 gives 252 + 3 = 255.
inline unsigned char six_bits(unsigned v) {
    return static_cast<unsigned char>((v << 2) | (v >> 4));
}

inline void put3(unsigned char* d, unsigned char a, unsigned char b, unsigned char c) {
    d[0] = a;
    d[1] = b;
    d[2] = c;
}

// A 16-bit pixel into red, green, blue.
inline void split16(unsigned w, bool is565, unsigned char* r, unsigned char* g, unsigned char* b) {
    *b = five_bits(w & 0x1F);
    // 5-6-5 uses all sixteen bits; 5-5-5 ignores the top one. The flag matters: 0x7C00 is 255,0,0
    // as 5-5-5 but 123,130,0 as 5-6-5.
    if (is565) {
        *g = six_bits((w >> 5) & 0x3F);
        *r = five_bits((w >> 11) & 0x1F);
    } else {
        *g = five_bits((w >> 5) & 0x1F);
        *r = five_bits((w >> 10) & 0x1F);
    }
}

// low_first describes the source bytes and bgr_out the destination order; the two are independent.
void convert16(int width, unsigned char* dest, const unsigned char* source, bool low_first,
               bool is565, bool bgr_out) {
    for (int x = 0; x < width; x++, source += 2, dest += 3) {
        // Built byte by byte, so the machine's own byte order and the alignment of source play no
        // part. The bytes 00 7C read low first give 0x7C00.
        unsigned w = low_first ? (source[0] | (source[1] << 8)) : ((source[0] << 8) | source[1]);
        unsigned char r, g, b;
        split16(w, is565, &r, &g, &b);
        if (bgr_out)
            put3(dest, b, g, r);
        else
            put3(dest, r, g, b);
    }
}

void cmyk_to_24(int width, unsigned char* dest, const unsigned char* source, int plate,
                bool bgr_out) {
    for (int x = 0; x < width; x++, source += 4, dest += 3) {
        // With plate 1 only black counts, so all three outputs become 255 - k.
        unsigned c = (plate & 8) ? source[0] : 0;
        unsigned m = (plate & 4) ? source[1] : 0;
        unsigned y = (plate & 2) ? source[2] : 0;
        unsigned k = (plate & 1) ? source[3] : 0;
        // The remaining light after the ink is multiplied by that after black: c = 128 and k = 128
        // give 127 * 127 / 255 = 63. Full black gives 0 whatever the other inks are.
        auto r = static_cast<unsigned char>((255 - c) * (255 - k) / 255);
        auto g = static_cast<unsigned char>((255 - m) * (255 - k) / 255);
        auto b = static_cast<unsigned char>((255 - y) * (255 - k) / 255);
        if (bgr_out)
            put3(dest, b, g, r);
        else
            put3(dest, r, g, b);
    }
}

} // namespace

// A set bit is black here, the reverse of image_1grey_to_24RGB.
void image_1native_to_24RGB(int width, unsigned char* dest, const unsigned char* source) {
    for (int x = 0; x < width; x++, dest += 3) {
        unsigned char v = bit_at(source, x) ? 0 : 255;
        put3(dest, v, v, v);
    }
}

void image_1grey_to_24RGB(int width, unsigned char* dest, const unsigned char* source) {
    for (int x = 0; x < width; x++, dest += 3) {
        unsigned char v = bit_at(source, x) ? 255 : 0;
        put3(dest, v, v, v);
    }
}

void image_4native_to_24RGB(int width, unsigned char* dest, const unsigned char* source) {
    for (int x = 0; x < width; x++, dest += 3)
        image_colour(IMAGE_NATIVE | IMAGE_DEPTH_4, nibble_at(source, x), &dest[0], &dest[1],
                     &dest[2]);
}

// Swapping the pointers given to image_colour is enough to store blue first.
void image_4native_to_24BGR(int width, unsigned char* dest, const unsigned char* source) {
    for (int x = 0; x < width; x++, dest += 3)
        image_colour(IMAGE_NATIVE | IMAGE_DEPTH_4, nibble_at(source, x), &dest[2], &dest[1],
                     &dest[0]);
}

// Multiplying by 17 maps 0-15 exactly onto 0-255, matching the grey case of image_colour.
void image_4grey_to_24RGB(int width, unsigned char* dest, const unsigned char* source) {
    for (int x = 0; x < width; x++, dest += 3) {
        auto v = static_cast<unsigned char>(nibble_at(source, x) * 17);
        put3(dest, v, v, v);
    }
}

void image_8grey_to_24RGB(int width, unsigned char* dest, const unsigned char* source) {
    for (int x = 0; x < width; x++, dest += 3)
        put3(dest, source[x], source[x], source[x]);
}

// In the names of these wrappers, a BGR source means that each 16-bit word is stored low byte
// first. Once the word is assembled, red is still taken from its high bits.
void image_16BGR555_to_24RGB(int w, unsigned char* d, const unsigned char* s) {
    convert16(w, d, s, true, false, false);
}
void image_16BGR565_to_24RGB(int w, unsigned char* d, const unsigned char* s) {
    convert16(w, d, s, true, true, false);
}
void image_16BGR555_to_24BGR(int w, unsigned char* d, const unsigned char* s) {
    convert16(w, d, s, true, false, true);
}
void image_16BGR565_to_24BGR(int w, unsigned char* d, const unsigned char* s) {
    convert16(w, d, s, true, true, true);
}
// An RGB source here means high byte first; only the third argument of convert16 differs from the
// wrappers above.
void image_16RGB555_to_24RGB(int w, unsigned char* d, const unsigned char* s) {
    convert16(w, d, s, false, false, false);
}
void image_16RGB565_to_24RGB(int w, unsigned char* d, const unsigned char* s) {
    convert16(w, d, s, false, true, false);
}
void image_16RGB555_to_24BGR(int w, unsigned char* d, const unsigned char* s) {
    convert16(w, d, s, false, false, true);
}
void image_16RGB565_to_24BGR(int w, unsigned char* d, const unsigned char* s) {
    convert16(w, d, s, false, true, true);
}

void image_32CMYK_to_24RGB(int width, unsigned char* dest, const unsigned char* source, int plate) {
    cmyk_to_24(width, dest, source, plate, false);
}

void image_32CMYK_to_24BGR(int width, unsigned char* dest, const unsigned char* source, int plate) {
    cmyk_to_24(width, dest, source, plate, true);
}

void image_1native_to_8grey(int width, unsigned char* dest, const unsigned char* source) {
    for (int x = 0; x < width; x++)
        dest[x] = bit_at(source, x) ? 0 : 255;
}

void image_1grey_to_8grey(int width, unsigned char* dest, const unsigned char* source) {
    for (int x = 0; x < width; x++)
        dest[x] = bit_at(source, x) ? 255 : 0;
}

// Goes through the palette because an index is not a brightness: index 9 is bright blue and
// becomes 28, while index 7 becomes 127.
void image_4native_to_8grey(int width, unsigned char* dest, const unsigned char* source) {
    for (int x = 0; x < width; x++) {
        unsigned char r, g, b;
        image_colour(IMAGE_NATIVE | IMAGE_DEPTH_4, nibble_at(source, x), &r, &g, &b);
        dest[x] = colour_to_grey(r, g, b);
    }
}

void image_8native_to_8grey(int width, unsigned char* dest, const unsigned char* source) {
    for (int x = 0; x < width; x++) {
        unsigned char r, g, b;
        image_colour(IMAGE_NATIVE | IMAGE_DEPTH_8, source[x], &r, &g, &b);
        dest[x] = colour_to_grey(r, g, b);
    }
}

void image_4grey_to_8grey(int width, unsigned char* dest, const unsigned char* source) {
    for (int x = 0; x < width; x++)
        dest[x] = static_cast<unsigned char>(nibble_at(source, x) * 17);
}

void image_24RGB_to_8grey(int width, unsigned char* dest, const unsigned char* source) {
    for (int x = 0; x < width; x++, source += 3)
        dest[x] = colour_to_grey(source[0], source[1], source[2]);
}

void image_24BGR_to_8grey(int width, unsigned char* dest, const unsigned char* source) {
    for (int x = 0; x < width; x++, source += 3)
        dest[x] = colour_to_grey(source[2], source[1], source[0]);
}

namespace {

// Shared dispatch of image_to_24RGB and image_to_24BGR.
int image_to_24(const IMAGE* img, unsigned char* dest, const unsigned char* source, bool bgr) {
    const int width = static_cast<int>(img->width);
    const uint32_t depth = img->format & IMAGE_DEPTH_MASK;
    // One flag serves two layouts: it gives the byte order of 16-bit words and, for RGB, says that
    // blue is stored first.
    const bool little = (img->format & IMAGE_LITTLEENDIAN) != 0;
    switch (img->format & IMAGE_COLOUR_MASK) {
    case IMAGE_NATIVE:
        if (depth == IMAGE_DEPTH_1) {
            // Black and white have three equal bytes, so bgr makes no difference and one routine
            // serves both orders. The same goes for the grey model below.
            image_1native_to_24RGB(width, dest, source);
        } else if (depth == IMAGE_DEPTH_4) {
            (bgr ? image_4native_to_24BGR : image_4native_to_24RGB)(width, dest, source);
        } else if (depth == IMAGE_DEPTH_8) {
            // source[x] is a whole byte, so every value from 0 to 255 is a usable index.
            // image_colour masks the other flags out of the format.
            for (int x = 0; x < width; x++, dest += 3) {
                if (bgr)
                    image_colour(img->format, source[x], &dest[2], &dest[1], &dest[0]);
                else
                    image_colour(img->format, source[x], &dest[0], &dest[1], &dest[2]);
            }
        } else if (depth == IMAGE_DEPTH_16) {
            convert16(width, dest, source, little, (img->format & IMAGE_565) != 0, bgr);
        } else {
            return -1;
        }
        return 0;
    case IMAGE_GREY:
        if (depth == IMAGE_DEPTH_1)
            image_1grey_to_24RGB(width, dest, source);
        else if (depth == IMAGE_DEPTH_4)
            image_4grey_to_24RGB(width, dest, source);
        else if (depth == IMAGE_DEPTH_8)
            image_8grey_to_24RGB(width, dest, source);
        else
            return -1;
        return 0;
    case IMAGE_RGB: {
        if (depth != IMAGE_DEPTH_8)
            return -1;
        // The alpha field must hold a single flag: it is compared as a whole, so two flags
        // together would match neither the leading nor the trailing case.
        const uint32_t alpha = img->format & IMAGE_ALPHA_MASK;
        const int lead = (alpha == IMAGE_ALPHA_FIRST || alpha == IMAGE_UNUSED_FIRST) ? 1 : 0;
        const int trail = (alpha == IMAGE_ALPHA_LAST || alpha == IMAGE_UNUSED_LAST) ? 1 : 0;
        // Stored order and wanted order differ exactly when one of them is B,G,R.
        const bool swap = little != bgr;
        if (!lead && !trail) {
            if (!swap) {
                // Stored and wanted order agree and there is no extra byte, so the row is copied
                // as it is.
                std::memcpy(dest, source, static_cast<size_t>(width) * 3);
                return 0;
            }
            for (int x = 0; x < width; x++, dest += 3, source += 3)
                put3(dest, source[2], source[1], source[0]);
            return 0;
        }
        // lead + 3 + trail makes four bytes a pixel. The extra byte is stepped over on its own
        // side and never blended into the colour.
        for (int x = 0; x < width; x++, dest += 3) {
            source += lead;
            if (swap)
                put3(dest, source[2], source[1], source[0]);
            else
                put3(dest, source[0], source[1], source[2]);
            source += 3 + trail;
        }
        return 0;
    }
    case IMAGE_CMYK:
        if (depth != IMAGE_DEPTH_8)
            return -1;
        // Plate 15 sets all four bits, so every ink counts.
        cmyk_to_24(width, dest, source, 15, bgr);
        return 0;
    default:
        return -1;
    }
}

} // namespace

int image_to_24BGR(const IMAGE* img, unsigned char* dest, const unsigned char* source) {
    return image_to_24(img, dest, source, true);
}

int image_to_24RGB(const IMAGE* img, unsigned char* dest, const unsigned char* source) {
    return image_to_24(img, dest, source, false);
}

// dest is written only after the 24-bit conversion has succeeded, so a return of -1 leaves it
// untouched.
int image_to_8grey(const IMAGE* img, unsigned char* dest, const unsigned char* source) {
    auto row = alloc_bytes(static_cast<size_t>(img->width) * 3);
    if (!row)
        return -1;
    int code = image_to_24RGB(img, row.get(), source);
    if (code == 0)
        image_24RGB_to_8grey(static_cast<int>(img->width), dest, row.get());
    return code;
}

int image_to_grey(const IMAGE* img, unsigned char* dest, const unsigned char* source) {
    const int width = static_cast<int>(img->width);
    const uint32_t depth = img->format & IMAGE_DEPTH_MASK;
    switch (img->format & IMAGE_COLOUR_MASK) {
    // 16-bit native pixels take the route through the temporary row. Unsupported depths go the
    // same way and get their -1 from image_to_24.
    case IMAGE_NATIVE:
        if (depth == IMAGE_DEPTH_1)
            image_1native_to_8grey(width, dest, source);
        else if (depth == IMAGE_DEPTH_4)
            image_4native_to_8grey(width, dest, source);
        else if (depth == IMAGE_DEPTH_8)
            image_8native_to_8grey(width, dest, source);
        else
            return image_to_8grey(img, dest, source);
        return 0;
    // Grey levels are expanded or copied directly, which keeps them exact: 128 stays 128, where
    // the route through image_to_8grey would round it to 127.
    case IMAGE_GREY:
        if (depth == IMAGE_DEPTH_1)
            image_1grey_to_8grey(width, dest, source);
        else if (depth == IMAGE_DEPTH_4)
            image_4grey_to_8grey(width, dest, source);
        else if (depth == IMAGE_DEPTH_8)
            std::memcpy(dest, source, img->width);
        else
            return -1;
        return 0;
    case IMAGE_RGB:
        if (depth != IMAGE_DEPTH_8)
            return -1;
        // The direct routines step three bytes a pixel, so rows with an extra byte must go through
        // image_to_24, which skips it.
        if (img->format & IMAGE_ALPHA_MASK)
            return image_to_8grey(img, dest, source);
        if (img->format & IMAGE_LITTLEENDIAN)
            image_24BGR_to_8grey(width, dest, source);
        else
            image_24RGB_to_8grey(width, dest, source);
        return 0;
    case IMAGE_CMYK:
        if (depth != IMAGE_DEPTH_8)
            return -1;
        return image_to_8grey(img, dest, source);
    default:
        return -1;
    }
}

namespace {

// Changes one bit and leaves its neighbours alone; x = 10 touches mask 0x20 of byte 1.
inline void set_mono(unsigned char* dest, int x, bool black) {
    auto mask = static_cast<unsigned char>(0x80 >> (x & 7));
    if (black)
        dest[x >> 3] |= mask;
    else
        dest[x >> 3] &= static_cast<unsigned char>(~mask);
}

// The threshold pass over layouts with whole bytes a pixel; -1 when unsupported.
int mono_threshold(const IMAGE* img, unsigned char* dest, const unsigned char* source) {
    const int width = static_cast<int>(img->width);
    const uint32_t depth = img->format & IMAGE_DEPTH_MASK;
    const uint32_t model = img->format & IMAGE_COLOUR_MASK;
    // Presets the whole row, so the padding bits after the last pixel stay 1: a width of 10 leaves
    // the low six bits of the second byte set. This happens before the layout checks, so dest may
    // be overwritten even when -1 is returned.
    std::memset(dest, 0xFF, (img->width + 7) / 8);
    if (model == IMAGE_GREY && depth == IMAGE_DEPTH_8) {
        for (int x = 0; x < width; x++)
            set_mono(dest, x, source[x] != 255);
    } else if (model == IMAGE_NATIVE && depth == IMAGE_DEPTH_16) {
        // White means that all colour bits are set. In 5-5-5 the top bit carries no colour, so it
        // is masked out of the high byte, which is the second byte when words are stored low byte
        // first. Both 0x7FFF and 0xFFFF then count as white.
        unsigned char m0 = 0xFF, m1 = 0xFF;
        if (!(img->format & IMAGE_565)) {
            if (img->format & IMAGE_LITTLEENDIAN)
                m1 = 0x7F;
            else
                m0 = 0x7F;
        }
        for (int x = 0; x < width; x++, source += 2)
            set_mono(dest, x, (source[0] & m0) != m0 || (source[1] & m1) != m1);
    } else if (model == IMAGE_RGB) {
        if (depth != IMAGE_DEPTH_8)
            return -1;
        const uint32_t alpha = img->format & IMAGE_ALPHA_MASK;
        const int step = alpha ? 4 : 3;
        const int lead = (alpha == IMAGE_ALPHA_FIRST || alpha == IMAGE_UNUSED_FIRST) ? 1 : 0;
        // All three components must be 255, so their stored order does not matter. Only the
        // position of the extra byte does, and lead takes care of that.
        for (int x = 0; x < width; x++, source += step) {
            const unsigned char* p = source + lead;
            set_mono(dest, x, !(p[0] == 255 && p[1] == 255 && p[2] == 255));
        }
    } else if (model == IMAGE_CMYK) {
        if (depth != IMAGE_DEPTH_8)
            return -1;
        // Paper is the absence of ink: a value of 1 in any of the four inks already makes the
        // pixel black.
        for (int x = 0; x < width; x++, source += 4)
            set_mono(dest, x, (source[0] | source[1] | source[2] | source[3]) != 0);
    } else if (model == IMAGE_GREY) {
        return -1;
    } else {
        for (int x = 0; x < width; x++)
            set_mono(dest, x, false);
    }
    return 0;
}

} // namespace

// Layouts of up to a byte a pixel whose white is a known index or bit are settled here; the rest
// go to mono_threshold.
int image_to_mono(const IMAGE* img, unsigned char* dest, const unsigned char* source) {
    const int width = static_cast<int>(img->width);
    const size_t bytes = (img->width + 7) / 8;
    const uint32_t depth = img->format & IMAGE_DEPTH_MASK;
    const uint32_t model = img->format & IMAGE_COLOUR_MASK;
    // Native 1-bit already uses 1 for black, so the row is copied.
    if (depth == IMAGE_DEPTH_1 && model == IMAGE_NATIVE) {
        std::memcpy(dest, source, bytes);
        return 0;
    }
    // Grey 1-bit uses 1 for white, so whole bytes are inverted, padding bits included.
    if (depth == IMAGE_DEPTH_1 && model == IMAGE_GREY) {
        for (size_t i = 0; i < bytes; i++)
            dest[i] = static_cast<unsigned char>(~source[i]);
        return 0;
    }
    // 15 is white in both models: the native palette gives 255,255,255 and grey gives 15 * 17 =
    // 255.
    if (depth == IMAGE_DEPTH_4 && (model == IMAGE_NATIVE || model == IMAGE_GREY)) {
        for (int x = 0; x < width; x++)
            set_mono(dest, x, nibble_at(source, x) != 15);
        return 0;
    }
    // 0x3F is the cube entry 3,3,3 and 0x5F the grey step 31; image_colour turns both into
    // 255,255,255.
    if (depth == IMAGE_DEPTH_8 && model == IMAGE_NATIVE) {
        for (int x = 0; x < width; x++)
            set_mono(dest, x, source[x] != 0x3F && source[x] != 0x5F);
        return 0;
    }
    return mono_threshold(img, dest, source);
}

// Moves whole bytes first, then the remaining 0 to 7 bits. With bwidth 3 and offset 10, one byte
// is dropped, two are kept and those are shifted by 2. The fill is 1 bits, whereas image_to_mono
// writes 1 for black, so its rows must be inverted first if the fill is to be white.
void shift_bits(unsigned char* bits, int bwidth, int offset) {
    if (offset <= 0 || bwidth <= 0)
        return;
    int bytes = offset / 8;
    // The whole row is shifted out, so only fill remains; this also keeps moved above zero below.
    if (bytes >= bwidth) {
        std::memset(bits, 0xFF, static_cast<size_t>(bwidth));
        return;
    }
    const int moved = bwidth - bytes;
    if (bytes) {
        // Source and target overlap within the same row, which memmove allows and memcpy does not.
        std::memmove(bits, bits + bytes, static_cast<size_t>(moved));
        std::memset(bits + moved, 0xFF, static_cast<size_t>(bytes));
    }
    const int shift = offset % 8;
    if (shift == 0)
        return;
    // Runs left to right because each byte needs the still unshifted value of the next one. The
    // fill bytes past moved are already all ones and need no shift.
    for (int i = 0; i < moved; i++) {
        // The last kept byte has no data after it, so it draws 1 bits from 0xFF.
        unsigned next = (i + 1 < moved) ? bits[i + 1] : 0xFF;
        // Joins two bytes and takes the eight bits that start shift bits in. For 0x12 0x34 and a
        // shift of 4, 0x1234 >> 4 leaves 0x23, and then 0x34FF >> 4 leaves 0x4F.
        bits[i] = static_cast<unsigned char>((((bits[i] << 8) | next) >> (8 - shift)) & 0xFF);
    }
}
