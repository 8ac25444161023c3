// Fuzzes document scanning end to end: the bytes become an input file that is probed for
// compression, PDF, printer languages and bitmaps, then parsed as DSC. Also feeds the
// printer-language probe directly.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/app.h"
#include "doc/doc.h"
#include "scratch_dir.h"

namespace {

struct Setup {
    Tallix* app = nullptr;
    std::string dir;
    std::string input;

    Setup() {
        dir = scratch_dir("doc");
        input = dir + "/input";
        setenv("TEMP", dir.c_str(), 1);
        debug = 0;
        app = app_new(nullptr, 0);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;
    const char* text = reinterpret_cast<const char*>(data);
    unsigned int resolution = 0;
    const PclType pcl = doc_pl_parse(text, static_cast<int>(size), &resolution);
    if (pcl < PCLTYPE_UNKNOWN || pcl > PCLTYPE_POSTSCRIPT)
        std::abort();
    if (resolution != 0 && (size < PJL_UEL_LEN || std::memcmp(text, PJL_UEL, PJL_UEL_LEN) != 0))
        std::abort(); // only a PJL header announces a resolution

    FILE* f = std::fopen(setup.input.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    Doc* doc = doc_new(setup.app);
    if (!doc)
        return 0;
    doc_dsc_warn(doc, -1);
    doc_verbose(doc, 1);
    const int code = doc_open(doc, setup.input.c_str());
    if (code < -1 || code > 1)
        std::abort();
    if (code == 0 && doc->doctype == DOC_UNKNOWN)
        std::abort();
    if (code == 0 && doc->doctype == DOC_PS && !doc->ignore_dsc && !doc->dsc)
        std::abort();
    const std::string copy = doc->tname;
    doc_close(doc);
    if (!copy.empty() && access(copy.c_str(), F_OK) == 0)
        std::abort(); // closing must delete the decompressed copy
    doc_unref(doc);
    setup.app->twend = 0; // keep the log from filling up across runs
    setup.app->twbuf[0] = '\0';
    return 0;
}
