// DOS EPS writers for TIFF previews and user-supplied previews. A regular output is written
// under a temporary name and renamed into place on success; its sections go straight into it
// and the header, whose lengths only then are known, is written last over a placeholder.
// Standard output and special files cannot be rewound: for them the PostScript and the TIFF
// are first written to temporary files, which gives their lengths before the header.
#include "eps/preview_tiff.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "app/output.h"
#include "bitmap/byteorder.h"
#include "bitmap/tiff.h"
#include "doc/doc.h"
#include "eps/copy.h"
#include "eps/doseps.h"

namespace {

// One section of the DOS EPS file: an open file positioned at its first byte, and its length.
struct Section {
    GFile* file;
    const char* name;
    uint64_t length;
};

// Copies exactly section.length bytes; false (reported) when the file ends or fails earlier,
// or no copy buffer could be had (no_memory, the caller's message, may be null). A failed
// write is left to the caller, which sees it in gfile_failed(out).
bool copy_section(Tallix* app, GFile* out, const Section& section, const char* no_memory) {
    const int64_t copied = gfile_copy(out, section.file, section.length);
    if (copied < 0) {
        if (no_memory)
            app_csmsgf(app, "%s", no_memory);
        return false;
    }
    const bool short_read = static_cast<uint64_t>(copied) != section.length && !gfile_failed(out);
    if (short_read || gfile_failed(section.file)) {
        app_csmsgf(app, "Failed to read \"%s\"\n", section.name);
        return false;
    }
    return true;
}

// Writes header, PostScript and preview (or header, preview and PostScript when reversed)
// into the open output.
bool write_sections(Tallix* app, GFile* out, const Section& ps, const Section& preview,
                    bool metafile, bool reverse, const char* no_memory) {
    CDSCDOSEPS doseps = doseps_layout(static_cast<uint32_t>(ps.length),
                                      static_cast<uint32_t>(preview.length), metafile, reverse);
    write_doseps_header(&doseps, out);
    const Section& first = reverse ? preview : ps;
    const Section& second = reverse ? ps : preview;
    return copy_section(app, out, first, no_memory) && copy_section(app, out, second, no_memory);
}

// Writes the TIFF into a new temporary file; returns 0 or the writer's code.
int write_tiff(Tallix* app, TempName& tiffname, IMAGE* img, const CDSCBBOX& devbbox, float xdpi,
               float ydpi, int tiff4, int use_packbits) {
    GFile* f = app_temp_gfile(app, tiffname.name, sizeof tiffname.name);
    if (f == nullptr) {
        app_csmsgf(app, "Can't open temporary TIFF file \"%s\"\n", tiffname.name);
        return -1;
    }
    int code = image_to_tiff(f, img, devbbox.llx, devbbox.lly, devbbox.urx - devbbox.llx,
                             devbbox.ury - devbbox.lly, xdpi, ydpi, tiff4, use_packbits);
    if (gfile_close(f) != 0 && code == 0)
        code = -1;
    if (code != 0)
        app_csmsgf(app, "Failed to write temporary TIFF file \"%s\"\n", tiffname.name);
    return code;
}

// Copies the document with the given boxes to a temporary file and packs it with the preview
// section into the DOS EPS file epsname, for outputs that cannot be rewound; out is opened
// here unless it is open already (a special file). open_failed and no_memory are the
// caller's own messages (no_memory may be null).
int pack_doseps(Doc* doc, OutputFile& out, const Section& preview, const CDSCBBOX* bbox,
                const CDSCFBBOX* hires_bbox, bool metafile, int reverse, const char* epsname,
                const char* open_failed, const char* no_memory) {
    Tallix* app = doc->app;
    TempName psname;
    if (copy_eps_for_doseps(doc, psname, bbox, hires_bbox, preview.length, reverse) != 0)
        return -1;
    GFilePtr ps(gfile_open(psname.name, GFILE_READ));
    if (!ps) {
        app_csmsgf(app, "Can't open temporary EPS file \"%s\"\n", psname.name);
        return -1;
    }
    Section postscript{ps.get(), psname.name, static_cast<uint64_t>(gfile_get_length(ps.get()))};
    if (!doseps_fits(app, postscript.length, preview.length))
        return -1;
    if (out.file == nullptr && output_open(app, out, epsname) == nullptr) {
        app_csmsgf(app, open_failed, epsname);
        return -1;
    }
    if (!write_sections(app, out.file, postscript, preview, metafile, reverse, no_memory))
        return -1;
    return output_commit(app, out);
}

// Writes one section into out, which is positioned where the section starts in the final file
// (at); false after reporting.
using SectionWriter = std::function<bool(GFile* out, uint64_t at)>;

// Writes the whole DOS EPS file into out, a regular output that can be rewound: a placeholder
// header, the sections in their order, then the real header over the placeholder.
bool write_direct(Tallix* app, OutputFile& out, const SectionWriter& ps,
                  const SectionWriter& preview, bool metafile, bool reverse) {
    GFile* f = out.file;
    const CDSCDOSEPS placeholder{};
    write_doseps_header(&placeholder, f);
    uint64_t length[2] = {0, 0}; // in file order
    uint64_t at = DOSEPS_HEADER_LENGTH;
    const SectionWriter* order[2] = {&ps, &preview};
    if (reverse)
        std::swap(order[0], order[1]);
    for (int k = 0; k < 2; k++) {
        if (!(*order[k])(f, at))
            return false;
        const int64_t end = gfile_get_position(f);
        if (end < 0 || static_cast<uint64_t>(end) < at) {
            app_csmsgf(app, "Failed to write \"%s\"\n", out.name);
            return false;
        }
        length[k] = static_cast<uint64_t>(end) - at;
        at = static_cast<uint64_t>(end);
    }
    const uint64_t ps_length = reverse ? length[1] : length[0];
    const uint64_t preview_length = reverse ? length[0] : length[1];
    if (!doseps_fits(app, ps_length, preview_length))
        return false;
    // Buffered bytes go out before the rewind, so that a failing write is still seen.
    if (gfile_failed(f) || std::fflush(f->m_file) != 0 || gfile_seek(f, 0, 0) != 0) {
        app_csmsgf(app, "Failed to write \"%s\"\n", out.name);
        return false;
    }
    CDSCDOSEPS doseps = doseps_layout(static_cast<uint32_t>(ps_length),
                                      static_cast<uint32_t>(preview_length), metafile, reverse);
    write_doseps_header(&doseps, f);
    return true;
}

// The PostScript section written straight into the output, its DCS 2.0 plate offsets counted
// from where it starts in the final file.
SectionWriter postscript_writer(Doc* doc, const char* epsname, const CDSCBBOX* bbox,
                                const CDSCFBBOX* hires_bbox) {
    return [=](GFile* f, uint64_t at) {
        if (at > INT32_MAX) {
            app_csmsgf(doc->app, "Sections too large for a DOS EPS file\n");
            return false;
        }
        return copy_eps_to(doc, f, epsname, bbox, hires_bbox, static_cast<int>(at), 0) == 0;
    };
}

// Opens a named output; false after reporting with the writer's own wording. On return,
// out.tname tells whether the output can be rewound (it is a temporary file then).
bool open_named_output(Tallix* app, OutputFile& out, const char* epsname, const char* message) {
    if (output_open(app, out, epsname) != nullptr)
        return true;
    app_csmsgf(app, message, epsname);
    return false;
}

// The TIFF written into a temporary file first, then packed by pack_doseps.
int pack_tiff_via_temp(Doc* doc, OutputFile& out, IMAGE* img, const CDSCBBOX& devbbox,
                       const CDSCBBOX* bbox, const CDSCFBBOX* hires_bbox, float xdpi, float ydpi,
                       int tiff4, int use_packbits, int reverse, const char* epsname) {
    Tallix* app = doc->app;
    TempName tiffname;
    int code = write_tiff(app, tiffname, img, devbbox, xdpi, ydpi, tiff4, use_packbits);
    if (code != 0)
        return code;
    GFilePtr tiff(gfile_open(tiffname.name, GFILE_READ));
    if (!tiff) {
        app_csmsgf(app, "Can't open temporary TIFF file \"%s\"\n", tiffname.name);
        return -1;
    }
    Section preview{tiff.get(), tiffname.name, static_cast<uint64_t>(gfile_get_length(tiff.get()))};
    return pack_doseps(doc, out, preview, bbox, hires_bbox, false, reverse, epsname,
                       "Can't open output EPS file \"%s\"\n", nullptr);
}

} // namespace

