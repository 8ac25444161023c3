// The DOS EPS header, the assembler of DOS EPS files, section extraction, and the box clamp of
// the preview writers.
#include "eps/doseps.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "app/output.h"
#include "bitmap/byteorder.h"
#include "doc/doc.h"
#include "eps/copy.h"

// Assembles DOS EPS files from a document's PostScript and a preview, copies either section back
// out of one, and clamps device boxes to an image. An assembly takes one of two routes, chosen by
// whether the opened output has a temporary name: direct writes a zeroed header, then the
// sections, then seeks back to fill the header in, while packed gathers lengths first and writes
// front to back. Both get their offsets from doseps_ps_offset and doseps_layout, so the header
// agrees with the offset given to the PostScript copier. The begin and finish pair runs the same
// steps split in two, carrying the open output and the running offsets in one shared Assembly.
void write_doseps_header(const CDSCDOSEPS* doseps, GFile* outfile) {
    write_dword(DOSEPS_MAGIC, outfile);
    write_dword(doseps->ps_begin, outfile);
    write_dword(doseps->ps_length, outfile);
    write_dword(doseps->wmf_begin, outfile);
    write_dword(doseps->wmf_length, outfile);
    write_dword(doseps->tiff_begin, outfile);
    write_dword(doseps->tiff_length, outfile);
    write_word(doseps->checksum & 0xFFFF, outfile);
}

// Fills the struct first and then writes it field by field, because the file layout is 22 packed
// little-endian bytes, while the struct may hold padding before its 32-bit members.
void write_metafile_header(const CDSCBBOX* bbox, GFile* outfile) {
    METAFILEHEADER mfh{};
    mfh.key = METAFILE_KEY;
    mfh.hmf = 0;
    mfh.bbox.left = 0;
    mfh.bbox.top = 0;
    // One metafile unit per point; the box values are cut to 16 bits.
    mfh.bbox.right = static_cast<int16_t>(bbox ? bbox->urx - bbox->llx : 595);
    mfh.bbox.bottom = static_cast<int16_t>(bbox ? bbox->ury - bbox->lly : 842);
    mfh.inch = 72;
    mfh.reserved = 0;
    // The checksum is the XOR of the ten 16-bit words before it, with 32-bit values split low word
    // first as they lie in the file. For the default 595 x 842 box: CDD7 ^ 9AC6 = 5711, ^ 0253 =
    // 5542, ^ 034A = 5608, ^ 0048 = 5640; the zero words change nothing. A field added to the
    // header must be added here too.
    const uint16_t words[10] = {
        static_cast<uint16_t>(mfh.key & 0xFFFF),
        static_cast<uint16_t>(mfh.key >> 16),
        mfh.hmf,
        static_cast<uint16_t>(mfh.bbox.left),
        static_cast<uint16_t>(mfh.bbox.top),
        static_cast<uint16_t>(mfh.bbox.right),
        static_cast<uint16_t>(mfh.bbox.bottom),
        mfh.inch,
        static_cast<uint16_t>(mfh.reserved & 0xFFFF),
        static_cast<uint16_t>(mfh.reserved >> 16),
    };
    mfh.checksum = 0;
    for (uint16_t w : words)
        mfh.checksum = static_cast<uint16_t>(mfh.checksum ^ w);
    write_dword(mfh.key, outfile);
    write_word(mfh.hmf, outfile);
    write_word(static_cast<uint16_t>(mfh.bbox.left), outfile);
    write_word(static_cast<uint16_t>(mfh.bbox.top), outfile);
    write_word(static_cast<uint16_t>(mfh.bbox.right), outfile);
    write_word(static_cast<uint16_t>(mfh.bbox.bottom), outfile);
    write_word(mfh.inch, outfile);
    write_dword(mfh.reserved, outfile);
    write_word(mfh.checksum, outfile);
}

