// Byte-level copying of PostScript: byte ranges, single lines with their own line endings,
// and the header and trailer filters that replace or drop the bounding-box comments.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "eps/copy.h"

namespace {

// ps_copy reports what a copy through a 4096-byte buffer would have read last.
constexpr int64_t COPY_BUFFER = 4096;
constexpr int LINE_BUFFER = 256;

constexpr char BBOX_PREFIX[] = "%%BoundingBox:";
constexpr char HIRES_PREFIX[] = "%%HiResBoundingBox:";

bool starts_with(const char* line, int len, const char* prefix) {
    int plen = static_cast<int>(strlen(prefix));
    return len >= plen && memcmp(line, prefix, static_cast<size_t>(plen)) == 0;
}

bool ends_line(const char* line, int len) {
    return len > 0 && (line[len - 1] == '\n' || line[len - 1] == '\r');
}

int line_limit(int64_t remaining) {
    return static_cast<int>(std::min<int64_t>(remaining, LINE_BUFFER - 1));
}

// Copies lines from the current position up to end; a line longer than the buffer comes in
// pieces, and only a piece that starts a line is tested for the comments to drop.
// at_line_start tells whether the first piece read starts a line.
int copy_lines(GFile* outfile, GFile* infile, int64_t end, bool drop_bbox, bool at_line_start) {
    char line[LINE_BUFFER];
    int64_t pos = gfile_get_position(infile);
    while (pos < end) {
        int len = ps_fgets(line, line_limit(end - pos), infile);
        if (len == 0)
            return -1;
        bool drop = drop_bbox && at_line_start &&
                    (starts_with(line, len, BBOX_PREFIX) || starts_with(line, len, HIRES_PREFIX));
        if (!drop)
            gfile_write(outfile, line, static_cast<size_t>(len));
        at_line_start = ends_line(line, len);
        pos += len;
    }
    return gfile_failed(infile) ? -1 : 0;
}

} // namespace

int ps_copy(GFile* outfile, GFile* infile, int64_t begin, int64_t end) {
    if (begin >= 0)
        gfile_seek(infile, begin, 0);
    const int64_t pos = gfile_get_position(infile);
    if (pos < 0 || pos >= end)
        return 0;
    const int64_t copied = gfile_copy(outfile, infile, static_cast<uint64_t>(end - pos));
    if (copied < 0)
        return -1;
    // A copy cut short ends with a read that gave nothing.
    if (copied < end - pos)
        return 0;
    return static_cast<int>((copied - 1) % COPY_BUFFER + 1);
}

int copy_nobbox(GFile* outfile, GFile* infile, int64_t begin, int64_t end) {
    if (end <= begin)
        return 0;
    gfile_seek(infile, begin, 0);
    return copy_lines(outfile, infile, end, true, true);
}

int copy_bbox_header(GFile* outfile, GFile* infile, int64_t begin, int64_t end,
                     const CDSCBBOX* bbox, const CDSCFBBOX* hiresbbox) {
    if (end <= begin)
        return 0;
    gfile_seek(infile, begin, 0);
    // The first line (the %!PS-Adobe- line) goes out whole before the new comments, however
    // long it is.
    char line[LINE_BUFFER];
    int64_t pos = begin;
    bool line_done = false;
    while (pos < end && !line_done) {
        int len = ps_fgets(line, line_limit(end - pos), infile);
        if (len == 0)
            return -1;
        gfile_write(outfile, line, static_cast<size_t>(len));
        line_done = ends_line(line, len);
        pos += len;
    }
    char text[LINE_BUFFER];
    if (bbox != nullptr) {
        snprintf(text, sizeof text, "%%%%BoundingBox: %d %d %d %d\n", bbox->llx, bbox->lly,
                 bbox->urx, bbox->ury);
        gfile_puts(outfile, text);
    }
    if (hiresbbox != nullptr) {
        snprintf(text, sizeof text, "%%%%HiResBoundingBox: %.3f %.3f %.3f %.3f\n",
                 static_cast<double>(hiresbbox->fllx), static_cast<double>(hiresbbox->flly),
                 static_cast<double>(hiresbbox->furx), static_cast<double>(hiresbbox->fury));
        gfile_puts(outfile, text);
    }
    return copy_lines(outfile, infile, end, true, true);
}
