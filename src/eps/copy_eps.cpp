// Copying a scanned EPS document section by section: the whole EPS with new bounding boxes
// (first page only, no preview), or one page with everything it needs to render on its own.
#include <cstring>

#include "app/named_file.h"
#include "app/output.h"
#include "dcs2/dcs2.h"
#include "doc/doc.h"
#include "eps/copy.h"

namespace {

bool copy_body(GFile* outfile, GFile* infile, const CDSC* dsc, int page) {
    bool ok = gfile_copy_range(outfile, infile, dsc->begindefaults, dsc->enddefaults);
    ok = gfile_copy_range(outfile, infile, dsc->beginprolog, dsc->endprolog) && ok;
    ok = gfile_copy_range(outfile, infile, dsc->beginsetup, dsc->endsetup) && ok;
    if (dsc->page_count != 0 && page >= 0 && static_cast<unsigned int>(page) < dsc->page_count)
        ok = gfile_copy_range(outfile, infile, dsc->page[page].begin, dsc->page[page].end) && ok;
    return ok;
}

// Copies a separation kept in a file of its own (beside the document) whole. A missing file
// writes nothing and is not a failure: the separation is simply absent. A refused name is.
int copy_platefile(Doc* doc, GFile* f, const char* plate) {
    GFilePtr platefile;
    const NamedFile found = named_file_open(doc->app, doc->name, plate, &platefile, nullptr);
    if (found == NamedFile::refused)
        return -1;
    if (found == NamedFile::missing)
        return 0;
    int64_t length = gfile_get_length(platefile.get());
    if (length < 0 || !gfile_copy_range(f, platefile.get(), 0, static_cast<uint64_t>(length))) {
        app_csmsgf(doc->app, "Failed to read separation file \"%s\"\n", plate);
        return -1;
    }
    return 0;
}

// The EPS copy from the open document file in into out.
int copy_eps_stream(Doc* doc, GFile* in, GFile* out, const char* epsname, const CDSCBBOX* bbox,
                    const CDSCFBBOX* hires_bbox, int offset, int dcs2_multi) {
    const CDSC* dsc = doc->dsc;
    if (dsc->dcs2 != nullptr) {
        // The plate offsets count from the start of the final file.
        Dcs2CopyRequest request;
        request.doc = doc;
        request.docfile = in;
        request.epsname = epsname;
        request.offset = offset;
        request.multi = dcs2_multi != 0;
        return dcs2_copy(request, [out] { return out; }) == 0 ? 0 : -1;
    }
    bool ok =
        copy_bbox_header(out, in, dsc->begincomments, dsc->endcomments, bbox, hires_bbox) == 0;
    ok = copy_body(out, in, dsc, 0) && ok;
    ok = copy_nobbox(out, in, dsc->begintrailer, dsc->endtrailer) == 0 && ok;
    if (!ok || gfile_failed(in)) {
        app_csmsgf(doc->app, "Failed to read document file \"%s\"\n", doc_name(doc));
        return -1;
    }
    return 0;
}

// The document file opened for reading, or null after reporting.
GFile* open_document(Doc* doc) {
    GFile* f = gfile_open(doc_name(doc), GFILE_READ);
    if (f == nullptr)
        app_csmsgf(doc->app, "Can't open document file \"%s\"\n", doc_name(doc));
    return f;
}

bool has_dsc(Doc* doc) {
    if (doc->dsc != nullptr)
        return true;
    app_csmsgf(doc->app, "Document \"%s\" has no DSC comments to copy\n", doc->name);
    return false;
}

} // namespace

int copy_eps(Doc* doc, const char* epsname, const CDSCBBOX* bbox, const CDSCFBBOX* hires_bbox,
             int offset, int dcs2_multi) {
    if (!has_dsc(doc))
        return -1;
    GFilePtr docfile(open_document(doc));
    if (!docfile)
        return -1;
    OutputFile out;
    if (output_open(doc->app, out, epsname) == nullptr) {
        app_csmsgf(doc->app, "Can't open EPS file \"%s\"\n", epsname);
        return -1;
    }
    if (copy_eps_stream(doc, docfile.get(), out.file, epsname, bbox, hires_bbox, offset,
                        dcs2_multi) != 0) {
        output_abort(out);
        return -1;
    }
    return output_commit(doc->app, out);
}

int copy_eps_to(Doc* doc, GFile* out, const char* epsname, const CDSCBBOX* bbox,
                const CDSCFBBOX* hires_bbox, int offset, int dcs2_multi) {
    if (!has_dsc(doc))
        return -1;
    GFilePtr docfile(open_document(doc));
    if (!docfile)
        return -1;
    return copy_eps_stream(doc, docfile.get(), out, epsname, bbox, hires_bbox, offset, dcs2_multi);
}

namespace {

// One page with everything it needs; showpage (when not null) is written between the page and
// the trailer.
int copy_page_parts(Doc* doc, GFile* f, int page, const char* showpage) {
    CDSC* dsc = doc->dsc;
    if (dsc == nullptr)
        return -1;
    if (const char* plate = dsc_find_platefile(dsc, page)) {
        int code = copy_platefile(doc, f, plate);
        if (showpage)
            gfile_puts(f, showpage);
        return code;
    }
    GFilePtr docfile(gfile_open(doc_name(doc), GFILE_READ));
    if (!docfile) {
        app_csmsgf(doc->app, "Can't open document file \"%s\"\n", doc_name(doc));
        return -1;
    }
    GFile* in = docfile.get();
    bool ok = gfile_copy_range(f, in, dsc->begincomments, dsc->endcomments);
    ok = copy_body(f, in, dsc, page) && ok;
    if (showpage)
        gfile_puts(f, showpage);
    ok = gfile_copy_range(f, in, dsc->begintrailer, dsc->endtrailer) && ok;
    if (!ok || gfile_failed(in)) {
        app_csmsgf(doc->app, "Failed to read document file \"%s\"\n", doc_name(doc));
        return -1;
    }
    return gfile_failed(f) ? -1 : 0;
}

} // namespace

int copy_page_nosave(Doc* doc, GFile* f, int page) {
    return copy_page_parts(doc, f, page, nullptr);
}

int copy_page_temp(Doc* doc, GFile* f, int page) {
    gfile_puts(f, COPY_PAGE_PROLOGUE);
    int result = copy_page_parts(doc, f, page, COPY_PAGE_SHOWPAGE);
    gfile_puts(f, COPY_PAGE_EPILOGUE);
    if (result == 0 && gfile_failed(f))
        result = -1;
    return result;
}