// Picks the section's offset and length from the parsed header, and rejects an absent section
// before the output is opened, so that a request for a missing preview leaves an existing output
// alone.
int extract_doseps(Doc* doc, const char* outname, int preview) {
    Tallix* app = doc->app;
    const CDSC* dsc = doc->dsc;
    if (dsc == nullptr || dsc->doseps == nullptr) {
        app_csmsgf(app, "Document \"%s\" is not a DOS EPS file\n", doc->name);
        return -1;
    }
    GFilePtr docfile(gfile_open(doc_name(doc), GFILE_READ));
    if (!docfile) {
        app_csmsgf(app, "Can't open document file \"%s\"\n", doc_name(doc));
        return -1;
    }
    const CDSCDOSEPS& eps = *dsc->doseps;
    unsigned int begin = eps.ps_begin;
    unsigned int length = eps.ps_length;
    bool metafile = false;
    // A nonzero metafile offset wins over the TIFF. If neither is present, begin takes the TIFF's
    // zero and the test below reports it.
    if (preview) {
        metafile = eps.wmf_begin != 0;
        begin = metafile ? eps.wmf_begin : eps.tiff_begin;
        length = metafile ? eps.wmf_length : eps.tiff_length;
    }
    // Zero can stand for "no such section" because offset 0 is where the DOS EPS header itself
    // lies.
    if (begin == 0) {
        app_csmsgf(app, "Document \"%s\" does not have a %s section\n", doc->name,
                   preview ? "preview" : "PostScript");
        return -1;
    }
    GFile* in = docfile.get();
    gfile_seek(in, begin, 0);
    OutputFile out;
    if (output_open(app, out, outname) == nullptr) {
        app_csmsgf(app, "Failed to open output file \"%s\"\n", outname);
        return -1;
    }
    if (metafile) {
        // Peeks at the first four bytes and seeks back, so that the copy below still starts at the
        // section's first byte. A section too short to give four bytes counts as having no key and
        // gets a header as well.
        unsigned char key[4] = {};
        size_t got = gfile_read(in, key, sizeof key);
        gfile_seek(in, begin, 0);
        if (got != sizeof key || get_dword(key) != METAFILE_KEY)
            write_metafile_header(dsc->bbox, out.file);
    }
    // The end of the file ends the copy early, which is not a failure: a header may claim
    // more than the file holds.
    if (gfile_copy(out.file, in, length) < 0) {
        app_csmsgf(app, "Out of memory in extract_doseps\n");
        return -1;
    }
    if (gfile_failed(in)) {
        app_csmsgf(app, "Failed to read document file \"%s\"\n", doc_name(doc));
        return -1;
    }
    return output_commit(app, out);
}

// Each edge is first tested against the image alone, then the pair is tested for being empty. In a
// 100 x 50 image, (-5, 10, 120, 40) becomes (0, 10, 100, 40), while (60, 10, 40, 30) has every
// edge in range but is inverted, and so becomes (0, 0, 100, 50).
void validate_devbbox(const IMAGE* img, CDSCBBOX* devbbox) {
    const int w = static_cast<int>(img->width);
    const int h = static_cast<int>(img->height);
    if (devbbox->llx < 0 || devbbox->llx >= w)
        devbbox->llx = 0;
    // An upper bound equal to w is already right and is set to itself. Zero passes here, but
    // leaves an empty box that the last test replaces.
    if (devbbox->urx < 0 || devbbox->urx >= w)
        devbbox->urx = w;
    if (devbbox->lly < 0 || devbbox->lly >= h)
        devbbox->lly = 0;
    if (devbbox->ury < 0 || devbbox->ury >= h)
        devbbox->ury = h;
    if (devbbox->urx <= devbbox->llx || devbbox->ury <= devbbox->lly)
        *devbbox = CDSCBBOX{0, 0, w, h};
}

uint64_t doseps_ps_offset(uint64_t preview_length, bool reverse) {
    return DOSEPS_HEADER_LENGTH + (reverse ? preview_length : 0);
}

// With 1000 bytes of PostScript and a 200-byte preview, the PostScript starts at 30 and the
// preview at 1030; reversed, the preview starts at 30 and the PostScript at 230. The sums are
// 32-bit, so callers check doseps_fits first.
CDSCDOSEPS doseps_layout(uint32_t ps_length, uint32_t preview_length, bool metafile, bool reverse) {
    CDSCDOSEPS doseps{};
    doseps.ps_begin = static_cast<uint32_t>(doseps_ps_offset(preview_length, reverse));
    doseps.ps_length = ps_length;
    const uint32_t preview_begin = DOSEPS_HEADER_LENGTH + (reverse ? 0 : ps_length);
    if (metafile) {
        doseps.wmf_begin = preview_begin;
        doseps.wmf_length = preview_length;
    } else {
        doseps.tiff_begin = preview_begin;
        doseps.tiff_length = preview_length;
    }
    // In the DOS EPS format FFFF says that the checksum is not used, so none is computed.
    doseps.checksum = 0xFFFF;
    return doseps;
}

