// GFile: buffered binary streams with remembered write failures.
#include "app/gfile.h"

#include "app/app.h"
#include "app/limits.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <new>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Large copies move in pieces of this size; smaller ones get a buffer just big enough.
constexpr size_t COPY_BLOCK = 256 * 1024;
// Below this a copy goes through the stream: the kernel path costs a few system calls more.
constexpr uint64_t KERNEL_COPY_MIN = 64 * 1024;
// The most one kernel copy call is asked for.
constexpr uint64_t KERNEL_COPY_CALL = 1U << 30;

bool is_regular(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// Copies from a regular file inside the kernel: copy_file_range into a regular file, sendfile
// into anything else. Both streams are brought to the new positions afterwards. Returns the
// bytes copied; *done is false when the rest must still go through a buffer (the kernel
// refused, or the files are not of a kind it copies between).
int64_t kernel_copy(GFile* out, GFile* in, uint64_t length, bool* done) {
    *done = false;
    const int fin = fileno(in->m_file);
    const int fout = fileno(out->m_file);
    if (fin < 0 || fout < 0 || !is_regular(fin))
        return 0;
    off_t inpos = ftello(in->m_file);
    if (inpos < 0)
        return 0;
    if (fflush(out->m_file) != 0) {
        out->m_failed = true;
        *done = true;
        return 0;
    }
    const bool to_file = is_regular(fout);
    off_t outpos = to_file ? ftello(out->m_file) : 0;
    if (outpos < 0)
        return 0;
    int64_t copied = 0;
    uint64_t left = length;
    while (left > 0) {
        size_t want = static_cast<size_t>(std::min(left, KERNEL_COPY_CALL));
        // A temporary file is charged before the bytes move, for no more than the input holds.
        if (out->m_temp) {
            struct stat st;
            if (fstat(fin, &st) != 0)
                break;
            const uint64_t remaining =
                st.st_size > inpos ? static_cast<uint64_t>(st.st_size - inpos) : 0;
            want = static_cast<size_t>(std::min<uint64_t>(want, remaining));
            if (want == 0) {
                *done = true;
                break;
            }
            if (!gfile_charge(out, want)) {
                *done = true;
                break;
            }
        }
        ssize_t n = to_file ? copy_file_range(fin, &inpos, fout, &outpos, want, 0)
                            : sendfile(fout, fin, &inpos, want);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break; // the buffered copy goes on from here and meets the error itself, if any
        if (n == 0) {
            *done = true; // the end of the input
            break;
        }
        left -= static_cast<uint64_t>(n);
        copied += n;
    }
    if (left == 0)
        *done = true;
    if (fseeko(in->m_file, inpos, SEEK_SET) != 0 ||
        (to_file && fseeko(out->m_file, outpos, SEEK_SET) != 0)) {
        out->m_failed = true;
        *done = true;
    }
    return copied;
}

bool is_write(int flags) {
    return (flags & 0x0f) == 1;
}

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
    GFile* gf = wrap(f, false);
    // A file written by name inside the private directory is temporary data like any other.
    if (gf != nullptr && is_write(flags) && app_in_run_dir(name))
        gf->m_temp = true;
    return gf;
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

size_t gfile_read(GFile* gf, void* buf, size_t count) {
    return fread(buf, 1, count, gf->m_file);
}

bool gfile_charge(GFile* gf, uint64_t count) {
    if (!gf->m_temp)
        return true;
    // Past the limit once, the file takes nothing more and the limit is reported only once.
    if (gf->m_failed || limit_charge_disk(count, "Temporary file") != 0) {
        gf->m_failed = true;
        return false;
    }
    return true;
}

size_t gfile_write(GFile* gf, const void* buf, size_t count) {
    if (!gfile_charge(gf, count))
        return 0;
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

int64_t gfile_get_position(GFile* gf) {
    return static_cast<int64_t>(ftello(gf->m_file));
}

int64_t gfile_get_length(GFile* gf) {
    struct stat st;
    if (fstat(fileno(gf->m_file), &st) != 0)
        return 0;
    return static_cast<int64_t>(st.st_size);
}

bool gfile_failed(const GFile* gf) {
    return gf->m_failed || ferror(gf->m_file) != 0;
}

void GFileBufferFree::operator()(unsigned char* p) const {
    ::operator delete[](p, std::align_val_t{GFILE_PAGE});
}

GFileBuffer gfile_buffer(size_t size) {
    return GFileBuffer(new (std::align_val_t{GFILE_PAGE}, std::nothrow) unsigned char[size]);
}

int ps_fgets(char* s, int n, GFile* f) {
    FILE* file = f->m_file;
    int count = 0;
    int ch = 0;
    bool eol = false;
    while (count < n) {
        ch = getc(file);
        if (ch == EOF)
            break;
        if (ch == '\r' || ch == '\n') {
            eol = true;
            break;
        }
        s[count++] = static_cast<char>(ch);
    }
    if (eol) {
        s[count++] = static_cast<char>(ch);
        if (ch == '\r' && count < n) {
            // The byte after a CR is put back unless it completes a CR LF pair.
            int next = getc(file);
            if (next == '\n')
                s[count++] = '\n';
            else if (next != EOF)
                ungetc(next, file);
        }
    }
    if (count < n)
        s[count] = '\0';
    return count;
}

int without_eol(const char* str, int length) {
    while (length > 0 && (str[length - 1] == '\r' || str[length - 1] == '\n'))
        length--;
    return length;
}

int64_t gfile_copy_from(GFile* out, const GFileSource& source, uint64_t length) {
    if (length == 0)
        return 0;
    const size_t size =
        length >= COPY_BLOCK
            ? COPY_BLOCK
            : static_cast<size_t>((length + GFILE_PAGE - 1) / GFILE_PAGE * GFILE_PAGE);
    GFileBuffer buf = gfile_buffer(size);
    if (!buf)
        return -1;
    int64_t copied = 0;
    uint64_t left = length;
    while (left > 0 && !gfile_failed(out)) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(left, size));
        const int64_t got = source(buf.get(), want);
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        const auto n = static_cast<size_t>(got);
        if (gfile_write(out, buf.get(), n) != n)
            break;
        copied += got;
        left -= n;
    }
    return copied;
}

int64_t gfile_copy(GFile* out, GFile* in, uint64_t length) {
    int64_t copied = 0;
    if (length >= KERNEL_COPY_MIN && !gfile_failed(out) && !gfile_failed(in)) {
        bool done = false;
        copied = kernel_copy(out, in, length, &done);
        if (done)
            return copied;
        if (length != GFILE_TO_END)
            length -= static_cast<uint64_t>(copied);
    }
    const int64_t rest = gfile_copy_from(
        out, [in](void* buf, size_t n) { return static_cast<int64_t>(gfile_read(in, buf, n)); },
        length);
    return rest < 0 ? -1 : copied + rest;
}

bool gfile_copy_range(GFile* out, GFile* in, uint64_t begin, uint64_t end) {
    if (end <= begin)
        return true;
    if (gfile_seek(in, static_cast<int64_t>(begin), 0) != 0)
        return false;
    return gfile_copy(out, in, end - begin) == static_cast<int64_t>(end - begin);
}
