// Shared by the picture reader harnesses: the input written to a file of this process (the
// readers take file names) and every row of an accepted picture walked through a converter.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "image/image.h"
#include "scratch_dir.h"

// The file holding data, named after tag; empty when it cannot be written.
inline std::string picture_file(const char* tag, const uint8_t* data, size_t size) {
    std::string name = scratch_dir(tag) + "/input";
    FILE* f = std::fopen(name.c_str(), "wb");
    if (!f)
        return {};
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    return name;
}

inline void walk_rows(const IMAGE* img) {
    if (!img)
        return;
    std::vector<unsigned char> row(static_cast<size_t>(img->width) * 3 + 8);
    for (uint32_t y = 0; y < img->height; y++)
        image_to_24RGB(img, row.data(), img->image + static_cast<size_t>(y) * img->raster);
}
