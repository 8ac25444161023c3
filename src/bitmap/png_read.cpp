// PNG reader.
#include "bitmap/bitmap_read.h"

IMAGE* pngfile_to_image(const char*, BitmapWhy* why) {
    if (why)
        why->set("PNG is not read");
    return nullptr;
}
