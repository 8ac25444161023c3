// One page of a PostScript document written as an EPS file: an EPSF first line, the measured
// boxes, the document's header, prolog, setup, that page and the trailer, with the document's
// own page-device and page-size calls made harmless.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/app.h"
#include "app/gfile.h"
#include "app/output.h"
#include "doc/doc.h"
#include "eps/copy.h"

namespace {

constexpr int LINE_BUFFER = 256;

// Defined ahead of the document, so that procedures it binds later take these rather than
// the operators: an EPS file that sets the page device or the page size resets the page of
// the document that includes it.
constexpr char NEUTRALISE[] =
    "/setpagedevice { pop } bind def\n"
    "/setpageparams { pop pop pop pop } bind def\n"
    "/11x17 {} def /a3 {} def /a4 {} def /a4small {} def /a5 {} def /ledger {} def\n"
    "/legal {} def /letter {} def /lettersmall {} def /note {} def\n";

bool starts_with(const char* line, int len, const char* prefix) {
    int plen = static_cast<int>(std::strlen(prefix));
    return len >= plen && std::memcmp(line, prefix, static_cast<size_t>(plen)) == 0;
}

// Comments the EPS file states afresh (its boxes and its one page), and the end of the header,
// which it writes itself after them.
bool restated(const char* line, int len) {
    return starts_with(line, len, "%%BoundingBox:") ||
           starts_with(line, len, "%%HiResBoundingBox:") || starts_with(line, len, "%%Pages:") ||
           starts_with(line, len, "%%PageOrder:") || starts_with(line, len, "%%EndComments");
}

enum class First { Keep, Drop };

// Copies the lines of [begin, end) but the restated comments (and the first line with
// First::Drop). A line longer than the buffer comes in pieces, judged by its first piece.
// Returns false when the input ended early.
bool copy_filtered(GFile* out, GFile* in, unsigned int begin, unsigned int end, First first) {
    if (end <= begin)
        return true;
    if (gfile_seek(in, begin, 0) != 0)
        return false;
    char line[LINE_BUFFER];
    int64_t pos = begin;
    bool at_start = true;
    bool dropping = false;
    bool first_line = true;
    while (pos < end) {
        int want = static_cast<int>(std::min<int64_t>(end - pos, LINE_BUFFER - 1));
        int len = ps_fgets(line, want, in);
        if (len == 0)
            return false;
        if (at_start)
            dropping = (first_line && first == First::Drop) || restated(line, len);
        if (!dropping)
            gfile_write(out, line, static_cast<size_t>(len));
        at_start = line[len - 1] == '\n' || line[len - 1] == '\r';
        first_line = first_line && !at_start;
        pos += len;
    }
    return true;
}

// Ends what was written with a line end when the section copied did not.
void end_line(GFile* out, GFile* in, unsigned int end) {
    char last = '\n';
    if (end > 0 && gfile_seek(in, end - 1, 0) == 0 && gfile_read(in, &last, 1) == 1 &&
        last != '\n' && last != '\r')
        gfile_puts(out, "\n");
}

bool write_eps(Doc* doc, GFile* in, GFile* out, int page, const CDSCBBOX* bbox,
               const CDSCFBBOX* hires_bbox) {
    const CDSC* dsc = doc->dsc;
    char text[LINE_BUFFER];
    gfile_puts(out, "%!PS-Adobe-3.0 EPSF-3.0\n");
    std::snprintf(text, sizeof text, "%%%%BoundingBox: %d %d %d %d\n", bbox->llx, bbox->lly,
                  bbox->urx, bbox->ury);
    gfile_puts(out, text);
    std::snprintf(text, sizeof text, "%%%%HiResBoundingBox: %.3f %.3f %.3f %.3f\n",
                  static_cast<double>(hires_bbox->fllx), static_cast<double>(hires_bbox->flly),
                  static_cast<double>(hires_bbox->furx), static_cast<double>(hires_bbox->fury));
    gfile_puts(out, text);
    bool ok = copy_filtered(out, in, dsc->begincomments, dsc->endcomments, First::Drop);
    end_line(out, in, dsc->endcomments);
    gfile_puts(out, dsc->page_count > 0 ? "%%Pages: 1\n" : "%%Pages: 0\n");
    gfile_puts(out, "%%EndComments\n");
    ok = gfile_copy_range(out, in, dsc->begindefaults, dsc->enddefaults) && ok;
    gfile_puts(out, NEUTRALISE);
    ok = gfile_copy_range(out, in, dsc->beginprolog, dsc->endprolog) && ok;
    ok = gfile_copy_range(out, in, dsc->beginsetup, dsc->endsetup) && ok;
    if (dsc->page_count > 0) {
        const CDSCPAGE& p = dsc->page[page];
        gfile_puts(out, "%%Page: 1 1\n");
        ok = copy_filtered(out, in, p.begin, p.end, First::Drop) && ok;
        end_line(out, in, p.end);
    }
    ok = copy_filtered(out, in, dsc->begintrailer, dsc->endtrailer, First::Keep) && ok;
    return ok && !gfile_failed(in);
}

} // namespace

int copy_page_as_eps(Doc* doc, const char* epsname, int page, const CDSCBBOX* bbox,
                     const CDSCFBBOX* hires_bbox) {
    const CDSC* dsc = doc->dsc;
    if (dsc == nullptr ||
        (dsc->page_count > 0 && (page < 0 || static_cast<unsigned int>(page) >= dsc->page_count)))
        return -1;
    GFilePtr in(gfile_open(doc_name(doc), GFILE_READ));
    if (!in) {
        app_csmsgf(doc->app, "Can't open document file \"%s\"\n", doc_name(doc));
        return -1;
    }
    OutputFile out;
    if (output_open(doc->app, out, epsname) == nullptr) {
        app_csmsgf(doc->app, "Can't open EPS file \"%s\"\n", epsname);
        return -1;
    }
    if (!write_eps(doc, in.get(), out.file, page, bbox, hires_bbox)) {
        app_csmsgf(doc->app, "Failed to read document file \"%s\"\n", doc_name(doc));
        output_abort(out);
        return -1;
    }
    return output_commit(doc->app, out);
}