// The sum is made in 64 bits and covers the whole file, so passing it bounds both offsets and both
// lengths at once. The two sections together may take up to 4294967295 - 30 = 4294967265 bytes.
bool doseps_fits(Tallix* app, uint64_t ps_length, uint64_t preview_length) {
    if (DOSEPS_HEADER_LENGTH + ps_length + preview_length <= UINT32_MAX)
        return true;
    app_csmsgf(app, "Sections too large for a DOS EPS file\n");
    return false;
}

DosEpsSection doseps_file_section(GFile* file, const char* name, uint64_t length) {
    DosEpsSection s;
    s.file = file;
    s.name = name;
    s.length = length;
    return s;
}

// The length is a promise: direct_preview compares it with what was written, but packed puts it
// into the header before the writer runs.
DosEpsSection doseps_known_section(uint64_t length, DosEpsWriter write) {
    DosEpsSection s;
    s.write = std::move(write);
    s.length = length;
    return s;
}

// length stays 0 here and must not be used. direct takes the length from the file position, and
// packed replaces the section by one that describes a temporary file.
DosEpsSection doseps_measured_section(const char* kind, DosEpsWriter write) {
    DosEpsSection s;
    s.write = std::move(write);
    s.measured = true;
    s.kind = kind;
    return s;
}

namespace {

// One assembly: the request and the output.
struct Assembly {
    // A reference, so the request, and whatever its pointers refer to, must outlive the assembly.
    const DosEpsRequest& r;
    Tallix* app;
    OutputFile out;
    // Where the direct assembly stands: the sections written so far and the next offset.
    uint64_t ps_written = 0, preview_written = 0, next_at = DOSEPS_HEADER_LENGTH;

    explicit Assembly(const DosEpsRequest& request) : r(request), app(request.doc->app) {}

