// GFile: the one file handle every reader and writer of the program uses.
// An empty name means standard output. Short writes and stream errors are remembered so that
// writers can fail (and remove their output) instead of reporting success on a full disk.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>

constexpr int GFILE_READ = 0x0000;
constexpr int GFILE_WRITE_CREATE = 0x1001;

struct GFile {
    FILE* m_file = nullptr;
    uint32_t m_filetime = 0;
    uint32_t m_length = 0;
    bool m_stdout = false; // opened on standard output
    bool m_failed = false; // a write came up short or the stream reported an error
    bool m_temp = false;   // a temporary file: its bytes count against the run's disk limit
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
// Counts count bytes about to be written to a temporary file against the run's disk limit. False
// (the file then counts as failed, and the limit has been reported) when they do not fit; every
// writer of a temporary file asks before writing.
bool gfile_charge(GFile* gf, uint64_t count);

// Reads one line of f into s, at most n bytes, keeping its CR, LF or CR LF ending; a line
// longer than n comes in pieces. A NUL follows when there is room. Returns the bytes stored,
// 0 at the end of the file.
int ps_fgets(char* s, int n, GFile* f);

// Length of the first length bytes of str without their trailing CR and LF bytes.
int without_eol(const char* str, int length);

// A length for gfile_copy and gfile_copy_from: everything up to the end of the input.
constexpr uint64_t GFILE_TO_END = UINT64_MAX;

// Copies length bytes (or GFILE_TO_END) from the current position of in to the current
// position of out. It stops early at the end of in, at a read error (then gfile_failed(in))
// and at a failed write (then gfile_failed(out)). Returns the bytes copied, or -1 when no
// buffer could be had.
int64_t gfile_copy(GFile* out, GFile* in, uint64_t length);

// Copies bytes begin to end (exclusive) of in to out; an empty range copies nothing. True when
// every byte of the range was copied.
bool gfile_copy_range(GFile* out, GFile* in, uint64_t begin, uint64_t end);

// Where gfile_copy_from takes its bytes: fills buf with up to n bytes and returns their count,
// 0 at the end, or a negative value on an error.
using GFileSource = std::function<int64_t(void* buf, size_t n)>;

// As gfile_copy, with the bytes coming from source. Returns -1 also when the source failed.
int64_t gfile_copy_from(GFile* out, const GFileSource& source, uint64_t length);

// A buffer for large reads and writes. Its start lies on a page boundary: the kernel copies to
// and from a buffer that starts a few bytes past one several times slower.
struct GFileBufferFree {
    void operator()(unsigned char* p) const;
};
using GFileBuffer = std::unique_ptr<unsigned char[], GFileBufferFree>;
constexpr size_t GFILE_PAGE = 4096;
// A page-aligned buffer of size bytes, or null when it cannot be had.
GFileBuffer gfile_buffer(size_t size);

struct GFileCloser {
    void operator()(GFile* gf) const {
        if (gf)
            gfile_close(gf);
    }
};
using GFilePtr = std::unique_ptr<GFile, GFileCloser>;
