// Feeds arbitrary files to the PNG reader and walks every row of what it returns;
// libpng's error jumps must leave nothing behind.
#include <cstdio>

#include "bitmap/bitmap_read.h"
#include "picture_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string name = picture_file("png_read", data, size);
    if (name.empty())
        return 0;
    BitmapWhy why;
    ImagePtr img(pngfile_to_image(name.c_str(), &why));
    std::remove(name.c_str());
    walk_rows(img.get());
    return 0;
}
