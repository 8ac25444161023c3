// Feeds arbitrary bytes to the EPS container code as outside input: as a document (DOS EPS
// extraction of both sections, the EPS copy, a page wrapped for rendering) and as a user
// preview file packed with a fixed small EPS. Every output goes to /dev/null.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "app/app.h"
#include "doc/doc.h"
#include "dsc/dsc.h"
#include "eps/copy.h"
#include "eps/doseps.h"
#include "eps/preview_tiff.h"
#include "scratch_dir.h"

namespace {

struct Setup {
    Tallix* app = nullptr;
    std::string input;
    std::string eps;
    Setup() {
        const std::string& dir = scratch_dir("eps");
        setenv("TEMP", dir.c_str(), 1);
        input = dir + "/input";
        eps = dir + "/fixed.eps";
        FILE* f = fopen(eps.c_str(), "wb");
        fputs("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n%%EndComments\n"
              "0 0 moveto 10 10 lineto stroke\n%%EOF\n",
              f);
        fclose(f);
        app = app_new(nullptr, 0);
    }
};

Doc* open_doc(Tallix* app, const std::string& path) {
    Doc* doc = doc_new(app);
    doc_add(doc, app);
    doc_open(doc, path.c_str());
    return doc;
}

void close_doc(Doc* doc) {
    doc_close(doc);
    doc_remove(doc);
    doc_unref(doc);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;
    FILE* f = fopen(setup.input.c_str(), "wb");
    if (f == nullptr)
        return 0;
    fwrite(data, 1, size, f);
    fclose(f);

    Doc* doc = open_doc(setup.app, setup.input);
    if (doc->dsc != nullptr) {
        extract_doseps(doc, "/dev/null", 0);
        extract_doseps(doc, "/dev/null", 1);
        copy_eps(doc, "/dev/null", doc->dsc->bbox, doc->dsc->hires_bbox, 0, 0);
        if (GFile* out = gfile_open("/dev/null", GFILE_WRITE_CREATE)) {
            copy_page_temp(doc, out, 0);
            gfile_close(out);
        }
    }
    close_doc(doc);

    Doc* eps = open_doc(setup.app, setup.eps);
    make_eps_user(eps, setup.input.c_str(), static_cast<int>(size & 1), "/dev/null");
    close_doc(eps);
    return 0;
}
