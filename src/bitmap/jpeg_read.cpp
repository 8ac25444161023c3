// JPEG reader: the header is read with libjpeg (size, components, colour space, Adobe marker,
// progressive or not) and the file's bytes are kept as they are, for a writer that embeds them
// with the DCTDecode filter instead of decoding and encoding the picture again.
//
// A sequential picture is also decoded once and dropped, to refuse data that is cut short or
// damaged; every picture must reach its end marker.
//
// libjpeg reports errors by longjmp. The decompressor lives in a JpegRead record of the caller's
// frame and is destroyed by its destructor; the function that sets the jump point holds nothing
// that needs a cleanup.
#include <cstddef>
#include <cstdio>
// jpeglib.h needs size_t and FILE declared before it.
#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>

#include "app/gfile.h"
#include "app/limits.h"
#include "bitmap/bitmap_read.h"

namespace {

struct JpegRead {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr jerr{};
    std::jmp_buf jump{};
    BitmapWhy* why = nullptr;
    bool created = false;
    bool cut = false; // libjpeg met the end of the data inside the picture
    ~JpegRead() {
        if (created)
            jpeg_destroy_decompress(&cinfo);
    }
};

[[noreturn]] void on_error(j_common_ptr cinfo) {
    auto* r = static_cast<JpegRead*>(cinfo->client_data);
    if (r->why && !r->why->text[0]) {
        char text[JMSG_LENGTH_MAX];
        (*cinfo->err->format_message)(cinfo, text);
        r->why->set("%s", text);
    }
    std::longjmp(r->jump, 1);
}

void on_message(j_common_ptr) {}

void on_emit(j_common_ptr cinfo, int level) {
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF)
        static_cast<JpegRead*>(cinfo->client_data)->cut = true;
}

// Reads the header from data; false after libjpeg refused it.
bool read_header(JpegRead& r, const unsigned char* data, size_t length) {
    if (setjmp(r.jump))
        return false;
    r.cinfo.err = jpeg_std_error(&r.jerr);
    r.jerr.error_exit = on_error;
    r.jerr.output_message = on_message;
    r.jerr.emit_message = on_emit;
    r.cinfo.client_data = &r;
    jpeg_create_decompress(&r.cinfo);
    r.created = true;
    jpeg_mem_src(&r.cinfo, data, static_cast<unsigned long>(length));
    return jpeg_read_header(&r.cinfo, TRUE) == JPEG_HEADER_OK;
}

// True when the end-of-image marker follows the first scan. Inside coded data a 0xFF byte is
// always followed by 0 or a restart marker, so the pair FF D9 is the true end of the picture.
bool has_end(const std::vector<unsigned char>& data) {
    static constexpr unsigned char sos[2] = {0xFF, 0xDA}, eoi[2] = {0xFF, 0xD9};
    auto at = std::search(data.begin(), data.end(), sos, sos + 2);
    return std::search(at, data.end(), eoi, eoi + 2) != data.end();
}

// Decodes the whole picture once (and drops it), so that a file cut short or damaged in its
// data is refused here instead of being drawn half grey. Rows live in libjpeg's own pool.
// Progressive pictures are not decoded: libjpeg would hold all of their coefficients at once.
bool decode_all(JpegRead& r) {
    if (setjmp(r.jump))
        return false;
    if (r.cinfo.progressive_mode)
        return true;
    r.cinfo.dct_method = JDCT_IFAST;
    r.cinfo.do_fancy_upsampling = FALSE;
    jpeg_start_decompress(&r.cinfo);
    const JDIMENSION stride =
        r.cinfo.output_width * static_cast<JDIMENSION>(r.cinfo.output_components);
    JSAMPARRAY row = (*r.cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&r.cinfo),
                                                  JPOOL_IMAGE, stride, 1);
    while (r.cinfo.output_scanline < r.cinfo.output_height && !r.cut)
        jpeg_read_scanlines(&r.cinfo, row, 1);
    if (r.cut)
        return false;
    jpeg_finish_decompress(&r.cinfo);
    return !r.cut;
}

void say(BitmapWhy* why, const char* text) {
    if (why && !why->text[0])
        why->set("%s", text);
}

} // namespace

int jpegfile_read(const char* filename, JPEG_FILE* jpeg, BitmapWhy* why) {
    if (why)
        why->text[0] = '\0';
    GFilePtr f(gfile_open(filename, GFILE_READ));
    if (!f) {
        say(why, "it can't be opened");
        return -1;
    }
    const int64_t length = gfile_get_length(f.get());
    if (length < 4 || static_cast<uint64_t>(length) > SIZE_MAX) {
        say(why, "it is too short for a JPEG header");
        return -1;
    }
    try {
        jpeg->data.resize(static_cast<size_t>(length));
    } catch (...) {
        say(why, "there is not enough memory for its data");
        return -1;
    }
    if (gfile_read(f.get(), jpeg->data.data(), jpeg->data.size()) != jpeg->data.size()) {
        say(why, "it could not be read");
        return -1;
    }
    JpegRead r;
    r.why = why;
    if (!read_header(r, jpeg->data.data(), jpeg->data.size())) {
        say(why, "libjpeg found no image header");
        return -1;
    }
    const jpeg_decompress_struct& c = r.cinfo;
    if (c.data_precision != 8) {
        if (why)
            why->set("its samples are %d bits; the DCTDecode filter takes 8", c.data_precision);
        return -1;
    }
    const bool grey = c.num_components == 1 && c.jpeg_color_space == JCS_GRAYSCALE;
    const bool rgb =
        c.num_components == 3 && (c.jpeg_color_space == JCS_YCbCr || c.jpeg_color_space == JCS_RGB);
    const bool cmyk =
        c.num_components == 4 && (c.jpeg_color_space == JCS_CMYK || c.jpeg_color_space == JCS_YCCK);
    if (!grey && !rgb && !cmyk) {
        if (why)
            why->set("its %d components are not grey, RGB or CMYK", c.num_components);
        return -1;
    }
    if (limit_check_area(c.image_width, c.image_height, "JPEG image") != 0) {
        say(why, "it is larger than the area limit");
        return -1;
    }
    if (!has_end(jpeg->data) || !decode_all(r)) {
        say(why, "it ends before its image data does");
        return -1;
    }
    jpeg->width = c.image_width;
    jpeg->height = c.image_height;
    jpeg->components = c.num_components;
    // Adobe's applications write CMYK JPEGs with the inks inverted and say so by their marker.
    jpeg->inverted = cmyk && c.saw_Adobe_marker;
    jpeg->progressive = c.progressive_mode != 0;
    return 0;
}
