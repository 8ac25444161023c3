// GFile: buffered binary streams with remembered write failures.
#include "app/gfile.h"

#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool is_write(int flags) { return (flags & 0x0f) == 1; }

GFile* wrap(FILE* f, bool on_stdout) {
    GFile* gf = new (std::nothrow) GFile;
    if (gf == nullptr) {
        if (!on_stdout)
            fclose(f);
        return nullptr;
    }
    gf->m_file = f;
    gf->m_stdout = on_stdout;
    return gf;
}

} // namespace

GFile* gfile_open(const char* name, int flags) {
    if (name == nullptr || name[0] == '\0')
        return wrap(stdout, true);
    FILE* f = fopen(name, is_write(flags) ? "wb" : "rb");
    if (f == nullptr)
        return nullptr;
    return wrap(f, false);
}

GFile* gfile_open_handle(int handle, int flags) {
    if (handle < 0)
        return nullptr;
    FILE* f = fdopen(handle, is_write(flags) ? "wb" : "rb");
    if (f == nullptr)
        return nullptr;
    return wrap(f, false);
}

int gfile_close(GFile* gf) {
    if (gf == nullptr)
        return -1;
    bool failed = gfile_failed(gf);
    if (gf->m_stdout) {
        if (fflush(gf->m_file) != 0)
            failed = true;
        // Standard output is finished with: anything written later is dropped.
        int devnull = open("/dev/null", O_WRONLY);
        if (devnull >= 0) {
            dup2(devnull, STDOUT_FILENO);
            close(devnull);
        }
    } else if (fclose(gf->m_file) != 0) {
        failed = true;
    }
    delete gf;
    return failed ? -1 : 0;
}

size_t gfile_read(GFile* gf, void* buf, size_t count) { return fread(buf, 1, count, gf->m_file); }

size_t gfile_write(GFile* gf, const void* buf, size_t count) {
    size_t n = fwrite(buf, 1, count, gf->m_file);
    if (n != count)
        gf->m_failed = true;
    return n;
}

size_t gfile_puts(GFile* gf, const char* str) {
    size_t len = 0;
    while (str[len] != '\0')
        len++;
    return gfile_write(gf, str, len);
}

int gfile_seek(GFile* gf, int64_t offset, int from) {
    int whence = from == 1 ? SEEK_CUR : from == 2 ? SEEK_END : SEEK_SET;
    if (offset == 0 && whence == SEEK_SET) {
        rewind(gf->m_file);
        // rewind reports nothing: a stream that cannot seek, such as a pipe, is not at 0.
        return ftello(gf->m_file) == 0 ? 0 : -1;
    }
    return fseeko(gf->m_file, static_cast<off_t>(offset), whence) == 0 ? 0 : -1;
}

int64_t gfile_get_position(GFile* gf) { return static_cast<int64_t>(ftello(gf->m_file)); }

int64_t gfile_get_length(GFile* gf) {
    struct stat st;
    if (fstat(fileno(gf->m_file), &st) != 0)
        return 0;
    return static_cast<int64_t>(st.st_size);
}

bool gfile_failed(const GFile* gf) { return gf->m_failed || ferror(gf->m_file) != 0; }