PREVIEW_TYPE classify_preview(const unsigned char* head, size_t count) {
    if (count < 4)
        return PREVIEW_UNKNOWN;
    PREVIEW_TYPE type = PREVIEW_UNKNOWN;
    if ((head[0] == 'I' && head[1] == 'I') || (head[0] == 'M' && head[1] == 'M'))
        type = PREVIEW_TIFF;
    if (head[0] == 0x01 && head[1] == 0x00 && head[2] == 0x09 && head[3] == 0x00)
        type = PREVIEW_WMF;
    if (head[0] == 0xD7 && head[1] == 0xCD && head[2] == 0xC6 && head[3] == 0x9A)
        type = PREVIEW_WMF;
    return type;
}

int make_eps_tiff(Doc* doc, IMAGE* img, CDSCBBOX devbbox, const CDSCBBOX* bbox,
                  const CDSCFBBOX* hires_bbox, float xdpi, float ydpi, int tiff4, int use_packbits,
                  int reverse, const char* epsname) {
    if (doc->dsc == nullptr || img == nullptr)
        return -1;
    Tallix* app = doc->app;
    validate_devbbox(img, &devbbox);
    OutputFile out;
    if (!output_is_stdout(epsname) &&
        !open_named_output(app, out, epsname, "Can't open output EPS file \"%s\"\n"))
        return -1;
    if (out.tname[0] == '\0')
        return pack_tiff_via_temp(doc, out, img, devbbox, bbox, hires_bbox, xdpi, ydpi, tiff4,
                                  use_packbits, reverse, epsname);
    int code = 0;
    const SectionWriter tiff = [&](GFile* f, uint64_t) {
        code = image_to_tiff(f, img, devbbox.llx, devbbox.lly, devbbox.urx - devbbox.llx,
                             devbbox.ury - devbbox.lly, xdpi, ydpi, tiff4, use_packbits);
        if (code != 0)
            app_csmsgf(app, "Failed to write \"%s\"\n", out.name);
        return code == 0;
    };
    if (!write_direct(app, out, postscript_writer(doc, epsname, bbox, hires_bbox), tiff, false,
                      reverse != 0))
        return code != 0 ? code : -1;
    return output_commit(app, out);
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
    if (type == PREVIEW_WMF && get_dword(head) == METAFILE_KEY) {
        begin = METAFILE_HEADER_LENGTH;
        if (length < begin)
            type = PREVIEW_UNKNOWN;
    }
    if (type == PREVIEW_UNKNOWN) {
        app_csmsgf(app, "Preview file \"%s\" is not TIFF or Windows Metafile\n", preview_name);
        return -1;
    }
    gfile_seek(pf.get(), begin, 0);
    const Section preview{pf.get(), preview_name, static_cast<uint64_t>(length - begin)};
    const bool metafile = type == PREVIEW_WMF;
    const char* open_failed = "Can't open EPS output file \"%s\"\n";
    const char* no_memory = "Out of memory in make_eps_user\n";
    OutputFile out;
    if (!output_is_stdout(epsname) && !open_named_output(app, out, epsname, open_failed))
        return -1;
    if (out.tname[0] == '\0')
        return pack_doseps(doc, out, preview, doc->dsc->bbox, doc->dsc->hires_bbox, metafile,
                           reverse, epsname, open_failed, no_memory);
    const SectionWriter copy = [&](GFile* f, uint64_t) {
        return copy_section(app, f, preview, no_memory);
    };
    if (!write_direct(app, out,
                      postscript_writer(doc, epsname, doc->dsc->bbox, doc->dsc->hires_bbox), copy,
                      metafile, reverse != 0))
        return -1;
    return output_commit(app, out);
}