    // Opens the named output; false after reporting with the writer's own wording.
    bool open_output() {
        if (output_open(app, out, r.epsname) != nullptr)
            return true;
        app_csmsgf(app, r.open_failed, r.epsname);
        return false;
    }
    // Copies exactly the section's length from its file; false (reported) when the file ends
    // or fails earlier, or no copy buffer could be had. A failed write is left to the caller,
    // which sees it in gfile_failed(f).
    bool copy_file(GFile* f, const DosEpsSection& s) {
        const int64_t copied = gfile_copy(f, s.file, s.length);
        if (copied < 0) {
            if (r.no_memory)
                app_csmsgf(app, "%s", r.no_memory);
            return false;
        }
        // A short count is blamed on the input only while the output is still good; otherwise a
        // full disk would be reported as an unreadable section.
        const bool short_read = static_cast<uint64_t>(copied) != s.length && !gfile_failed(f);
        if (short_read || gfile_failed(s.file)) {
            app_csmsgf(app, "Failed to read \"%s\"\n", s.name);
            return false;
        }
        return true;
    }
    // Writes a section at out's position (at bytes into the final file); 0 or a failure code.
    int write_section(GFile* f, uint64_t at, const DosEpsSection& s, const char* where) {
        // A set file takes precedence over the writer, which is empty in a section made by
        // doseps_file_section.
        if (s.file)
            return copy_file(f, s) ? 0 : -1;
        int code = s.write(f, at, where);
        if (code != 0 && s.measured)
            app_csmsgf(app, "Failed to write \"%s\"\n", where);
        return code;
    }
    // The PostScript at its final offset, straight into f.
    int write_postscript(GFile* f, uint64_t at) {
        // The copier takes the offset as an int, so a PostScript section must start within
        // 2147483647 bytes, a tighter limit than the 32-bit unsigned fields of the header.
        if (at > INT32_MAX) {
            app_csmsgf(app, "Sections too large for a DOS EPS file\n");
            return -1;
        }
        return copy_eps_to(r.doc, f, r.epsname, r.bbox, r.hires_bbox, static_cast<int>(at), 0);
    }
    int direct(const DosEpsSection& preview);
    int direct_begin();
    int direct_postscript();
    int direct_preview(const DosEpsSection& preview);
    int direct_finish();
    int packed(const DosEpsSection& preview);
    int measure_into_temp(TempName& name, GFilePtr& file, const DosEpsSection& preview,
                          DosEpsSection& known);
};

// A regular output that can be rewound: a placeholder header, the sections in their order,
// then the real header over the placeholder.
int Assembly::direct(const DosEpsSection& preview) {
    int code = direct_begin();
    if (code == 0 && r.reverse)
        code = direct_preview(preview);
    if (code == 0)
        code = direct_postscript();
    if (code == 0 && !r.reverse)
        code = direct_preview(preview);
    return code != 0 ? code : direct_finish();
}

// The placeholder header.
int Assembly::direct_begin() {
    // The zeroed header takes the same 30 bytes as the real one, so the sections land at their
    // final offsets and nothing has to move later.
    const CDSCDOSEPS placeholder{};
    write_doseps_header(&placeholder, out.file);
    next_at = DOSEPS_HEADER_LENGTH;
    return 0;
}

// The PostScript at its final offset, behind the preview when that comes first.
int Assembly::direct_postscript() {
    GFile* f = out.file;
    // preview_written is already set when the preview came first; otherwise it is not added, and
    // the result is 30.
    next_at = doseps_ps_offset(preview_written, r.reverse);
    const int code = write_postscript(f, next_at);
    if (code != 0)
        return code;
    const int64_t end = gfile_get_position(f);
    if (end < 0 || static_cast<uint64_t>(end) < next_at) {
        app_csmsgf(app, "Failed to write \"%s\"\n", out.name);
        return -1;
    }
    // The length is measured from the file position: a copy from 30 that ends at 1030 is 1000
    // bytes long, and 1030 is where a following preview starts.
    ps_written = static_cast<uint64_t>(end) - next_at;
    next_at = static_cast<uint64_t>(end);
    return 0;
}

int Assembly::direct_preview(const DosEpsSection& preview) {
    GFile* f = out.file;
    const int code = write_section(f, next_at, preview, out.name);
    if (code != 0)
        return code;
    const int64_t end = gfile_get_position(f);
    // A section of known length must have moved the position by exactly that much. This also
    // catches a copy cut short by a failed write, which copy_file lets through.
    if (end < 0 || static_cast<uint64_t>(end) < next_at ||
        (!preview.measured && static_cast<uint64_t>(end) - next_at != preview.length)) {
        app_csmsgf(app, "Failed to write \"%s\"\n", out.name);
        return -1;
    }
    preview_written = static_cast<uint64_t>(end) - next_at;
    next_at = static_cast<uint64_t>(end);
    return 0;
}

// The real header over the placeholder, and the file into place.
int Assembly::direct_finish() {
    GFile* f = out.file;
    // Must come before the casts to 32 bits below, which would silently cut larger lengths.
    if (!doseps_fits(app, ps_written, preview_written))
        return -1;
    // Buffered bytes go out before the rewind, so that a failing write is still seen.
    if (gfile_failed(f) || std::fflush(f->m_file) != 0 || gfile_seek(f, 0, 0) != 0) {
        app_csmsgf(app, "Failed to write \"%s\"\n", out.name);
        return -1;
    }
    CDSCDOSEPS doseps =
        doseps_layout(static_cast<uint32_t>(ps_written), static_cast<uint32_t>(preview_written),
                      r.metafile, r.reverse);
    write_doseps_header(&doseps, f);
    return output_commit(app, out);
}

// A measured preview written into a temporary file first, then described as that file.
int Assembly::measure_into_temp(TempName& name, GFilePtr& file, const DosEpsSection& preview,
                                DosEpsSection& known) {
    GFile* f = app_temp_gfile(app, name.name, sizeof name.name);
    if (f == nullptr) {
        app_csmsgf(app, "Can't open temporary %s file \"%s\"\n", preview.kind, name.name);
        return -1;
    }
    int code = preview.write(f, 0, name.name);
    // The file is closed whether or not the writer succeeded, and before it is reopened for
    // reading, so that buffered bytes reach it. A failed close becomes -1 only if the writer
    // returned no code of its own.
    if (gfile_close(f) != 0 && code == 0)
        code = -1;
    if (code != 0) {
        app_csmsgf(app, "Failed to write temporary %s file \"%s\"\n", preview.kind, name.name);
        return code;
    }
    file.reset(gfile_open(name.name, GFILE_READ));
    if (!file) {
        app_csmsgf(app, "Can't open temporary %s file \"%s\"\n", preview.kind, name.name);
        return -1;
    }
    // known holds plain pointers to the caller's name and file, so both must stay alive as long as
    // it is used.
    known = doseps_file_section(file.get(), name.name,
                                static_cast<uint64_t>(gfile_get_length(file.get())));
    return 0;
}

// An output that cannot be rewound: the PostScript (and a measured preview) go into temporary
// files first, whose lengths give the header.
int Assembly::packed(const DosEpsSection& given) {
    // These outlive the copy at the end of the function, since measured points into both.
    TempName preview_name;
    GFilePtr preview_file;
    DosEpsSection measured;
    if (given.measured) {
        const int code = measure_into_temp(preview_name, preview_file, given, measured);
        if (code != 0)
            return code;
    }
    const DosEpsSection& preview = given.measured ? measured : given;
    TempName psname;
    if (!psname.create(app)) {
        app_csmsgf(app, "Can't create temporary EPS file \"%s\"\n", psname.name);
        return -1;
    }
    // The preview's length has to be known by now: in a reversed file it shifts the PostScript,
    // and the copier needs the final offset although it writes into a temporary file.
    const uint64_t offset = doseps_ps_offset(preview.length, r.reverse);
    if (offset > INT32_MAX ||
        copy_eps(r.doc, psname.name, r.bbox, r.hires_bbox, static_cast<int>(offset), 0) != 0)
        return -1;
    GFilePtr ps(gfile_open(psname.name, GFILE_READ));
    if (!ps) {
        app_csmsgf(app, "Can't open temporary EPS file \"%s\"\n", psname.name);
        return -1;
    }
    const int64_t ps_length = gfile_get_length(ps.get());
    if (ps_length < 0 || !doseps_fits(app, static_cast<uint64_t>(ps_length), preview.length))
        return -1;
    // Standard output is opened only here, once both lengths are known and checked, so an earlier
    // failure sends nothing down it. A special file was already opened by the caller.
    if (out.file == nullptr && !open_output())
        return -1;
    const DosEpsSection postscript =
        doseps_file_section(ps.get(), psname.name, static_cast<uint64_t>(ps_length));
    CDSCDOSEPS doseps = doseps_layout(static_cast<uint32_t>(ps_length),
                                      static_cast<uint32_t>(preview.length), r.metafile, r.reverse);
    write_doseps_header(&doseps, out.file);
    const DosEpsSection& first = r.reverse ? preview : postscript;
    const DosEpsSection& second = r.reverse ? postscript : preview;
    uint64_t at = DOSEPS_HEADER_LENGTH;
    int code = write_section(out.file, at, first, out.name);
    // The second section's writer is told its place in the final file, which is not taken from the
    // output's position as direct does.
    at += first.length;
    if (code == 0)
        code = write_section(out.file, at, second, out.name);
    if (code != 0) {
        output_abort(out);
        return code;
    }
    return output_commit(app, out);
}

} // namespace

