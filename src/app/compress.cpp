// gzip and bzip2 decompression. Both libraries are linked in, so "loading" them always
// succeeds; the run-time loader itself keeps the behaviour of a platform without one.
#include "app/app.h"

#include <bzlib.h>
#include <cstring>
#include <zlib.h>

namespace {

void append_report(char* msg, int& room, const char* text) {
    int n = static_cast<int>(strlen(text));
    if (n < room) {
        strcat(msg, text);
        room -= n;
    }
}

// Copies every decompressed byte to outfile; -1 on a read error or a failed write.
int copy_out(GFile* outfile, const GFileSource& read) {
    return gfile_copy_from(outfile, read, GFILE_TO_END) < 0 || gfile_failed(outfile) ? -1 : 0;
}

} // namespace

int dll_open(uint32_t* hmodule, const char* name, char* msg, int msglen) {
    if (msg != nullptr && msglen > 0) {
        memset(msg, 0, static_cast<size_t>(msglen));
        int room = msglen;
        append_report(msg, room, "Trying to load ");
        append_report(msg, room, name);
        append_report(msg, room, "\n");
        append_report(msg, room, "Can't load libraries on this platform.\n");
    }
    if (hmodule != nullptr)
        *hmodule = 0;
    return -1;
}

void* dll_sym(uint32_t, const char*) {
    return nullptr;
}
int dll_close(uint32_t) {
    return -1;
}

int zlib_load(Tallix* app) {
    app->zlib.loaded = 1;
    return 0;
}

void zlib_free(Tallix* app) {
    app->zlib = ZLIB{};
}

int bzip2_load(Tallix* app) {
    app->bzip2.loaded = 1;
    return 0;
}

void bzip2_free(Tallix* app) {
    app->bzip2 = BZIP2{};
}

int zlib_uncompress(Tallix* app, GFile* outfile, const char* filename) {
    if (zlib_load(app) != 0)
        return -1;
    gzFile gz = gzopen(filename, "rb");
    if (gz == nullptr)
        return -1;
    int result = copy_out(outfile, [gz](void* buf, size_t n) {
        return static_cast<int64_t>(gzread(gz, buf, static_cast<unsigned>(n)));
    });
    // A stream cut short is only seen as an error once the reader asks past its end.
    int err = Z_OK;
    gzerror(gz, &err);
    if (err != Z_OK && err != Z_STREAM_END)
        result = -1;
    gzclose(gz);
    return result;
}

int bzip2_uncompress(Tallix* app, GFile* outfile, const char* filename) {
    if (bzip2_load(app) != 0)
        return -1;
    BZFILE* bz = BZ2_bzopen(filename, "rb");
    if (bz == nullptr)
        return -1;
    int result = copy_out(outfile, [bz](void* buf, size_t n) {
        return static_cast<int64_t>(BZ2_bzread(bz, buf, static_cast<int>(n)));
    });
    BZ2_bzclose(bz);
    return result;
}
