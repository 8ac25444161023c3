// What the DSC parser's own files share: allocation and the string pool, line positions and
// keyword tests, the line reader, type detection, the section scanners, the value parsers and
// the DCS/colour handlers. Nothing outside src/dsc includes this.
#pragma once

#include <cstring>
#include <span>
#include <string_view>

#include "dsc/dsc.h"

// ---- Allocation and string pool (dsc_core.cpp) ----
void* dsc_memalloc(CDSC* dsc, size_t size);
void dsc_memfree(CDSC* dsc, void* block);
// A zeroed record of type T from the parser's allocator; null when memory ran short.
template <typename T> T* new_record(CDSC* dsc) {
    void* block = dsc_memalloc(dsc, sizeof(T));
    if (block == nullptr)
        return nullptr;
    std::memset(block, 0, sizeof(T));
    return static_cast<T*>(block);
}
// Copies len bytes and a NUL into the pool; null when it cannot be stored.
char* dsc_alloc_string(CDSC* dsc, const char* str, unsigned int len);
// Skips leading blanks, stores the rest, cuts the copy at its first CR or LF.
char* dsc_add_line(CDSC* dsc, const char* line, unsigned int len);
// Sends "Unknown in <section> section at line N:" and the current line to the debug callback.
void dsc_unknown(CDSC* dsc);

// ---- Line reader (dsc_core.cpp) ----
// Longest line piece the reader hands out: a line without a terminator is cut into pieces of
// exactly this many bytes.
constexpr unsigned int DSC_LINE_PIECE = 4096;
// Length of the next line (it becomes dsc->line), or 0 when no complete line is available.
unsigned int dsc_read_line(CDSC* dsc);

// Offset of the first CR or LF in start[0, window), or window when there is none (dsc_lines.cpp).
unsigned int dsc_find_terminator(const char* start, unsigned int window);
// Takes in the buffered lines that only move the end of the current section or page, or are
// skipped inside an embedded document, as the reader and the section scanner would; stops
// before the first line that needs either of them (dsc_lines.cpp).
void dsc_scan_plain_lines(CDSC* dsc);
// Whether that pass may take lines in the current state (dsc_lines.cpp).
bool dsc_plain_pass_applies(CDSC* dsc);
// The same pass over data[0, length) where it lies, when the buffer holds no unread byte: the
// record ends as though those lines had gone through the buffer. Returns the bytes taken
// (dsc_lines.cpp).
unsigned int dsc_pass_plain_lines(CDSC* dsc, const char* data, unsigned int length);

// Offset of the first byte of the current line / just past its terminator.
inline unsigned int dsc_line_start(const CDSC* dsc) {
    return dsc->data_offset + dsc->data_index - dsc->line_length;
}
inline unsigned int dsc_line_end(const CDSC* dsc) {
    return dsc->data_offset + dsc->data_index;
}

// Prefix match of the current line against a keyword over its whole length, within the line.
inline bool dsc_is_keyword(const char* line, unsigned int len, std::string_view keyword) {
    return line != nullptr && len >= keyword.size() &&
           std::memcmp(line, keyword.data(), keyword.size()) == 0;
}
inline bool dsc_line_is(const CDSC* dsc, std::string_view keyword) {
    return dsc_is_keyword(dsc->line, dsc->line_length, keyword);
}
// A line that begins with "%%".
inline bool dsc_is_dsc_line(const CDSC* dsc) {
    return dsc_line_is(dsc, "%%");
}
// A line whose first byte is CR or LF.
inline bool dsc_is_blank_line(const CDSC* dsc) {
    return dsc->line != nullptr && dsc->line_length > 0 &&
           (dsc->line[0] == '\r' || dsc->line[0] == '\n');
}
// "%%BeginPreview", "%%BeginDefaults", "%%BeginProlog", "%%BeginSetup", "%%Page:", "%%Trailer",
// "%%EOF".
bool dsc_is_section(const CDSC* dsc);

// ---- Error reporting (dsc_messages.cpp) ----
// Raises worst_error and asks the error callback; Cancel without one or for numbers above 15.
int dsc_error(CDSC* dsc, unsigned int explanation, const char* line, unsigned int line_len);

// ---- Type detection and containers (dsc_type.cpp) ----
int dsc_scan_type(CDSC* dsc);
int dsc_read_doseps(CDSC* dsc);
int dsc_read_macbin(CDSC* dsc);
int dsc_read_applesingle(CDSC* dsc);
unsigned int dsc_get_dword(const unsigned char* buf);
unsigned int dsc_get_word(const unsigned char* buf);
unsigned int dsc_get_bigendian_dword(const unsigned char* buf);
unsigned int dsc_get_bigendian_word(const unsigned char* buf);

