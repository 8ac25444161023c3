// TIFF reader through libtiff: the first image of the file, top row first. CMYK files are kept
// as CMYK inks; every other layout libtiff can turn into RGBA (strips or tiles, any compression
// it has, palette, grey, YCbCr, Lab...) is read that way, with transparency composited over
// white, and kept as 8-bit grey when the file is grey.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "app/limits.h"
#include "bitmap/bitmap_read.h"
#include "image/alloc.h"

namespace {

// libtiff's first error of this file becomes the reason. Its warnings are not ours to print,
// but one met while the pixels are decoded (a CCITT or LZW stream that ends early, say) means
// rows were made up: the first of those is kept, and the file refused with it.
struct TiffNotes {
    BitmapWhy* why = nullptr;
    bool decoding = false;
    char warning[256] = "";
};

int on_error(TIFF*, void* user, const char*, const char* fmt, va_list args) {
    auto* notes = static_cast<TiffNotes*>(user);
    if (!notes->why->text[0])
        std::vsnprintf(notes->why->text, sizeof notes->why->text, fmt, args);
    return 1;
}

// Warnings about tags (read lazily, some of them) say nothing about the pixels.
bool about_tags(const char* module) {
    return module && (std::strncmp(module, "TIFFFetch", 9) == 0 ||
                      std::strncmp(module, "TIFFReadDirectory", 17) == 0 ||
                      std::strncmp(module, "TIFFReadCustomDirectory", 23) == 0);
}

int on_warning(TIFF*, void* user, const char* module, const char* fmt, va_list args) {
    auto* notes = static_cast<TiffNotes*>(user);
    if (notes->decoding && !notes->warning[0] && !about_tags(module))
        std::vsnprintf(notes->warning, sizeof notes->warning, fmt, args);
    return 1;
}

struct TiffClose {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
struct OptionsFree {
    void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};

void set_once(BitmapWhy* why, const char* text) {
    if (why && !why->text[0])
        why->set("%s", text);
}

// What the file's tags say about its samples.
struct TiffLayout {
    uint32_t width = 0, height = 0;
    uint16_t photometric = 0, samples = 1, bits = 1, planar = PLANARCONFIG_CONTIG;
    uint16_t inkset = INKSET_CMYK, extras = 0;
    uint16_t alpha = EXTRASAMPLE_UNSPECIFIED; // kind of the first extra sample
};

TiffLayout read_layout(TIFF* tif) {
    TiffLayout l;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &l.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &l.height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &l.samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &l.bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &l.planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &l.inkset);
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &l.photometric))
        l.photometric = 0xFFFF;
    uint16_t* kinds = nullptr;
    if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &l.extras, &kinds) && l.extras && kinds)
        l.alpha = kinds[0];
    return l;
}

bool is_cmyk(const TiffLayout& l) {
    return l.photometric == PHOTOMETRIC_SEPARATED && l.inkset == INKSET_CMYK && l.samples >= 4 &&
           l.samples - l.extras == 4 && (l.bits == 8 || l.bits == 16);
}

// One ink sample of a decoded buffer as 8 bits.
inline unsigned sample_at(const unsigned char* buf, size_t index, uint16_t bits) {
    if (bits == 8)
        return buf[index];
    uint16_t v;
    std::memcpy(&v, buf + 2 * index, 2); // libtiff hands samples over in the machine's order
    return (v * 255u + 32767u) / 65535u;
}

// Stores the pixels of a decoded run (count pixels, plane s or all planes when contig) at
// dst, the first of them; unassociated alpha scales the inks, as ink over white paper.
void store_cmyk(const TiffLayout& l, const unsigned char* buf, unsigned char* dst, uint32_t count,
                int plane) {
    for (uint32_t x = 0; x < count; x++) {
        if (plane >= 0) {
            dst[4 * x + static_cast<unsigned>(plane)] =
                static_cast<unsigned char>(sample_at(buf, x, l.bits));
            continue;
        }
        const size_t at = size_t{x} * l.samples;
        const unsigned a =
            l.extras && l.alpha == EXTRASAMPLE_UNASSALPHA ? sample_at(buf, at + 4, l.bits) : 255;
        for (unsigned k = 0; k < 4; k++)
            dst[4 * x + k] =
                static_cast<unsigned char>((sample_at(buf, at + k, l.bits) * a + 127) / 255);
    }
}

