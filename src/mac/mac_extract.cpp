// Copying the PostScript or the PICT preview out of a Macintosh container.
#include <algorithm>
#include <memory>
#include <vector>

#include "app/output.h"
#include "doc/doc.h"
#include "dsc/dsc.h"
#include "mac/mac.h"
#include "mac/mac_internal.h"

namespace {

constexpr size_t COPY_BUF = 4096;

// Copies up to length bytes from the current position of f; false on a failed write, or on a
// short read when the whole range is required.
bool copy_range(GFile* f, GFile* out, uint64_t length, bool require_all) {
    std::vector<unsigned char> buf(COPY_BUF);
    while (length > 0) {
        size_t want = static_cast<size_t>(std::min<uint64_t>(length, buf.size()));
        size_t got = gfile_read(f, buf.data(), want);
        if (got == 0)
            return !require_all;
        if (gfile_write(out, buf.data(), got) != got)
            return false;
        if (got < want && require_all)
            return false;
        length -= got;
    }
    return true;
}

} // namespace

int extract_mac_data(GFile* f, const char* outname, uint32_t begin, uint32_t length, int header) {
    if (f == nullptr || outname == nullptr || begin == 0 || length == 0)
        return -1;
    if (gfile_seek(f, begin, 0) != 0)
        return -1;
    OutputFile out;
    if (output_open(nullptr, out, outname) == nullptr)
        return -1;
    if (header > 0 && header < 4096) {
        std::vector<unsigned char> zeros(static_cast<size_t>(header), 0);
        gfile_write(out.file, zeros.data(), zeros.size());
    }
    if (!copy_range(f, out.file, length, true)) {
        output_abort(out);
        return -1;
    }
    return output_commit(nullptr, out);
}

int extract_mac_pict(GFile* f, CMACFILE* mac, const char* outname) {
    return extract_mac_data(f, outname, mac->pict_begin, mac->pict_length, 512);
}

int extract_mac_epsf(GFile* f, CMACFILE* mac, const char* outname) {
    return extract_mac_data(f, outname, mac->data_begin, mac->data_length, 0);
}

namespace {

int extract_pict_of(Tallix* app, GFile* f, const char* outname) {
    std::unique_ptr<CMACFILE> mac(get_mactype(f));
    if (!mac) {
        app_csmsgf(app, "Not a Mac file with resource fork\n");
        return -1;
    }
    if (get_pict(f, mac.get(), 0) != 0) {
        app_csmsgf(app, "Resource fork didn't contain PICT preview\n");
        return -1;
    }
    if (extract_mac_pict(f, mac.get(), outname) != 0) {
        app_csmsgf(app, "Failed to find PICT preview or write file\n");
        return -1;
    }
    return 0;
}

int extract_data_fork(Tallix* app, GFile* f, const CDSCMACBIN& macbin, const char* outname) {
    if (macbin.data_length == 0) {
        app_csmsgf(app, "File has not data section for EPSF\n");
        return -1;
    }
    gfile_seek(f, macbin.data_begin, 0);
    OutputFile out;
    if (output_open(app, out, outname) == nullptr) {
        app_csmsgf(app, "Failed to open output file \"%s\"\n", outname);
        return -1;
    }
    // A data fork cut short is copied as far as it goes.
    if (!copy_range(f, out.file, macbin.data_length, false)) {
        output_abort(out);
        return -1;
    }
    return output_commit(app, out);
}

} // namespace

int extract_macbin(Doc* doc, const char* outname, int preview) {
    Tallix* app = doc->app;
    if (doc->dsc == nullptr || doc->dsc->macbin == nullptr) {
        app_csmsgf(app, "Document \"%s\" is not a Macintosh EPSF file with preview\n",
                   doc->name);
        return -1;
    }
    GFilePtr f(gfile_open(doc_name(doc), GFILE_READ));
    if (!f) {
        app_csmsgf(app, "Failed to open \"%s\"\n", doc_name(doc));
        return -1;
    }
    if (preview)
        return extract_pict_of(app, f.get(), outname);
    return extract_data_fork(app, f.get(), *doc->dsc->macbin, outname);
}
