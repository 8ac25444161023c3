// The extract commands for a document that the DSC parser found inside a Macintosh container.
#include <memory>
#include <string>

#include "app/output.h"
#include "doc/doc.h"
#include "dsc/dsc.h"
#include "mac/mac.h"
#include "mac/mac_internal.h"

namespace {

// Serves the extract commands by choosing between the PICT preview and the PostScript data.
// extract_macbin takes a parsed document and uses the data range the parser recorded, while
// extract_mac_resource_file identifies the container itself and looks for the data in a
// neighbouring file. Both end in extract_pict_of or extract_data_fork, which report failures to
// the user and return -1.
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
    // get_pict also returns 0 when it read the fork but found no picture; the begin and length are
    // then zero and the copy is refused here.
    if (extract_mac_pict(f, mac.get(), outname) != 0) {
        app_csmsgf(app, "Failed to find PICT preview or write file\n");
        return -1;
    }
    return 0;
}

// Accepts a begin of 0, which extract_mac_data refuses, because a separate data file is copied
// from its very start.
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
    if (!mac_copy_range(f, out.file, macbin.data_length, false)) {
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

namespace {

// The data file of an AppleDouble header file "dir/._name" is "dir/name".
std::string appledouble_data_file(const char* filename) {
    std::string path = filename;
    size_t slash = path.find_last_of('/');
    size_t base = slash == std::string::npos ? 0 : slash + 1;
    // "dir/._a.eps" becomes "dir/a.eps". A name without the prefix, or with nothing after it,
    // gives an empty string, which the caller treats as having no data file.
    if (path.compare(base, 2, "._") != 0 || path.size() == base + 2)
        return {};
    return path.erase(base, 2);
}

} // namespace

int extract_mac_resource_file(Tallix* app, const char* filename, const char* outname,
                              int preview) {
    GFilePtr f(gfile_open(filename, GFILE_READ));
    // A file that cannot be opened also returns 1, the same answer as for one that is neither
    // container.
    if (!f)
        return 1;
    std::unique_ptr<CMACFILE> mac(get_mactype(f.get()));
    if (!mac || (mac->type != CMAC_TYPE_DOUBLE && mac->type != CMAC_TYPE_RSRC))
        return 1;
    if (preview)
        return extract_pict_of(app, f.get(), outname);
    // A bare resource fork has no companion file to look for, so without preview it always ends in
    // the message below.
    std::string data = mac->type == CMAC_TYPE_DOUBLE ? appledouble_data_file(filename) : "";
    GFilePtr df(data.empty() ? nullptr : gfile_open(data.c_str(), GFILE_READ));
    if (!df) {
        app_csmsgf(app, "File has not data section for EPSF\n");
        return -1;
    }
    // The whole data file is presented as a fork starting at 0, so the same copying code serves
    // both commands.
    CDSCMACBIN fork{0, static_cast<unsigned int>(gfile_get_length(df.get())), 0, 0};
    return extract_data_fork(app, df.get(), fork, outname);
}
