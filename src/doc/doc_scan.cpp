// Document scanning: classifies the input (compressed, PDF, printer language, bitmap or
// PostScript), decompresses gzip and bzip2 input into a temporary copy, and runs the DSC
// parser over PostScript in 4096-byte blocks.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <vector>

#include "bitmap/bitmap_read.h"
#include "doc/doc.h"
#include "doc/doc_internal.h"
#include "dsc/dsc.h"
#include "pdf/pdf_scan.h"

namespace {

constexpr size_t PROBE_SIZE = 4096;
constexpr size_t SCAN_BLOCK = 4096;
// The file is read in pieces of this size into a page-aligned buffer, which spares system
// calls, and handed to the parser as SCAN_BLOCK blocks, the blocks its record depends on.
constexpr size_t SCAN_READ = 32 * SCAN_BLOCK;
// The most bytes the record's 32-bit offsets describe.
constexpr int64_t SCAN_OFFSET_MAX = 0xffffffffLL;

// The first PROBE_SIZE - 1 bytes of the file, always NUL-terminated.
struct Probe {
    char data[PROBE_SIZE] = {};
    size_t length = 0;

    bool starts_with(const char* prefix, size_t n) const {
        return length >= n && std::memcmp(data, prefix, n) == 0;
    }
};

// Fills the probe from the start of the file and rewinds it. False on a read error (for
// instance when the name is a directory).
bool read_probe(GFile* gf, Probe& probe) {
    probe = Probe{};
    probe.length = gfile_read(gf, probe.data, PROBE_SIZE - 1);
    const bool ok = !gfile_failed(gf);
    // Input that cannot be rewound was copied first; a failing rewind is a read error.
    return gfile_seek(gf, 0, 0) == 0 && ok;
}

void report_missing(Tallix* app, const char* name) {
    app_msg(app, "File \"");
    app_csmsg(app, name);
    app_msg(app, "\" does not exist\n");
}

void report_unreadable(Tallix* app, const char* name) {
    app_msg(app, "File \"");
    app_csmsg(app, name);
    app_msg(app, "\" could not be read\n");
}

// Decompresses the document's current file (the original, or the copy an earlier
// decompression made) into a new temporary file that replaces the earlier copy.
int doc_uncompress(Doc* doc, int (*uncompress)(Tallix*, GFile*, const char*)) {
    Tallix* app = doc->app;
    char source[sizeof doc->tname];
    copy_text(source, sizeof source, doc_name(doc));
    char tname[sizeof doc->tname];
    GFile* out = app_temp_gfile(app, tname, static_cast<int>(sizeof tname));
    if (!out) {
        char buf[256];
        load_text(app, AppText::uncompress_no_temp, buf, static_cast<int>(sizeof buf));
        app_msg(app, buf);
        return -1;
    }
    app_msg(app, "Uncompressing ");
    app_csmsg(app, source);
    app_msg(app, " to ");
    app_csmsg(app, tname);
    app_msg(app, "\n");
    int code = uncompress(app, out, source);
    // A short write (full disk) only shows when the stream is closed.
    if (gfile_close(out) != 0)
        code = -1;
    if (code != 0) {
        std::remove(tname);
        return -1;
    }
    if (doc->tname[0])
        std::remove(doc->tname);
    copy_text(doc->tname, sizeof doc->tname, tname);
    return 0;
}

// Replaces gf by the document's decompressed copy and probes it again.
GFile* reopen_copy(Doc* doc, Probe& probe) {
    GFile* gf = gfile_open(doc_name(doc), GFILE_READ);
    if (!gf) {
        app_msg(doc->app, "File '");
        app_csmsg(doc->app, doc_name(doc));
        app_msg(doc->app, "' does not exist\n");
        return nullptr;
    }
    if (!read_probe(gf, probe)) {
        report_unreadable(doc->app, doc_name(doc));
        gfile_close(gf);
        return nullptr;
    }
    return gf;
}

bool is_bitmap(const Probe& probe) {
    return bitmap_sniff(reinterpret_cast<const unsigned char*>(probe.data), probe.length) !=
           BITMAP_NONE;
}

// Feeds the whole file to a new DSC parser record. Returns -1 when the buffer or the record
// cannot be had or the file cannot be read; otherwise 0, with doc->dsc set unless the
// parser found the data not to be DSC.
int scan_dsc(Doc* doc, GFile* gf, int64_t length) {
    GFileBuffer block = gfile_buffer(SCAN_READ);
    if (!block) {
        app_out_of_memory(doc->app);
        return -1;
    }
    CDSC* dsc = dsc_new(doc);
    if (!dsc) {
        app_out_of_memory(doc->app);
        return -1;
    }
    doc->dsc = dsc;
    if (doc->verbose)
        dsc_set_debug_function(dsc, doc_message);
    dsc_set_error_function(dsc, show_dsc_error);
    // Offsets in the record are 32-bit: a longer file is parsed as far as they reach, which is
    // enough for a container, whose PostScript lies within them.
    dsc_set_length(dsc, length > SCAN_OFFSET_MAX ? SCAN_OFFSET_MAX : static_cast<unsigned int>(length));
    int code = CDSC_SCAN_OK;
    // A read gives the whole piece unless the file ends (or fails), so every slice but the
    // last is a full block, whatever the file is.
    bool stopped = false;
    int64_t fed = 0;
    size_t count;
    while (!stopped && fed < SCAN_OFFSET_MAX &&
           (count = gfile_read(gf, block.get(), SCAN_READ)) > 0) {
        if (static_cast<int64_t>(count) > SCAN_OFFSET_MAX - fed)
            count = static_cast<size_t>(SCAN_OFFSET_MAX - fed);
        fed += static_cast<int64_t>(count);
        code = dsc_scan_blocks(dsc, reinterpret_cast<const char*>(block.get()), count, SCAN_BLOCK);
        stopped =
            code == CDSC_SCAN_FAILED || code == CDSC_SCAN_NOT_DSC || dsc->memory_exhausted != 0;
        if (!stopped && length > SCAN_OFFSET_MAX && dsc->scan_section != CDSC_SECTION_TYPE &&
            dsc->doseps_end == 0) {
            // Pages past the offsets would be recorded at the wrong places.
            app_csmsgf(doc->app,
                       "File \"%s\" is too long for a DSC document: its PostScript goes past "
                       "%lld bytes, where the offsets of its pages end\n",
                       doc_name(doc), static_cast<long long>(SCAN_OFFSET_MAX));
            dsc_unref(dsc);
            doc->dsc = nullptr;
            return -1;
        }
    }
    if (gfile_failed(gf)) {
        report_unreadable(doc->app, doc_name(doc));
        dsc_unref(dsc);
        doc->dsc = nullptr;
        return -1;
    }
    if (code != CDSC_SCAN_FAILED && code != CDSC_SCAN_NOT_DSC)
        dsc_fixup(dsc);
    doc_dsc_messages_flush(doc);
    // A record the parser could not complete would be taken for a shorter document.
    if (dsc->memory_exhausted) {
        app_out_of_memory(doc->app);
        dsc_unref(dsc);
        doc->dsc = nullptr;
        return -1;
    }
    if (code == CDSC_SCAN_FAILED || code == CDSC_SCAN_NOT_DSC) {
        dsc_unref(dsc);
        doc->dsc = nullptr;
    }
    return 0;
}

// A DOS EPS header is bad when a section it names starts or ends past the end of the file.
bool doseps_fits(const CDSCDOSEPS& d, int64_t length) {
    const int64_t limits[] = {
        d.ps_begin,   int64_t{d.ps_begin} + d.ps_length,
        d.wmf_begin,  int64_t{d.wmf_begin} + d.wmf_length,
        d.tiff_begin, int64_t{d.tiff_begin} + d.tiff_length,
    };
    for (int64_t limit : limits)
        if (length < limit)
            return false;
    return true;
}

// Probes for and undoes gzip and then bzip2 compression. Returns the file to go on with
// (the original or the decompressed copy), or nullptr after a reported failure.
GFile* decompress_input(Doc* doc, GFile* gf, Probe& probe) {
    doc->gzip = 0;
    doc->bzip2 = 0;
    if (probe.starts_with("\x1f\x8b", 2)) {
        doc->gzip = 1;
        gfile_close(gf);
        if (doc_gunzip(doc) != 0) {
            app_msg(doc->app, "Failed to gunzip file\n");
            return nullptr;
        }
        gf = reopen_copy(doc, probe);
        if (!gf)
            return nullptr;
    }
    if (probe.starts_with("BZh", 3)) {
        doc->bzip2 = 1;
        gfile_close(gf);
        if (doc_bunzip2(doc) != 0) {
            app_msg(doc->app, "Failed to uncompress bzip2 file\n");
            return nullptr;
        }
        gf = reopen_copy(doc, probe);
    }
    return gf;
}

// Recognises the kinds that are only classified, not parsed. True when the document's type
// is settled (the file is then closed).
bool classify_other(Doc* doc, GFilePtr& gf, const Probe& probe) {
    if (probe.starts_with("%PDF-", 5)) {
        gf.reset();
        doc->doctype = DOC_PDF;
        doc->page_count = 0;
        doc_pdf_open(doc);
        return true;
    }
    const PclType pcl =
        doc_pl_parse(probe.data, static_cast<int>(std::strlen(probe.data)), &doc->dpi);
    if (pcl == PCLTYPE_PCL || pcl == PCLTYPE_PXL) {
        doc->doctype = DOC_PCL;
        if (debug & DEBUG_TRACE)
            app_msg(doc->app, "Document is PCL or PXL\n");
        gf.reset();
        return true;
    }
    if (is_bitmap(probe)) {
        doc->doctype = DOC_BITMAP;
        doc->page_count = 1;
        gf.reset();
        return true;
    }
    return false;
}

} // namespace

