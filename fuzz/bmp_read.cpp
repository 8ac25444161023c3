// Feeds arbitrary bytes to the BMP reader, both from memory (without the file header) and as a
// whole file, and walks every row of what it returns through the converters.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bitmap/bitmap_read.h"
#include "image/image.h"
#include "scratch_dir.h"

namespace {

void touch(const IMAGE* img) {
    if (!img)
        return;
    std::vector<unsigned char> row(static_cast<size_t>(img->width) * 3 + 8);
    for (uint32_t y = 0; y < img->height; y++) {
        const unsigned char* src = img->image + static_cast<size_t>(y) * img->raster;
        image_to_24RGB(img, row.data(), src);
        image_to_mono(img, row.data(), src);
        image_to_grey(img, row.data(), src);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    IMAGE* img = bmp_to_image(data, size);
    touch(img);
    bitmap_image_free(img);
    static const std::string name = scratch_dir("bmp") + "/input";
    if (FILE* f = std::fopen(name.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
        img = bmpfile_to_image(name.c_str());
        touch(img);
        bitmap_image_free(img);
        std::remove(name.c_str());
    }
    return 0;
}
