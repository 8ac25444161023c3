// Feeds arbitrary files to the PNG reader (through the bitmap entry, as the program does) and
// walks every row of what it returns; libpng's error jumps must leave nothing behind.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bitmap/bitmap_read.h"
#include "image/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string name = "/tmp/fuzz_png_read." + std::to_string(getpid());
    FILE* f = std::fopen(name.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    BitmapWhy why;
    ImagePtr img(pngfile_to_image(name.c_str(), &why));
    std::remove(name.c_str());
    if (img) {
        std::vector<unsigned char> row(static_cast<size_t>(img->width) * 3 + 8);
        for (uint32_t y = 0; y < img->height; y++)
            image_to_24RGB(img.get(), row.data(),
                           img->image + static_cast<size_t>(y) * img->raster);
    }
    return 0;
}