void doc_pdf_close(Doc* doc) {
    if (doc->pdfscan) {
        pdf_scan_close(doc->pdfscan);
        doc->pdfscan = nullptr;
    }
}

void doc_pdf_open(Doc* doc) {
    doc_pdf_close(doc);
    doc->pdfscan = pdf_scan_open(doc_name(doc), doc->app, doc_msg_len);
    doc->page_count = pdf_scan_page_count(doc->pdfscan);
    if (debug & DEBUG_TRACE)
        app_msgf(doc->app, "PDF page count %d\n", doc->page_count);
}

int doc_gunzip(Doc* doc) {
    return doc_uncompress(doc, zlib_uncompress);
}
int doc_bunzip2(Doc* doc) {
    return doc_uncompress(doc, bzip2_uncompress);
}

int doc_copy_input(Tallix* app, const char* filename, char* copy, int len) {
    copy[0] = '\0';
    struct stat st {};
    // A missing input is reported by whoever opens it; a block device can be rewound.
    if (stat(filename, &st) != 0 ||
        !(S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISSOCK(st.st_mode)))
        return 0;
    GFilePtr in(gfile_open(filename, GFILE_READ));
    if (!in) {
        report_missing(app, filename);
        return -1;
    }
    GFile* out = app_temp_gfile(app, copy, len);
    if (!out) {
        char buf[256];
        load_text(app, AppText::uncompress_no_temp, buf, static_cast<int>(sizeof buf));
        app_msg(app, buf);
        copy[0] = '\0';
        return -1;
    }
    // Every byte written is charged to the disk limit, which stops the copy past it.
    const bool copied = gfile_copy(out, in.get(), GFILE_TO_END) >= 0 && !gfile_failed(out);
    const bool read_failed = gfile_failed(in.get());
    // A short write (full disk) only shows when the stream is closed.
    const bool closed = gfile_close(out) == 0;
    if (copied && closed && !read_failed)
        return 1;
    if (read_failed)
        report_unreadable(app, filename);
    std::remove(copy);
    copy[0] = '\0';
    return -1;
}

