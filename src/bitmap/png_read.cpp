// PNG reader through libpng: every colour type and depth, interlaced or not, read to 8-bit grey
// or RGB top row first; transparency is composited over white, since EPS has none.
//
// libpng reports errors by longjmp. Everything the reader owns lives in a PngRead record of the
// caller's frame and is released by its destructor after the decoding function returns, so the
// jump never skips a cleanup; the decoding function itself holds nothing that needs one.
#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "app/gfile.h"
#include "app/limits.h"
#include "bitmap/bitmap_read.h"

namespace {

struct PngRead {
    GFile* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    IMAGE* img = nullptr;
    unsigned char* decoded = nullptr; // rows as libpng gives them, when they need compositing
    png_bytep* rows = nullptr;
    BitmapWhy* why = nullptr;
    ~PngRead() {
        if (png)
            png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        std::free(rows);
        std::free(decoded);
        bitmap_image_free(img);
        if (file)
            gfile_close(file);
    }
};

[[noreturn]] void on_error(png_structp png, png_const_charp message) {
    auto* r = static_cast<PngRead*>(png_get_error_ptr(png));
    if (r->why && !r->why->text[0])
        r->why->set("%s", message);
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void read_data(png_structp png, png_bytep data, size_t length) {
    auto* r = static_cast<PngRead*>(png_get_io_ptr(png));
    if (gfile_read(r->file, data, length) != length)
        png_error(png, "the file ends before its image data does");
}

// Over white: c * a + max * (max - a), in the sample's own range, rounded.
inline unsigned over_white(unsigned c, unsigned a, unsigned max) {
    return (c * a + max * (max - a) + max / 2) / max;
}

// One decoded row with alpha (channels counts it, bytes per sample 1 or 2) into 8-bit samples.
void composite_row(const unsigned char* src, unsigned char* dst, png_uint_32 width,
                   unsigned channels, unsigned bytes) {
    const unsigned colours = channels - 1;
    for (png_uint_32 x = 0; x < width; x++) {
        if (bytes == 1) {
            const unsigned a = src[colours];
            for (unsigned k = 0; k < colours; k++)
                dst[k] = static_cast<unsigned char>(over_white(src[k], a, 255));
        } else {
            const unsigned a = (unsigned{src[2 * colours]} << 8) | src[2 * colours + 1];
            for (unsigned k = 0; k < colours; k++) {
                const unsigned c = (unsigned{src[2 * k]} << 8) | src[2 * k + 1];
                const unsigned v = over_white(c, a, 65535);
                dst[k] = static_cast<unsigned char>((v * 255 + 32767) / 65535);
            }
        }
        src += channels * bytes;
        dst += colours;
    }
}

// Returns false after libpng or a check refused the file; r owns whatever was made.
bool decode(PngRead& r) {
    if (setjmp(png_jmpbuf(r.png)))
        return false;
    png_set_read_fn(r.png, &r, read_data);
    // The chunk sizes libpng accepts are bounded; the image size is checked here.
    png_set_user_limits(r.png, 0x7fffffff, 0x7fffffff);
    png_read_info(r.png, r.info);
    png_uint_32 width = 0, height = 0;
    int depth = 0, colour = 0, interlace = 0;
    png_get_IHDR(r.png, r.info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
    if (limit_check_area(width, height, "PNG image") != 0) {
        if (r.why)
            r.why->set("it is larger than the area limit");
        return false;
    }
    const bool alpha =
        (colour & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(r.png, r.info, PNG_INFO_tRNS) != 0;
    // Palettes become RGB, low grey depths 8 bits, a tRNS chunk an alpha channel.
    png_set_expand(r.png);
    if (!alpha && depth == 16)
        png_set_scale_16(r.png);
    png_set_interlace_handling(r.png);
    png_read_update_info(r.png, r.info);
    const unsigned channels = png_get_channels(r.png, r.info);
    const unsigned bytes = png_get_bit_depth(r.png, r.info) == 16 ? 2 : 1;
    const unsigned colours = alpha ? channels - 1 : channels;
    if ((colours != 1 && colours != 3) || (!alpha && bytes != 1))
        png_error(r.png, "its samples do not expand to grey or RGB");
    const uint64_t raster = uint64_t{width} * colours;
    if (raster > UINT32_MAX)
        png_error(r.png, "its rows are too long");
    r.img = image_new(width, height, static_cast<uint32_t>(raster),
                      (colours == 1 ? IMAGE_GREY : IMAGE_RGB) | IMAGE_DEPTH_8);
    if (!r.img)
        png_error(r.png, "there is not enough memory for its pixels");
    const size_t row_bytes = png_get_rowbytes(r.png, r.info);
    r.rows = static_cast<png_bytep*>(std::calloc(height, sizeof(png_bytep)));
    if (!r.rows)
        png_error(r.png, "there is not enough memory for its rows");
    if (alpha) {
        // Compositing needs the whole decoded picture: interlaced passes revisit every row.
        r.decoded = static_cast<unsigned char*>(std::malloc(row_bytes * height));
        if (!r.decoded)
            png_error(r.png, "there is not enough memory for its pixels");
    }
    for (png_uint_32 y = 0; y < height; y++)
        r.rows[y] = alpha ? r.decoded + y * row_bytes : r.img->image + y * raster;
    png_read_image(r.png, r.rows);
    png_read_end(r.png, nullptr);
    if (alpha)
        for (png_uint_32 y = 0; y < height; y++)
            composite_row(r.rows[y], r.img->image + y * raster, width, channels, bytes);
    return true;
}

} // namespace

IMAGE* pngfile_to_image(const char* filename, BitmapWhy* why) {
    PngRead r;
    r.why = why;
    if (why)
        why->text[0] = '\0';
    r.file = gfile_open(filename, GFILE_READ);
    if (!r.file) {
        if (why)
            why->set("it can't be opened");
        return nullptr;
    }
    unsigned char signature[8];
    if (gfile_read(r.file, signature, sizeof signature) != sizeof signature ||
        png_sig_cmp(signature, 0, sizeof signature) != 0) {
        if (why)
            why->set("it does not start with the PNG signature");
        return nullptr;
    }
    r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r, on_error, on_warning);
    if (r.png)
        r.info = png_create_info_struct(r.png);
    if (!r.png || !r.info) {
        if (why)
            why->set("there is not enough memory to read it");
        return nullptr;
    }
    png_set_sig_bytes(r.png, sizeof signature);
    if (!decode(r))
        return nullptr;
    IMAGE* img = r.img;
    r.img = nullptr;
    return img;
}
