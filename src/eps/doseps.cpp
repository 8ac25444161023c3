// The DOS EPS header, section extraction, and the row and box helpers of the preview writers.
#include "eps/doseps.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/output.h"
#include "bitmap/byteorder.h"
#include "doc/doc.h"
#include "eps/copy.h"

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
    if (preview) {
        metafile = eps.wmf_begin != 0;
        begin = metafile ? eps.wmf_begin : eps.tiff_begin;
        length = metafile ? eps.wmf_length : eps.tiff_length;
    }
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

void validate_devbbox(const IMAGE* img, CDSCBBOX* devbbox) {
    const int w = static_cast<int>(img->width);
    const int h = static_cast<int>(img->height);
    if (devbbox->llx < 0 || devbbox->llx >= w)
        devbbox->llx = 0;
    if (devbbox->urx < 0 || devbbox->urx >= w)
        devbbox->urx = w;
    if (devbbox->lly < 0 || devbbox->lly >= h)
        devbbox->lly = 0;
    if (devbbox->ury < 0 || devbbox->ury >= h)
        devbbox->ury = h;
    if (devbbox->urx <= devbbox->llx || devbbox->ury <= devbbox->lly)
        *devbbox = CDSCBBOX{0, 0, w, h};
}

void shift_preview(unsigned char* preview, int bwidth, int offset) {
    if (offset <= 0 || bwidth <= 0)
        return;
    int byteoffset = offset / 8;
    if (byteoffset >= bwidth) {
        memset(preview, 0xFF, static_cast<size_t>(bwidth));
        return;
    }
    int newwidth = bwidth - byteoffset;
    if (byteoffset > 0) {
        memmove(preview, preview + byteoffset, static_cast<size_t>(newwidth));
        memset(preview + newwidth, 0xFF, static_cast<size_t>(byteoffset));
    }
    int bitoffset = offset - 8 * byteoffset;
    if (bitoffset == 0)
        return;
    for (int i = 0; i < newwidth; i++) {
        unsigned int next = i + 1 < newwidth ? preview[i + 1] : 0xFF;
        unsigned int value = (static_cast<unsigned int>(preview[i]) << 8) | next;
        preview[i] = static_cast<unsigned char>(value >> (8 - bitoffset));
    }
}

CDSCDOSEPS doseps_layout(uint32_t ps_length, uint32_t preview_length, bool metafile, bool reverse) {
    CDSCDOSEPS doseps{};
    doseps.ps_begin = DOSEPS_HEADER_LENGTH + (reverse ? preview_length : 0);
    doseps.ps_length = ps_length;
    const uint32_t preview_begin = DOSEPS_HEADER_LENGTH + (reverse ? 0 : ps_length);
    if (metafile) {
        doseps.wmf_begin = preview_begin;
        doseps.wmf_length = preview_length;
    } else {
        doseps.tiff_begin = preview_begin;
        doseps.tiff_length = preview_length;
    }
    doseps.checksum = 0xFFFF;
    return doseps;
}

bool doseps_fits(Tallix* app, uint64_t ps_length, uint64_t preview_length) {
    if (DOSEPS_HEADER_LENGTH + ps_length + preview_length <= UINT32_MAX)
        return true;
    app_csmsgf(app, "Sections too large for a DOS EPS file\n");
    return false;
}

int copy_eps_for_doseps(Doc* doc, TempName& psname, const CDSCBBOX* bbox,
                        const CDSCFBBOX* hires_bbox, uint64_t preview_length, int reverse) {
    if (!psname.create(doc->app)) {
        app_csmsgf(doc->app, "Can't create temporary EPS file \"%s\"\n", psname.name);
        return -1;
    }
    const uint64_t offset = DOSEPS_HEADER_LENGTH + (reverse ? preview_length : 0);
    if (offset > INT32_MAX)
        return -1;
    return copy_eps(doc, psname.name, bbox, hires_bbox, static_cast<int>(offset), 0);
}
