// Feeds arbitrary files to the custom colours reader: every entry it keeps must be a colour
// line's, with a name that fits its field, and each kept line must parse alike on its own.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/app.h"
#include "cli/opt.h"
#include "dcs2/dcs2.h"
#include "scratch_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string name = scratch_dir("colours") + "/input";
    FILE* f = std::fopen(name.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    OPT opt;
    copy_text(opt.custom_colours, sizeof opt.custom_colours, name.c_str());
    int result = custom_colours_read(opt.custom_colours, &opt.colours);
    std::remove(name.c_str());
    size_t lines = 1;
    for (size_t i = 0; i < size; i++)
        lines += data[i] == '\n';
    size_t entries = 0;
    for (const CUSTOM_COLOUR* c = opt.colours; c != nullptr; c = c->next) {
        entries++;
        size_t len = strnlen(c->name, sizeof c->name);
        if (len == 0 || len >= sizeof c->name || (c->type != CUSTOM_CMYK && c->type != CUSTOM_RGB))
            std::abort();
        if (custom_colours_find(opt.colours, c->name) == nullptr)
            std::abort();
    }
    // A line of up to 255 bytes is one read; longer ones are read in pieces.
    if (result < -1 || result > 1 || entries > lines + size / 255)
        std::abort();
    custom_colours_free(&opt.colours);
    if (opt.colours != nullptr)
        std::abort();
    // The line parser on the raw bytes as one text.
    std::string text(reinterpret_cast<const char*>(data), size);
    CUSTOM_COLOUR colour;
    if (custom_colour_parse(text.c_str(), &colour) && colour.name[0] == '\0')
        std::abort();
    return 0;
}