int write_doseps(const DosEpsRequest& request, const DosEpsSection& preview) {
    Assembly a(request);
    if (!output_is_stdout(request.epsname) && !a.open_output())
        return -1;
    // A temporary name marks a regular output that can be rewound. It is empty for standard
    // output, not yet opened here, and for special files.
    if (a.out.tname[0] != '\0')
        return a.direct(preview);
    return a.packed(preview);
}

// The assembly of a begun file, and how far it got.
struct DosEpsAssembly {
    Assembly a;
    bool postscript_written = false;
    explicit DosEpsAssembly(const DosEpsRequest& request) : a(request) {}
};

// Defined here, where DosEpsAssembly is complete, because the unique_ptr member needs the full
// type to delete it.
DosEpsStart::DosEpsStart() = default;
DosEpsStart::~DosEpsStart() = default;

void doseps_begin(DosEpsStart& start) {
    // The assembly refers to start.request itself, so the request must not be changed between
    // begin and finish. start cannot be copied, which keeps that reference valid.
    start.assembly = std::make_unique<DosEpsAssembly>(start.request);
    Assembly& a = start.assembly->a;
    if (!output_is_stdout(start.request.epsname) && !a.open_output()) {
        start.code = -1;
        return;
    }
    // Nothing can be written yet if the lengths must come first or the preview leads. code stays 0
    // and the flag false, so write_doseps_begun does the whole assembly with the output opened
    // here.
    if (a.out.tname[0] == '\0' || start.request.reverse)
        return;
    start.code = a.direct_begin();
    if (start.code == 0)
        start.code = a.direct_postscript();
    // Set even after a failure, which does no harm because write_doseps_begun tests code before
    // this flag.
    start.assembly->postscript_written = true;
}

int write_doseps_begun(DosEpsStart& start, const DosEpsSection& preview) {
    // A start that doseps_begin never saw is simply written whole.
    if (!start.assembly)
        return write_doseps(start.request, preview);
    if (start.code != 0)
        return start.code;
    Assembly& a = start.assembly->a;
    // The assembly kept the offset where the PostScript ended, so the preview continues from there
    // and only the final header remains.
    if (start.assembly->postscript_written) {
        const int code = a.direct_preview(preview);
        return code != 0 ? code : a.direct_finish();
    }
    if (a.out.tname[0] != '\0')
        return a.direct(preview);
    return a.packed(preview);
}