bool read_cmyk(TIFF* tif, const TiffLayout& l, IMAGE* img) {
    const bool separate = l.planar == PLANARCONFIG_SEPARATE;
    const int planes = separate ? 4 : 1;
    if (TIFFIsTiled(tif)) {
        uint32_t tw = 0, th = 0;
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
        const tmsize_t size = TIFFTileSize(tif);
        if (tw == 0 || th == 0 || size <= 0)
            return false;
        const uint64_t pixel = separate ? 1 : l.samples;
        if (uint64_t{tw} * th * pixel * (l.bits / 8) > static_cast<uint64_t>(size))
            return false;
        auto buf = alloc_bytes(static_cast<size_t>(size));
        if (!buf)
            return false;
        for (uint32_t ty = 0; ty < l.height; ty += th)
            for (uint32_t tx = 0; tx < l.width; tx += tw)
                for (int s = 0; s < planes; s++) {
                    if (TIFFReadTile(tif, buf.get(), tx, ty, 0, static_cast<uint16_t>(s)) < 0)
                        return false;
                    const uint32_t across = std::min(tw, l.width - tx);
                    for (uint32_t y = ty; y < l.height && y < ty + th; y++)
                        store_cmyk(l, buf.get() + (y - ty) * tw * pixel * (l.bits / 8),
                                   img->image + size_t{y} * img->raster + size_t{tx} * 4, across,
                                   separate ? s : -1);
                }
        return true;
    }
    const tmsize_t size = TIFFScanlineSize(tif);
    const uint64_t need = uint64_t{l.width} * (separate ? 1 : l.samples) * (l.bits / 8);
    if (size <= 0 || need > static_cast<uint64_t>(size))
        return false;
    auto buf = alloc_bytes(static_cast<size_t>(size));
    if (!buf)
        return false;
    // Planes are read one after another, as strips of separate planes are stored.
    for (int s = 0; s < planes; s++)
        for (uint32_t y = 0; y < l.height; y++) {
            if (TIFFReadScanline(tif, buf.get(), y, static_cast<uint16_t>(s)) < 0)
                return false;
            store_cmyk(l, buf.get(), img->image + size_t{y} * img->raster, l.width,
                       separate ? s : -1);
        }
    return true;
}

// The RGBA picture libtiff makes, over white, as grey or RGB.
bool read_rgba(TIFF* tif, const TiffLayout& l, IMAGE* img, bool grey) {
    // Left unfilled: libtiff writes every pixel when it succeeds, and untouched pages of a
    // large picture then cost nothing before the data is found wanting.
    std::unique_ptr<uint32_t[]> rgba(new (std::nothrow) uint32_t[size_t{l.width} * l.height]);
    if (!rgba)
        return false;
    if (!TIFFReadRGBAImageOriented(tif, l.width, l.height, rgba.get(), ORIENTATION_TOPLEFT, 1))
        return false;
    // The colours come premultiplied by alpha: over white adds the paper left uncovered.
    const uint32_t* p = rgba.get();
    for (uint32_t y = 0; y < l.height; y++) {
        unsigned char* dst = img->image + size_t{y} * img->raster;
        for (uint32_t x = 0; x < l.width; x++, p++) {
            const unsigned paper = 255 - TIFFGetA(*p);
            const unsigned r = std::min(255u, TIFFGetR(*p) + paper);
            if (grey) {
                dst[x] = static_cast<unsigned char>(r);
            } else {
                dst[3 * x] = static_cast<unsigned char>(r);
                dst[3 * x + 1] = static_cast<unsigned char>(std::min(255u, TIFFGetG(*p) + paper));
                dst[3 * x + 2] = static_cast<unsigned char>(std::min(255u, TIFFGetB(*p) + paper));
            }
        }
    }
    return true;
}

} // namespace

IMAGE* tifffile_to_image(const char* filename, BitmapWhy* why) {
    BitmapWhy own;
    if (!why)
        why = &own;
    why->text[0] = '\0';
    std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
    if (!options) {
        set_once(why, "there is not enough memory to read it");
        return nullptr;
    }
    TiffNotes notes;
    notes.why = why;
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), on_error, &notes);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), on_warning, &notes);
    std::unique_ptr<TIFF, TiffClose> tif(TIFFOpenExt(filename, "r", options.get()));
    if (!tif) {
        set_once(why, "libtiff can't open it");
        return nullptr;
    }
    // Errors libtiff got over while opening did not stop it; the reason is what stops it next.
    why->text[0] = '\0';
    const TiffLayout l = read_layout(tif.get());
    if (l.width == 0 || l.height == 0) {
        set_once(why, "it has no image width or length");
        return nullptr;
    }
    if (limit_check_area(l.width, l.height, "TIFF image") != 0) {
        set_once(why, "it is larger than the area limit");
        return nullptr;
    }
    const bool cmyk = is_cmyk(l);
    char reason[1024] = "";
    if (!cmyk && !TIFFRGBAImageOK(tif.get(), reason)) {
        set_once(why, reason);
        return nullptr;
    }
    const bool grey =
        !cmyk && l.samples == 1 &&
        (l.photometric == PHOTOMETRIC_MINISBLACK || l.photometric == PHOTOMETRIC_MINISWHITE);
    const unsigned bytes = cmyk ? 4 : grey ? 1 : 3;
    const uint64_t raster = uint64_t{l.width} * bytes;
    if (raster > UINT32_MAX) {
        set_once(why, "its rows are too long");
        return nullptr;
    }
    const uint32_t format = (cmyk ? IMAGE_CMYK : grey ? IMAGE_GREY : IMAGE_RGB) | IMAGE_DEPTH_8;
    ImagePtr img(image_new(l.width, l.height, static_cast<uint32_t>(raster), format));
    if (!img) {
        set_once(why, "there is not enough memory for its pixels");
        return nullptr;
    }
    notes.decoding = true;
    const bool read =
        cmyk ? read_cmyk(tif.get(), l, img.get()) : read_rgba(tif.get(), l, img.get(), grey);
    if (read && notes.warning[0]) {
        set_once(why, notes.warning);
        return nullptr;
    }
    if (!read) {
        set_once(why, "libtiff can't read its image data");
        return nullptr;
    }
    return img.release();
}
