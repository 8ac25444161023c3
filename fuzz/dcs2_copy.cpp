// Feeds arbitrary documents to the DCS 2.0 copy: a document the parser takes as DCS 2.0 is
// copied to the single-file form (measured, then written) and to the multi-file form, so the
// separations are read at whatever offsets and lengths its %%PlateFile: comments claim. Every
// output goes to a scratch directory that is emptied after each input.
#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/app.h"
#include "app/gfile.h"
#include "dcs2/dcs2.h"
#include "doc/doc.h"
#include "scratch_dir.h"

namespace {

struct Setup {
    Tallix* app = nullptr;
    std::string dir;
    std::string input;
    std::string output;
    Setup() {
        dir = scratch_dir("dcs2");
        input = dir + "/input";
        output = dir + "/out";
        setenv("TEMP", dir.c_str(), 1);
        debug = 0;
        app = app_new(nullptr, 0);
    }
};

// Removes everything in the scratch directory but the input.
void empty_dir(const Setup& s) {
    DIR* d = opendir(s.dir.c_str());
    if (d == nullptr)
        return;
    while (const dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != ".." && name != "input")
            std::remove((s.dir + "/" + name).c_str());
    }
    closedir(d);
}

void copy_both_forms(const Setup& s, Doc* doc) {
    GFilePtr docfile(gfile_open(doc_name(doc), GFILE_READ));
    if (!docfile)
        return;
    for (bool multi : {false, true}) {
        gfile_seek(docfile.get(), 0, 0);
        Dcs2CopyRequest request;
        request.doc = doc;
        request.docfile = docfile.get();
        request.epsname = s.output.c_str();
        request.multi = multi;
        request.missing_separations = true;
        GFilePtr out;
        dcs2_copy(request, [&] {
            out.reset(gfile_open(s.output.c_str(), GFILE_WRITE_CREATE));
            return out.get();
        });
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;
    FILE* f = std::fopen(setup.input.c_str(), "wb");
    if (f == nullptr)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    Doc* doc = doc_new(setup.app);
    doc_add(doc, setup.app);
    if (doc_open(doc, setup.input.c_str()) >= 0 && doc->dsc != nullptr && doc->dsc->dcs2 != nullptr)
        copy_both_forms(setup, doc);
    doc_close(doc);
    doc_remove(doc);
    doc_unref(doc);
    empty_dir(setup);
    return 0;
}
