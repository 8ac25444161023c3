// EPSI writer: the preview is hex-encoded into "% " comment lines between %%BeginPreview: and
// %%EndPreview, inserted after the header comments of a section-by-section copy of the
// document. The copy leaves out any preview the document had, so the new one replaces it.
#include "eps/preview_epsi.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "app/output.h"
#include "doc/doc.h"
#include "eps/copy.h"
#include "eps/doseps.h"

namespace {

constexpr char EOL[] = "\r\n";
// Digits of one hex line after its "% ": 35 image bytes, so a line is 74 bytes with CR LF.
constexpr size_t LINE_DIGITS = 70;
constexpr size_t BYTES_PER_LINE = LINE_DIGITS / 2;

// The rows of the box in the order they are written, top first, as stored rows of the image.
struct RowWalk {
    const unsigned char* first;
    long step;
};

RowWalk top_down(const IMAGE* img, const CDSCBBOX& box) {
    const long raster = static_cast<long>(img->raster);
    if (img->format & IMAGE_BOTTOMFIRST)
        return {img->image + static_cast<long>(box.ury - 1) * raster, -raster};
    return {img->image + static_cast<long>(img->height - static_cast<uint32_t>(box.ury)) * raster,
            raster};
}

bool is_mono(const IMAGE* img) {
    const uint32_t model = img->format & IMAGE_COLOUR_MASK;
    return (img->format & IMAGE_DEPTH_MASK) == IMAGE_DEPTH_1 &&
           (model == IMAGE_NATIVE || model == IMAGE_GREY);
}

// One stored row as preview bytes: 1 bit a pixel with 1 = black, or grey with 255 = black,
// starting at pixel llx.
int convert_row(const IMAGE* img, bool mono, int llx, const unsigned char* source,
                std::vector<unsigned char>& row) {
    std::fill(row.begin(), row.end(), 0xFF);
    if (mono) {
        if (image_to_mono(img, row.data(), source) != 0)
            return -1;
        if (llx != 0)
            shift_bits(row.data(), static_cast<int>(row.size()), llx);
        return 0;
    }
    if (image_to_grey(img, row.data(), source) != 0)
        return -1;
    if (llx != 0)
        memmove(row.data(), row.data() + llx, row.size() - static_cast<size_t>(llx));
    for (unsigned char& v : row)
        v = static_cast<unsigned char>(255 - v);
    return 0;
}

// Appends bwidth bytes of row as hex lines, each "% " plus at most 70 upper-case digits.
void append_hex(std::string& text, const unsigned char* row, size_t bwidth) {
    static constexpr char digits[] = "0123456789ABCDEF";
    for (size_t i = 0; i < bwidth; i++) {
        if (i % BYTES_PER_LINE == 0) {
            if (i != 0)
                text += EOL;
            text += "% ";
        }
        text += digits[row[i] >> 4];
        text += digits[row[i] & 0x0F];
    }
    text += EOL;
}

} // namespace

int write_interchange(GFile* f, IMAGE* img, CDSCBBOX devbbox) {
    if (img == nullptr || img->image == nullptr || img->width == 0 || img->height == 0)
        return -1;
    validate_devbbox(img, &devbbox);
    const bool mono = is_mono(img);
    const unsigned int depth = mono ? 1 : 8;
    const auto w = static_cast<unsigned int>(devbbox.urx - devbbox.llx);
    const auto h = static_cast<unsigned int>(devbbox.ury - devbbox.lly);
    const size_t bwidth = mono ? (w + 7) / 8 : w;
    const size_t lines_per_scan = (bwidth + BYTES_PER_LINE - 1) / BYTES_PER_LINE;
    std::vector<unsigned char> row;
    std::string text;
    try {
        row.resize(mono ? (img->width + 7) / 8 : img->width);
        text.reserve(lines_per_scan * (4 + LINE_DIGITS));
    } catch (const std::bad_alloc&) {
        return -1;
    }
    const RowWalk walk = top_down(img, devbbox);
    // An image the converters cannot read is refused before anything is written.
    if (convert_row(img, mono, devbbox.llx, walk.first, row) != 0)
        return -1;

    char line[128];
    snprintf(line, sizeof line, "%%%%BeginPreview: %u %u %u %u%s", w, h, depth,
             static_cast<unsigned int>(h * lines_per_scan), EOL);
    gfile_puts(f, line);
    const unsigned char* source = walk.first;
    for (unsigned int y = 0; y < h; y++, source += walk.step) {
        if (y != 0 && convert_row(img, mono, devbbox.llx, source, row) != 0)
            return -1;
        text.clear();
        append_hex(text, row.data(), bwidth);
        gfile_write(f, text.data(), text.size());
    }
    gfile_puts(f, "%%EndPreview");
    gfile_puts(f, EOL);
    return 0;
}

int make_eps_interchange(Doc* doc, IMAGE* img, CDSCBBOX devbbox, const CDSCBBOX* bbox,
                         const CDSCFBBOX* hires_bbox, const char* epsname) {
    const CDSC* dsc = doc->dsc;
    if (dsc == nullptr || img == nullptr)
        return -1;
    Tallix* app = doc->app;
    if (dsc->dcs2 != nullptr) {
        // The preview would land in front of the DCS header, and the separations be lost.
        app_csmsgf(app, "Can't add an interchange preview to DCS 2.0 document \"%s\"\n", doc->name);
        return -1;
    }
    GFilePtr docfile(gfile_open(doc_name(doc), GFILE_READ));
    if (!docfile) {
        app_csmsgf(app, "Can't open EPS file \"%s\"\n", doc_name(doc));
        return -1;
    }
    OutputFile out;
    if (output_open(app, out, epsname) == nullptr) {
        app_csmsgf(app, "Can't open output EPS file \"%s\"\n", epsname);
        return -1;
    }
    GFile* in = docfile.get();
    bool ok =
        copy_bbox_header(out.file, in, dsc->begincomments, dsc->endcomments, bbox, hires_bbox) == 0;
    if (write_interchange(out.file, img, devbbox) != 0) {
        app_csmsgf(app, "Can't write an interchange preview of this image\n");
        output_abort(out);
        return -1;
    }
    ok = gfile_copy_range(out.file, in, dsc->begindefaults, dsc->enddefaults) && ok;
    ok = gfile_copy_range(out.file, in, dsc->beginprolog, dsc->endprolog) && ok;
    ok = gfile_copy_range(out.file, in, dsc->beginsetup, dsc->endsetup) && ok;
    if (dsc->page_count != 0)
        ok = gfile_copy_range(out.file, in, dsc->page[0].begin, dsc->page[0].end) && ok;
    ok = copy_nobbox(out.file, in, dsc->begintrailer, dsc->endtrailer) == 0 && ok;
    if (!ok || gfile_failed(in)) {
        app_csmsgf(app, "Failed to read document file \"%s\"\n", doc_name(doc));
        output_abort(out);
        return -1;
    }
    return output_commit(app, out);
}
