// Fuzzes taking Macintosh containers apart: the input is written as "._input" beside a fixed
// EPS data file "input", then described, and its PostScript and PICT preview extracted by the
// container reader and by the extract commands' entry for AppleDouble files and bare resource
// forks. Every output goes to /dev/null.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

#include "app/app.h"
#include "app/gfile.h"
#include "mac/mac.h"
#include "scratch_dir.h"

namespace {

struct Setup {
    Tallix* app = nullptr;
    std::string input;
    Setup() {
        const std::string& dir = scratch_dir("mac");
        setenv("TEMP", dir.c_str(), 1);
        input = dir + "/._input";
        FILE* f = std::fopen((dir + "/input").c_str(), "wb");
        if (f == nullptr)
            std::abort();
        std::fputs("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n%%EndComments\n%%EOF\n", f);
        std::fclose(f);
        // The descriptions are printed; nobody reads them here.
        if (std::freopen("/dev/null", "w", stdout) == nullptr)
            std::abort();
        debug = 0;
        app = app_new(nullptr, 0);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;
    FILE* f = std::fopen(setup.input.c_str(), "wb");
    if (f == nullptr)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    dump_macfile(setup.input.c_str(), 1);
    if (GFilePtr gf{gfile_open(setup.input.c_str(), GFILE_READ)}) {
        std::unique_ptr<CMACFILE> mac(get_mactype(gf.get()));
        if (mac) {
            if (get_pict(gf.get(), mac.get(), 0) == 0)
                extract_mac_pict(gf.get(), mac.get(), "/dev/null");
            extract_mac_epsf(gf.get(), mac.get(), "/dev/null");
        }
    }
    extract_mac_resource_file(setup.app, setup.input.c_str(), "/dev/null", 0);
    extract_mac_resource_file(setup.app, setup.input.c_str(), "/dev/null", 1);
    return 0;
}
