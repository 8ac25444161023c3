// DOS EPS writers for TIFF previews and user-supplied previews: the preview section of each,
// handed to the DOS EPS assembler.
#include "eps/preview_tiff.h"

#include <cstdint>

#include "app/output.h"
#include "bitmap/byteorder.h"
#include "bitmap/tiff.h"
#include "doc/doc.h"
#include "eps/doseps.h"

// Each writer checks its input, describes the preview as a section and hands that to the assembler
// along with a request naming the document, boxes, order and output. A rendered image becomes a
// section whose callback produces the TIFF; a user's file is recognised from its first four bytes
// and passed on as an open file and a byte count. make_eps_tiff can be split in two:
// make_eps_tiff_begin starts the output from the request alone, and the later make_eps_tiff call
// supplies the section.
PREVIEW_TYPE classify_preview(const unsigned char* head, size_t count) {
    if (count < 4)
        return PREVIEW_UNKNOWN;
    PREVIEW_TYPE type = PREVIEW_UNKNOWN;
    if ((head[0] == 'I' && head[1] == 'I') || (head[0] == 'M' && head[1] == 'M'))
        type = PREVIEW_TIFF;
    // The signatures differ in their first byte, so at most one test matches and their order does
    // not matter.
    if (head[0] == 0x01 && head[1] == 0x00 && head[2] == 0x09 && head[3] == 0x00)
        type = PREVIEW_WMF;
    if (head[0] == 0xD7 && head[1] == 0xCD && head[2] == 0xC6 && head[3] == 0x9A)
        type = PREVIEW_WMF;
    return type;
}

namespace {

// Shared by the begun and the one-call path, so both describe the output file identically.
DosEpsRequest tiff_request(Doc* doc, const CDSCBBOX* bbox, const CDSCFBBOX* hires_bbox, int reverse,
                           const char* epsname) {
    DosEpsRequest request;
    request.doc = doc;
    request.epsname = epsname;
    request.bbox = bbox;
    request.hires_bbox = hires_bbox;
    request.reverse = reverse != 0;
    request.open_failed = "Can't open output EPS file \"%s\"\n";
    return request;
}

} // namespace

void make_eps_tiff_begin(DosEpsStart& start, Doc* doc, const CDSCBBOX* bbox,
                         const CDSCFBBOX* hires_bbox, int reverse, const char* epsname) {
    // start is left untouched here; make_eps_tiff returns -1 for such a document before it looks
    // at start.
    if (doc->dsc == nullptr)
        return;
    start.request = tiff_request(doc, bbox, hires_bbox, reverse, epsname);
    doseps_begin(start);
}

int make_eps_tiff(Doc* doc, IMAGE* img, CDSCBBOX devbbox, const CDSCBBOX* bbox,
                  const CDSCFBBOX* hires_bbox, float xdpi, float ydpi, int tiff4, int use_packbits,
                  int reverse, const char* epsname, DosEpsStart* start, const TiffPrepack* pre) {
    if (doc->dsc == nullptr || img == nullptr)
        return -1;
    // Must precede the section, whose width and height are differences of the clamped edges: llx
    // 10 and urx 110 give 100 pixels.
    validate_devbbox(img, &devbbox);
    // The callback captures locals by reference, so the section must be used before this function
    // returns.
    const DosEpsSection tiff =
        doseps_measured_section("TIFF", [&](GFile* f, uint64_t, const char*) {
            return image_to_tiff(f, img, devbbox.llx, devbbox.lly, devbbox.urx - devbbox.llx,
                                 devbbox.ury - devbbox.lly, xdpi, ydpi, tiff4, use_packbits, pre);
        });
    // The request stored by the begin call applies here, so the box, reverse and epsname arguments
    // go unused. A start without an assembly falls through to the full write.
    if (start && start->assembly)
        return write_doseps_begun(*start, tiff);
    return write_doseps(tiff_request(doc, bbox, hires_bbox, reverse, epsname), tiff);
}

int make_eps_user(Doc* doc, const char* preview_name, int reverse, const char* epsname) {
    if (preview_name == nullptr || preview_name[0] == '\0' || doc->dsc == nullptr)
        return -1;
    Tallix* app = doc->app;
    GFilePtr pf(gfile_open(preview_name, GFILE_READ));
    if (!pf) {
        app_csmsgf(app, "Can't open preview file \"%s\"\n", preview_name);
        return -1;
    }
    unsigned char head[4] = {};
    size_t got = gfile_read(pf.get(), head, sizeof head);
    int64_t length = gfile_get_length(pf.get());
    gfile_seek(pf.get(), 0, 0);
    PREVIEW_TYPE type = classify_preview(head, got);
    int64_t begin = 0;
    // A metafile type implies four bytes were read, so the key is complete.
    if (type == PREVIEW_WMF && get_dword(head) == METAFILE_KEY) {
        begin = METAFILE_HEADER_LENGTH;
        // Keeps length - begin from going negative, which the unsigned cast below would turn into
        // a huge count.
        if (length < begin)
            type = PREVIEW_UNKNOWN;
    }
    if (type == PREVIEW_UNKNOWN) {
        app_csmsgf(app, "Preview file \"%s\" is not TIFF or Windows Metafile\n", preview_name);
        return -1;
    }
    gfile_seek(pf.get(), begin, 0);
    DosEpsRequest request;
    request.doc = doc;
    request.epsname = epsname;
    request.bbox = doc->dsc->bbox;
    request.hires_bbox = doc->dsc->hires_bbox;
    request.metafile = type == PREVIEW_WMF;
    request.reverse = reverse != 0;
    request.open_failed = "Can't open EPS output file \"%s\"\n";
    request.no_memory = "Out of memory in make_eps_user\n";
    // For a placeable metafile of 1000 bytes, 1000 - 22 = 978 are packed; for other previews begin
    // is 0 and the count is the whole length.
    return write_doseps(request, doseps_file_section(pf.get(), preview_name,
                                                     static_cast<uint64_t>(length - begin)));
}