int doc_scan(Doc* doc) {
    Tallix* app = doc->app;
    // Input that cannot be rewound is read only once, into the copy read from then on.
    if (!doc->tname[0]) {
        const int copied = doc_copy_input(app, doc->name, doc->tname, sizeof doc->tname);
        if (copied < 0)
            return -1;
        doc->copied = copied;
    }
    GFile* raw = gfile_open(doc_name(doc), GFILE_READ);
    if (!raw) {
        report_missing(app, doc->name);
        return -1;
    }
    if (doc->dsc) {
        dsc_unref(doc->dsc);
        doc->dsc = nullptr;
    }
    Probe probe;
    if (!read_probe(raw, probe)) {
        report_unreadable(app, doc->name);
        gfile_close(raw);
        return -1;
    }
    GFilePtr gf(decompress_input(doc, raw, probe));
    if (!gf)
        return -1;

    const int64_t length = gfile_get_length(gf.get());
    doc->doctype = DOC_UNKNOWN;
    doc->dpi = 0;
    if (classify_other(doc, gf, probe))
        return 0;

    doc->doctype = DOC_PS;
    doc->ctrld = probe.length > 0 && probe.data[0] == '\004';
    doc->pjl = probe.starts_with(PJL_UEL, PJL_UEL_LEN);
    if (!doc->ignore_dsc && scan_dsc(doc, gf.get(), length) != 0)
        return -1;
    gf.reset();
    if (!doc->dsc)
        return 1;

    if (doc->dsc->doseps && !doseps_fits(*doc->dsc->doseps, length)) {
        char buf[256];
        load_text(app, AppText::doseps_bad_sections, buf, static_cast<int>(sizeof buf));
        app_msgf(app, "%s\n", buf);
        app_msg_box(app, buf, 0);
        dsc_unref(doc->dsc);
        doc->dsc = nullptr;
        return -1;
    }
    if (debug & DEBUG_TRACE)
        doc_dump(doc);
    return 0;
}