// ---- Section scanners (dsc_header.cpp, dsc_body.cpp) ----
// Each handles dsc->line in its section and returns CDSC_SCAN_OK, CDSC_SCAN_RESCAN,
// CDSC_SCAN_NOT_DSC or CDSC_SCAN_FAILED.
int dsc_scan_comments(CDSC* dsc);
int dsc_scan_preview(CDSC* dsc);
int dsc_scan_defaults(CDSC* dsc);
int dsc_scan_prolog(CDSC* dsc);
int dsc_scan_setup(CDSC* dsc);
int dsc_scan_page(CDSC* dsc);
int dsc_scan_trailer(CDSC* dsc);

// ---- Value parsers (dsc_header.cpp) ----
// Token readers over line[0, len); *offset (when given) receives the bytes looked at.
int dsc_get_int(const char* line, unsigned int len, unsigned int* offset);
float dsc_get_real(const char* line, unsigned int len, unsigned int* offset);
char* dsc_copy_string(char* str, unsigned int slen, const char* line, unsigned int len,
                      unsigned int* offset);
// Comment value parsers: 0 done (or line ignored), 1 answered Ignore all, -1 out of memory.
// Those without an offset find their value after their keyword of keyword_length bytes (after
// "%%+" on a continuation).
int dsc_parse_pages(CDSC* dsc, unsigned int keyword_length);
int dsc_parse_bounding_box(CDSC* dsc, CDSCBBOX** pbbox, int offset);
int dsc_parse_float_bounding_box(CDSC* dsc, CDSCFBBOX** pbbox, int offset);
int dsc_parse_orientation(CDSC* dsc, unsigned int* porientation, int offset);
int dsc_parse_order(CDSC* dsc, unsigned int keyword_length);
int dsc_parse_media(CDSC* dsc, const CDSCMEDIA** page_media);
int dsc_parse_document_media(CDSC* dsc, unsigned int keyword_length);
int dsc_parse_viewing_orientation(CDSC* dsc, CDSCCTM** pctm);

// ---- Shared by the comment handlers (dsc_header.cpp) ----
// True when line[0, len) holds only spaces, tabs, CR and LF.
bool dsc_rest_is_blank(const char* p, unsigned int len);
// Keeps a copy of the current line (at most 255 bytes and a NUL) for "%%+" continuations.
void dsc_save_last_line(CDSC* dsc);
// The line naming the current comment: last_line on a "%%+" continuation (*continued set),
// otherwise the current line, which is then saved as last_line.
const char* dsc_comment_keyword(CDSC* dsc, bool* continued);

// One comment of a header or trailer table: its keyword, the comment code, and the handler of
// its value (null: the code is all there is). The handler is given the keyword's length and
// whether the line is a "%%+" continuation; it returns 0, or non-zero when the scan must stop.
struct DscComment {
    std::string_view keyword;
    int code;
    int (*handle)(CDSC* dsc, unsigned int keyword_length, bool continued);
};
// Where the value of the current line starts: after the keyword, or after "%%+" on a
// continuation.
inline int dsc_value_at(bool continued, unsigned int keyword_length) {
    return continued ? 3 : static_cast<int>(keyword_length);
}
// The row of table, else of the comments the header and the trailer both take, whose keyword
// starts kw[0, kwlen); null when there is none (dsc_header.cpp).
const DscComment* dsc_find_comment(std::span<const DscComment> table, const char* kw,
                                   unsigned int kwlen);
// Runs the row's handler (nothing when it has none) with the row's own keyword length.
inline int dsc_handle_comment(CDSC* dsc, const DscComment& row, bool continued) {
    dsc->id = row.code;
    if (row.handle == nullptr)
        return 0;
    return row.handle(dsc, static_cast<unsigned int>(row.keyword.size()), continued);
}

// ---- Body helpers (dsc_body.cpp) ----
int dsc_parse_page(CDSC* dsc);
int dsc_parse_feature(CDSC* dsc);
int dsc_check_match(CDSC* dsc);
// %%PaperSize: a declared medium, else a built-in one, becomes *target.
int dsc_parse_paper_size(CDSC* dsc, const CDSCMEDIA** target);
// First entry of dsc_known_media / of the declared media named so (case ignored), or null.
const CDSCMEDIA* dsc_find_known_media(const char* name);
CDSCMEDIA* dsc_find_declared_media(CDSC* dsc, const char* name);

// ---- DCS and colour comments (dsc_dcs.cpp) ----
int dsc_parse_platefile(CDSC* dsc);
int dsc_parse_dcs1plate(CDSC* dsc);
int dsc_parse_process_colours(CDSC* dsc);
int dsc_parse_custom_colours(CDSC* dsc);
int dsc_parse_cmyk_custom_colour(CDSC* dsc);
int dsc_parse_rgb_custom_colour(CDSC* dsc);
CDSCCOLOUR* dsc_find_colour(CDSC* dsc, const char* name);
// Turns the composite and the separations into pages; 0 or the failure of dsc_add_page.
int dsc_dcs2_fixup(CDSC* dsc);
