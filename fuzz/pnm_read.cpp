// Feeds arbitrary files to the anymap reader and walks every row of what it returns.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bitmap/bitmap_read.h"
#include "image/image.h"
#include "scratch_dir.h"

// Writes the input to one reused path, since the reader takes a file name, and converts every row
// of an accepted image.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string name = scratch_dir("pnm") + "/input";
    FILE* f = std::fopen(name.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    IMAGE* img = pnmfile_to_image(name.c_str());
    std::remove(name.c_str());
    if (img) {
        // Three bytes per pixel plus 8 spare, so width 5 gives 23; widening before the
        // multiplication keeps a large width from wrapping in 32 bits.
        std::vector<unsigned char> row(static_cast<size_t>(img->width) * 3 + 8);
        for (uint32_t y = 0; y < img->height; y++) {
            const unsigned char* src = img->image + static_cast<size_t>(y) * img->raster;
            image_to_24RGB(img, row.data(), src);
            image_to_mono(img, row.data(), src);
        }
        bitmap_image_free(img);
    }
    return 0;
}
