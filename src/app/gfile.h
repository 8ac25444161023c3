// GFile: the one file handle every reader and writer of the program uses.
// An empty name means standard output. Short writes and stream errors are remembered so that
// writers can fail (and remove their output) instead of reporting success on a full disk.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

constexpr int GFILE_READ = 0x0000;
constexpr int GFILE_WRITE_CREATE = 0x1001;

struct GFile {
    FILE* m_file = nullptr;
    uint32_t m_filetime = 0;
    uint32_t m_length = 0;
    bool m_stdout = false; // opened on standard output
    bool m_failed = false; // a write came up short or the stream reported an error
};

GFile* gfile_open(const char* name, int flags);
GFile* gfile_open_handle(int handle, int flags);
// Closes the stream and frees the record. Returns 0, or -1 when a write or the close failed.
// Closing standard output flushes it and then points descriptor 1 at /dev/null, so later
// output is dropped without writing through a closed stream.
int gfile_close(GFile* gf);
size_t gfile_read(GFile* gf, void* buf, size_t count);
size_t gfile_write(GFile* gf, const void* buf, size_t count);
size_t gfile_puts(GFile* gf, const char* str);
int gfile_seek(GFile* gf, int64_t offset, int from);
int64_t gfile_get_position(GFile* gf);
int64_t gfile_get_length(GFile* gf);
// True once any write to this file came up short or the stream is in error.
bool gfile_failed(const GFile* gf);

struct GFileCloser {
    void operator()(GFile* gf) const {
        if (gf)
            gfile_close(gf);
    }
};
using GFilePtr = std::unique_ptr<GFile, GFileCloser>;
