// Uniquely named temporary files, made with mkstemp (mode 0600) in $TEMP, $TMPDIR or the
// current directory. Whoever asks for one removes it.
#include "app/app.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

void append(char* fname, int len, const char* text) {
    size_t used = strlen(fname);
    size_t room = static_cast<size_t>(len) - used - 1;
    size_t n = strnlen(text, room);
    memcpy(fname + used, text, n);
    fname[used + n] = '\0';
}

// Fills fname with the new file's name and returns its descriptor, or -1.
int make_temp(Tallix* app, char* fname, int len) {
    if (fname == nullptr || len <= 0)
        return -1;
    memset(fname, 0, static_cast<size_t>(len));
    const char* dir = app_temp_dir();
    if (strcmp(dir, ".") != 0) {
        copy_text(fname, static_cast<size_t>(len), dir);
    } else if (getcwd(fname, static_cast<size_t>(len)) == nullptr) {
        fname[0] = '\0';
    }
    size_t used = strlen(fname);
    if (used > 0 && fname[used - 1] != '/')
        append(fname, len, "/");
    append(fname, len, "tallix");
    append(fname, len, "XXXXXX");
    int fd = mkstemp(fname);
    if (debug & DEBUG_TRACE)
        app_csmsgf(app, "Creating temporary file \"%s\"\n", fname);
    return fd;
}

} // namespace

const char* app_temp_dir() {
    const char* dir = getenv("TEMP");
    if (dir == nullptr)
        dir = getenv("TMPDIR");
    return dir != nullptr ? dir : ".";
}

GFile* app_temp_gfile(Tallix* app, char* fname, int len) {
    int fd = make_temp(app, fname, len);
    if (fd < 0)
        return nullptr;
    GFile* gf = gfile_open_handle(fd, GFILE_WRITE_CREATE);
    if (gf == nullptr) {
        close(fd);
        unlink(fname);
    }
    return gf;
}

FILE* app_temp_file(Tallix* app, char* fname, int len) {
    int fd = make_temp(app, fname, len);
    if (fd < 0)
        return nullptr;
    FILE* f = fdopen(fd, "wb");
    if (f == nullptr) {
        close(fd);
        unlink(fname);
    }
    return f;
}
