// The header scanner of the DSC parser and the value parsers it shares with the body sections
// and the trailer: numbers, strings, boxes, page counts, orientation, page order, media and
// viewing matrices, with the rules for deferred "(atend)" values and duplicated comments.
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "dsc/dsc_internal.h"

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// The token readers look at no more than one conforming line.
constexpr unsigned int TOKEN_LIMIT = CDSC_LINE_LENGTH;

// Copies the run of characters from `set` that follows blanks, then skips the blanks after it.
// Returns the run length; *used receives every byte looked at.
unsigned int read_token(const char* line, unsigned int len, std::string_view set, char* buf,
                        unsigned int* used) {
    // Callers pass a buffer of TOKEN_LIMIT + 1 bytes, so the capped run and its NUL fit.
    if (len > TOKEN_LIMIT)
        len = TOKEN_LIMIT;
    unsigned int i = 0;
    while (i < len && is_blank(line[i]))
        i++;
    unsigned int n = 0;
    // Only membership in the set counts, not number syntax: "1-2" is one run, and the conversion
    // later decides how much of it is used.
    while (i < len && set.find(line[i]) != std::string_view::npos)
        buf[n++] = line[i++];
    buf[n] = '\0';
    // Taking the blanks after the run lets the next call start directly on the next token.
    while (i < len && is_blank(line[i]))
        i++;
    *used = i;
    return n;
}

// Decimal conversion with an optional sign, stopping at the first other character; values out
// of range are clamped rather than overflowing.
int convert_int(const char* s) {
    bool negative = false;
    if (*s == '-' || *s == '+')
        negative = *s++ == '-';
    int64_t value = 0;
    while (*s >= '0' && *s <= '9') {
        value = value * 10 + (*s++ - '0');
        // The cap sits one above INT_MAX so that "-2147483648" is still reached exactly. Capping
        // after each digit keeps the next multiplication by ten far inside 64 bits, however long
        // the number is.
        if (value > static_cast<int64_t>(INT_MAX) + 1)
            value = static_cast<int64_t>(INT_MAX) + 1;
    }
    if (negative)
        value = -value;
    // Only the positive side can still be one too large: "2147483648" ends as 2147483647, while
    // "-99999999999" has already settled at -2147483648.
    if (value > INT_MAX)
        return INT_MAX;
    return static_cast<int>(value);
}

// Converting a double outside the range of float is undefined, hence the clamps first; "1e60"
// gives FLT_MAX. A run without a number, such as "-", gives 0.
float convert_real(const char* s) {
    double value = std::strtod(s, nullptr);
    if (value > FLT_MAX)
        return FLT_MAX;
    if (value < -FLT_MAX)
        return -FLT_MAX;
    return static_cast<float>(value);
}

// Without the point, an integer read of "612.5" stops after 612 and the next read finds no digits
// at ".5". That is how dsc_parse_bounding_box notices real numbers.
constexpr std::string_view INT_CHARS = "0123456789+-";
constexpr std::string_view REAL_CHARS = "0123456789.+-eE";

// Truncation toward zero that cannot overflow an int.
int clamp_to_int(double v) {
    // The limits are compared as doubles because casting an out-of-range double to int is
    // undefined.
    if (v >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (v <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(v);
}

// Offset where a comment's value starts: 3 on a "%%+" continuation, else the keyword length;
// never beyond the line.
unsigned int value_offset(const CDSC* dsc, unsigned int keyword_length) {
    // Callers compute line_length minus this offset in unsigned arithmetic, so an offset past the
    // line would wrap to a huge length.
    unsigned int n = dsc_line_is(dsc, "%%+") ? 3 : keyword_length;
    return n > dsc->line_length ? dsc->line_length : n;
}

// The same limit for parsers that are handed a ready offset; a negative one falls back to the
// start of the line.
unsigned int clamp_offset(const CDSC* dsc, int offset) {
    if (offset < 0)
        return 0;
    unsigned int n = static_cast<unsigned int>(offset);
    return n > dsc->line_length ? dsc->line_length : n;
}

unsigned int skip_blanks(const char* p, unsigned int len, unsigned int i) {
    while (i < len && is_blank(p[i]))
        i++;
    return i;
}

int ask(CDSC* dsc, unsigned int message) {
    return dsc_error(dsc, message, dsc->line, dsc->line_length);
}

// Outside the results the parsers return themselves: 0 for a line dealt with, 1 when the caller
// chose to ignore everything, -1 for failure. A rule function can thus either settle the line or
// let the parser continue.
constexpr int GO_ON = -2;

// The rules for a comment whose target already holds a value: in the header the first value
// stays (and in a page the first page box stays), in the trailer the later value wins.
int duplicate_rules(CDSC* dsc, bool has_value, bool box) {
    if (!has_value)
        return GO_ON;
    // Both results end the parser before it touches the target: 0 keeps the first value and scans
    // on, 1 passes the ignore-all answer up.
    if (dsc->scan_section == CDSC_SECTION_COMMENTS ||
        (box && dsc->scan_section == CDSC_SECTION_PAGE))
        return ask(dsc, CDSC_MSG_DUPLICATE_HEADER) == CDSC_ANSWER_IGNORE_ALL ? 1 : 0;
    // In the trailer a question is asked too, but any answer other than ignore-all lets the later
    // value through.
    if (dsc->scan_section == CDSC_SECTION_TRAILER &&
        ask(dsc, CDSC_MSG_DUPLICATE_TRAILER) == CDSC_ANSWER_IGNORE_ALL)
        return 1;
    // In the remaining sections a new value replaces the old one without a question, as with a
    // second non-box comment inside a page.
    return GO_ON;
}

// "atend" and "(atend)". For %%Pages: only the header may defer; other comments may defer
// anywhere but in the trailer.
int deferred_rules(CDSC* dsc, const char* p, unsigned int len, bool pages) {
    // Pages is the stricter case: a deferred count in a page or the setup is rejected, where a
    // deferred box there would be accepted.
    bool cannot_defer = pages ? dsc->scan_section != CDSC_SECTION_COMMENTS
                              : dsc->scan_section == CDSC_SECTION_TRAILER;
    if (dsc_is_keyword(p, len, "atend")) {
        if (cannot_defer) {
            dsc_unknown(dsc);
            return 0;
        }
        // The missing brackets are only reported. Unless the answer is ignore-all, the line counts
        // as deferred, and the target stays as it is for the trailer to fill.
        return ask(dsc, CDSC_MSG_ATEND_UNBRACKETED) == CDSC_ANSWER_IGNORE_ALL ? 1 : 0;
    }
    if (dsc_is_keyword(p, len, "(atend)")) {
        if (cannot_defer)
            dsc_unknown(dsc);
        return 0;
    }
    // The text is no deferral, so the caller reads it as a value.
    return GO_ON;
}

// Reads count numbers one after the other; false as soon as one is missing.
bool read_reals(const char* p, unsigned int len, float* out, int count, unsigned int* used) {
    unsigned int i = 0;
    for (int k = 0; k < count; k++) {
        unsigned int n = 0;
        out[k] = dsc_get_real(p + i, len - i, &n);
        // On failure the entries before the missing one are already written and *used is
        // untouched, so callers must discard the whole array.
        if (n == 0)
            return false;
        i += n;
    }
    if (used)
        *used = i;
    return true;
}

bool read_ints(const char* p, unsigned int len, int* out, int count) {
    unsigned int i = 0;
    for (int k = 0; k < count; k++) {
        unsigned int n = 0;
        // The offset includes the blanks after each number, so p + i stands on the next one. "0 0
        // 612 792" is read from offsets 0, 2, 4 and 8.
        out[k] = dsc_get_int(p + i, len - i, &n);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

enum class MediaField { Name, Type, Colour, Weight };

// %%DocumentPaperSizes:, Forms:, Colors:, Weights: the k-th value of a line fills media[k].
int parse_media_list(CDSC* dsc, MediaField field, unsigned int keyword_length) {
    unsigned int n = value_offset(dsc, keyword_length);
    const char* p = dsc->line + n;
    unsigned int len = dsc->line_length - n;
    unsigned int i = 0;
    for (unsigned int k = 0; i < len; k++) {
        char text[CDSC_LINE_LENGTH + 1];
        float weight = 0;
        unsigned int used = 0;
        if (field == MediaField::Weight) {
            char run[TOKEN_LIMIT + 1];
            // The first text that does not start a number ends the list, which also covers the
            // line end.
            if (read_token(p + i, len - i, REAL_CHARS, run, &used) == 0)
                break;
            weight = convert_real(run);
        } else {
            dsc_copy_string(text, sizeof text, p + i, len - i, &used);
            // Both tests are needed: at the line end dsc_copy_string consumes the "\r" or "\n" and
            // reports a nonzero offset with empty text. An empty "()" ends the list as well.
            if (used == 0 || text[0] == '\0')
                break;
        }
        i += used;
        const char* stored = nullptr;
        if (field != MediaField::Weight) {
            // Stored before the record is looked up or added, so an allocation failure leaves the
            // media list as it was.
            stored = dsc_alloc_string(dsc, text, static_cast<unsigned int>(std::strlen(text)));
            if (stored == nullptr)
                return -1;
        }
        // The lists may come in any order, so whichever names the k-th medium first creates it.
        // The entry starts at 595 by 842 with weight 80, and later lists overwrite single fields.
        // As k grows by one, a single addition is enough.
        if (k >= dsc->media_count) {
            CDSCMEDIA medium{};
            medium.width = 595;
            medium.height = 842;
            medium.weight = 80;
            if (dsc_add_media(dsc, &medium) != 0)
                return -1;
        }
        CDSCMEDIA* m = dsc->media[k];
        switch (field) {
        case MediaField::Name:
            m->name = stored;
            // A known name also brings its size; an unknown one keeps the width and height already
            // in the entry.
            if (const CDSCMEDIA* known = dsc_find_known_media(stored)) {
                m->width = known->width;
                m->height = known->height;
            }
            break;
        case MediaField::Type:
            m->type = stored;
            break;
        case MediaField::Colour:
            m->colour = stored;
            break;
        case MediaField::Weight:
            m->weight = weight;
            break;
        }
    }
    return 0;
}

// A text comment; a "%%+" line continues the stored text after one blank.
int parse_text(CDSC* dsc, const char** target, unsigned int keyword_length, bool continued) {
    unsigned int n = value_offset(dsc, keyword_length);
    // A continuation with nothing stored yet is taken as the first line, because there is no text
    // to append to.
    if (!continued || *target == nullptr) {
        const char* s = dsc_add_line(dsc, dsc->line + n, dsc->line_length - n);
        if (s == nullptr)
            return -1;
        *target = s;
        return 0;
    }
    std::string_view more(dsc->line + n, dsc->line_length - n);
    while (!more.empty() && is_blank(more.front()))
        more.remove_prefix(1);
    // The line still carries its end characters, which must not land in the middle of a text that
    // goes on. With none present, substr keeps everything.
    more = more.substr(0, more.find_first_of("\r\n"));
    // What does not fit into one pool block cannot be stored anyway.
    char joined[CDSC_STRING_CHUNK];
    size_t old_length = std::strlen(*target);
    // Reported like a failed allocation; the text stored so far stays in place.
    if (old_length + 1 + more.size() >= sizeof joined)
        return -1;
    std::memcpy(joined, *target, old_length);
    joined[old_length] = ' ';
    // The joined text gets no NUL here, since its length is passed on. "Annual" continued by "%%+
    // Report" makes 6 + 1 + 6 = 13 bytes.
    std::memcpy(joined + old_length + 1, more.data(), more.size());
    const char* s =
        dsc_alloc_string(dsc, joined, static_cast<unsigned int>(old_length + 1 + more.size()));
    if (s == nullptr)
        return -1;
    *target = s;
    return 0;
}

int parse_language_level(CDSC* dsc, unsigned int keyword_length) {
    unsigned int n = value_offset(dsc, keyword_length);
    unsigned int used = 0;
    int level = dsc_get_int(dsc->line + n, dsc->line_length - n, &used);
    // Only levels 1 to 3 are taken. Text without a number converts to 0 and so fails the range
    // test even when blanks made the offset nonzero. A rejected line leaves the earlier level
    // alone.
    if (used != 0 && level >= 1 && level <= 3)
        dsc->language_level = static_cast<unsigned int>(level);
    else
        dsc_unknown(dsc);
    return 0;
}

int parse_document_data(CDSC* dsc, unsigned int keyword_length) {
    unsigned int n = value_offset(dsc, keyword_length);
    // The keyword comparisons below start at the first byte, so the blanks after the colon have to
    // go first.
    n = skip_blanks(dsc->line, dsc->line_length, n);
    const char* p = dsc->line + n;
    unsigned int len = dsc->line_length - n;
    if (dsc_is_keyword(p, len, "Clean7Bit"))
        dsc->document_data = CDSC_DATA_CLEAN7BIT;
    else if (dsc_is_keyword(p, len, "Clean8Bit"))
        dsc->document_data = CDSC_DATA_CLEAN8BIT;
    else if (dsc_is_keyword(p, len, "Binary"))
        dsc->document_data = CDSC_DATA_BINARY;
    else
        dsc_unknown(dsc);
    return 0;
}

// DCS and colour comments never fail the scan: a line they cannot take gets the unknown code.
int dcs_comment(CDSC* dsc, int (*handler)(CDSC*)) {
    if (handler(dsc) != 0)
        dsc->id = CDSC_COMMENT_UNKNOWN;
    return 0;
}

// The comments of the header and the trailer alike.
constexpr DscComment shared_comments[] = {
    {"%%Pages:", CDSC_PAGES, [](CDSC* d, unsigned int n, bool) { return dsc_parse_pages(d, n); }},
    {"%%BoundingBox:", CDSC_BOUNDINGBOX,
     [](CDSC* d, unsigned int n, bool c) {
         // The box and orientation parsers take an offset into the line rather than a keyword
         // length, which lets the same parser serve other targets. dsc_value_at makes that offset
         // from the length and the continuation flag.
         return dsc_parse_bounding_box(d, &d->bbox, dsc_value_at(c, n));
     }},
    {"%%HiResBoundingBox:", CDSC_HIRESBOUNDINGBOX,
     [](CDSC* d, unsigned int n, bool c) {
         return dsc_parse_float_bounding_box(d, &d->hires_bbox, dsc_value_at(c, n));
     }},
    {"%%CropBox:", CDSC_CROPBOX,
     [](CDSC* d, unsigned int n, bool c) {
         return dsc_parse_float_bounding_box(d, &d->crop_box, dsc_value_at(c, n));
     }},
    {"%%Orientation:", CDSC_ORIENTATION,
     [](CDSC* d, unsigned int n, bool c) {
         return dsc_parse_orientation(d, &d->page_orientation, dsc_value_at(c, n));
     }},
    {"%%PageOrder:", CDSC_PAGEORDER,
     [](CDSC* d, unsigned int n, bool) { return dsc_parse_order(d, n); }},
    {"%%DocumentMedia:", CDSC_DOCUMENTMEDIA,
     [](CDSC* d, unsigned int n, bool) { return dsc_parse_document_media(d, n); }},
    {"%%DocumentNeededFonts:", CDSC_DOCUMENTNEEDEDFONTS, nullptr},
    {"%%DocumentSuppliedFonts:", CDSC_DOCUMENTSUPPLIEDFONTS, nullptr},
    {"%%DocumentProcessColors:", CDSC_DOCUMENTPROCESSCOLORS,
     [](CDSC* d, unsigned int, bool) { return dcs_comment(d, dsc_parse_process_colours); }},
    {"%%DocumentCustomColors:", CDSC_DOCUMENTCUSTOMCOLORS,
     [](CDSC* d, unsigned int, bool) { return dcs_comment(d, dsc_parse_custom_colours); }},
};

// The comments only the header takes.
constexpr DscComment header_comments[] = {
    {"%%Creator:", CDSC_CREATOR,
     [](CDSC* d, unsigned int n, bool c) { return parse_text(d, &d->dsc_creator, n, c); }},
    {"%%CreationDate:", CDSC_CREATIONDATE,
     [](CDSC* d, unsigned int n, bool c) { return parse_text(d, &d->dsc_date, n, c); }},
    {"%%Title:", CDSC_TITLE,
     [](CDSC* d, unsigned int n, bool c) { return parse_text(d, &d->dsc_title, n, c); }},
    {"%%For:", CDSC_FOR,
     [](CDSC* d, unsigned int n, bool c) { return parse_text(d, &d->dsc_for, n, c); }},
    {"%%LanguageLevel:", CDSC_LANGUAGELEVEL,
     [](CDSC* d, unsigned int n, bool) { return parse_language_level(d, n); }},
    {"%%DocumentPaperSizes:", CDSC_DOCUMENTPAPERSIZES,
     [](CDSC* d, unsigned int n, bool) { return parse_media_list(d, MediaField::Name, n); }},
    {"%%DocumentPaperForms:", CDSC_DOCUMENTPAPERFORMS,
     [](CDSC* d, unsigned int n, bool) { return parse_media_list(d, MediaField::Type, n); }},
    {"%%DocumentPaperColors:", CDSC_DOCUMENTPAPERCOLORS,
     [](CDSC* d, unsigned int n, bool) { return parse_media_list(d, MediaField::Colour, n); }},
    {"%%DocumentPaperWeights:", CDSC_DOCUMENTPAPERWEIGHTS,
     [](CDSC* d, unsigned int n, bool) { return parse_media_list(d, MediaField::Weight, n); }},
    {"%%DocumentData:", CDSC_DOCUMENTDATA,
     [](CDSC* d, unsigned int n, bool) { return parse_document_data(d, n); }},
    {"%%Requirements:", CDSC_REQUIREMENTS, nullptr},
    {"%%PlateFile:", CDSC_PLATEFILE,
     [](CDSC* d, unsigned int, bool) { return dcs_comment(d, dsc_parse_platefile); }},
    {"%%CyanPlate:", CDSC_PLATEFILE,
     [](CDSC* d, unsigned int, bool) { return dcs_comment(d, dsc_parse_dcs1plate); }},
    {"%%MagentaPlate:", CDSC_PLATEFILE,
     [](CDSC* d, unsigned int, bool) { return dcs_comment(d, dsc_parse_dcs1plate); }},
    {"%%YellowPlate:", CDSC_PLATEFILE,
     [](CDSC* d, unsigned int, bool) { return dcs_comment(d, dsc_parse_dcs1plate); }},
    {"%%BlackPlate:", CDSC_PLATEFILE,
     [](CDSC* d, unsigned int, bool) { return dcs_comment(d, dsc_parse_dcs1plate); }},
    {"%%CMYKCustomColor:", CDSC_CMYKCUSTOMCOLOR,
     [](CDSC* d, unsigned int, bool) { return dcs_comment(d, dsc_parse_cmyk_custom_colour); }},
    {"%%RGBCustomColor:", CDSC_RGBCUSTOMCOLOR,
     [](CDSC* d, unsigned int, bool) { return dcs_comment(d, dsc_parse_rgb_custom_colour); }},
};

// Handles one header comment; kw is the line that names it (last_line on a continuation).
int header_comment(CDSC* dsc, const char* kw, bool continued) {
    // The two sources end differently: last_line is a NUL-terminated copy, while the current line
    // is bounded only by line_length.
    unsigned int kwlen = static_cast<unsigned int>(continued ? std::strlen(kw) : dsc->line_length);
    if (const DscComment* row = dsc_find_comment(header_comments, kw, kwlen))
        return dsc_handle_comment(dsc, *row, continued);
    // An unknown comment is reported but returns 0, so it neither ends the header nor stops the
    // scan.
    dsc->id = CDSC_COMMENT_UNKNOWN;
    dsc_unknown(dsc);
    return 0;
}

// Header end: a section start, a plain comment, a line that is not a comment, or "%%Begin".
bool ends_header(const CDSC* dsc) {
    // Any "%%Begin" line closes the header, "%%BeginComments" included, so dsc_scan_comments has
    // to test for that one before calling here.
    if (dsc_is_section(dsc) || dsc_line_is(dsc, "%%Begin"))
        return true;
    if (dsc->line_length == 0 || dsc->line[0] != '%')
        return true;
    // A lone "%" at the very end of the data has no second byte to judge, and it stays in the
    // header.
    if (dsc->line_length < 2)
        return false;
    // A percent sign followed by a blank or the line end is an ordinary comment. "%!PS" and
    // "%%Title:" have another byte there and stay in the header.
    char c = dsc->line[1];
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

const DscComment* dsc_find_comment(std::span<const DscComment> table, const char* kw,
                                   unsigned int kwlen) {
    // The section's own table is searched before the shared one, so its row would win for a
    // keyword found in both. The result points into a table, which must therefore outlive it.
    for (std::span<const DscComment> rows : {table, std::span<const DscComment>(shared_comments)})
        for (const DscComment& row : rows)
            if (dsc_is_keyword(kw, kwlen, row.keyword))
                return &row;
    return nullptr;
}

int dsc_get_int(const char* line, unsigned int len, unsigned int* offset) {
    char run[TOKEN_LIMIT + 1];
    unsigned int used = 0;
    read_token(line, len, INT_CHARS, run, &used);
    // The offset counts blanks as well as the run. Zero therefore means "no number" only if the
    // text starts on a non-blank byte: " x" gives 1, "x" gives 0. Parsers that rely on the test
    // skip the blanks first.
    if (offset)
        *offset = used;
    // An empty run converts to 0, so the value alone cannot tell a missing number from a real
    // zero.
    return convert_int(run);
}

float dsc_get_real(const char* line, unsigned int len, unsigned int* offset) {
    char run[TOKEN_LIMIT + 1];
    unsigned int used = 0;
    read_token(line, len, REAL_CHARS, run, &used);
    if (offset)
        *offset = used;
    return convert_real(run);
}

namespace {

// A backslash escape at line[i] (the backslash has at least two bytes after it). Appends the
// byte it stands for and returns the bytes consumed; 1 when it is no escape, so that the
// backslash is kept and the byte after it is read as an ordinary one.
unsigned int copy_escape(const char* line, unsigned int i, unsigned int len, char* out) {
    // Reading this byte relies on the caller's check that i + 2 is below len.
    char next = line[i + 1];
    if (next >= '0' && next <= '9') {
        // Up to three octal digits; a leading 8 or 9 gives 0 and is copied after it.
        unsigned int j = i + 1;
        // "\101" gives 1 * 64 + 0 * 8 + 1 = 65, the letter A, and consumes four bytes. Fewer
        // digits are enough when another character or the end of the text follows.
        unsigned int value = 0;
        for (int d = 0; d < 3 && j < len && line[j] >= '0' && line[j] <= '7'; d++)
            value = value * 8 + static_cast<unsigned int>(line[j++] - '0');
        *out = static_cast<char>(value);
        return j - i;
    }
    switch (next) {
    case '(':
    case ')':
    case '\\':
        *out = next;
        return 2;
    case 'b':
        *out = '\b';
        return 2;
    case 'f':
        *out = '\f';
        return 2;
    case 'n':
        *out = '\n';
        return 2;
    case 'r':
        *out = '\r';
        return 2;
    case 't':
        *out = '\t';
        return 2;
    default:
        *out = '\\';
        return 1;
    }
}

} // namespace

char* dsc_copy_string(char* str, unsigned int slen, const char* line, unsigned int len,
                      unsigned int* offset) {
    // Not even the NUL fits, so nothing is written and nothing counts as read.
    if (slen == 0) {
        if (offset)
            *offset = 0;
        return str;
    }
    // At most slen - 1 text bytes, so the copy and its NUL always fit.
    if (len >= slen)
        len = slen - 1;
    unsigned int i = 0;
    unsigned int n = 0;
    while (i < len && is_blank(line[i]))
        i++;
    // An opening parenthesis switches to PostScript string rules: spaces belong to the text and
    // only the matching parenthesis closes it. Without one, the first space ends the text.
    bool quoted = i < len && line[i] == '(';
    int depth = 0;
    if (quoted) {
        depth = 1;
        i++;
    }
    while (i < len) {
        char ch = line[i];
        // The line end closes even a string whose parenthesis is still open. The ending byte is
        // consumed but not copied, so the offset lies just past it.
        if (ch == '\r' || ch == '\n' || (!quoted && ch == ' ')) {
            i++;
            break;
        }
        // Inner parentheses are kept as text. For "(a(b)c) x" the depth goes 1, 2, 1, 0, the
        // result is "a(b)c" and the offset is 7.
        if (quoted && ch == '(') {
            depth++;
        } else if (quoted && ch == ')' && --depth == 0) {
            i++;
            break;
        } else if (ch == '\\' && i + 2 < len) {
            // Each pass writes one byte for at least one byte read, so escapes can only shorten
            // the text and the length limit above still holds. A backslash in the last two bytes
            // is copied as an ordinary character.
            i += copy_escape(line, i, len, &str[n++]);
            continue;
        }
        str[n++] = ch;
        i++;
    }
    str[n] = '\0';
    if (offset)
        *offset = i;
    return str;
}

int dsc_parse_pages(CDSC* dsc, unsigned int keyword_length) {
    // A count of 0 stands for "not given", so a header with "%%Pages: 0" or a deferred count can
    // be filled in later without a duplicate question.
    int rc = duplicate_rules(dsc, dsc->page_pages != 0, false);
    if (rc != GO_ON)
        return rc;
    unsigned int n = value_offset(dsc, keyword_length);
    n = skip_blanks(dsc->line, dsc->line_length, n);
    const char* p = dsc->line + n;
    unsigned int len = dsc->line_length - n;
    rc = deferred_rules(dsc, p, len, true);
    if (rc != GO_ON)
        return rc;
    unsigned int used = 0;
    int pages = dsc_get_int(p, len, &used);
    // The blanks are already skipped, so a zero offset does mean that there is no number. The
    // earlier count is kept in that case.
    if (used == 0)
        return ask(dsc, CDSC_MSG_INCORRECT_USAGE) == CDSC_ANSWER_IGNORE_ALL ? 1 : 0;
    // A negative count turns into 0, the same as no count at all; dsc_fixup then sets it to 1 if
    // exactly one page was found.
    dsc->page_pages = pages < 0 ? 0u : static_cast<unsigned int>(pages);
    unsigned int used2 = 0;
    int order = dsc_get_int(p + used, len - used, &used2);
    // The second number is an older way to give the page order and yields to an order already
    // known. "%%Pages: 12 -1" gives 12 pages in descending order; a number other than -1, 0 or 1
    // changes nothing.
    if (used2 != 0 && dsc->page_order == CDSC_PAGE_ORDER_UNKNOWN) {
        if (order == -1)
            dsc->page_order = CDSC_PAGE_ORDER_DESCEND;
        else if (order == 0)
            dsc->page_order = CDSC_PAGE_ORDER_SPECIAL;
        else if (order == 1)
            dsc->page_order = CDSC_PAGE_ORDER_ASCEND;
    }
    return 0;
}

namespace {

// What both box comments do before their values are read: the duplicate rules, the earlier
// box dropped, and the deferred-value rules. Returns GO_ON with the value text in p and len,
// or the parser's result for the line.
template <typename Box>
int box_value(CDSC* dsc, Box** pbbox, int offset, const char*& p, unsigned int& len) {
    // Must come before the box is dropped: in the header the first box has to survive a duplicate.
    int rc = duplicate_rules(dsc, *pbbox != nullptr, true);
    if (rc != GO_ON)
        return rc;
    // From here on the target is empty until a new box is complete, so a deferred, unreadable or
    // failed line leaves a null pointer and not one to freed memory.
    dsc_memfree(dsc, *pbbox);
    *pbbox = nullptr;
    unsigned int n = skip_blanks(dsc->line, dsc->line_length, clamp_offset(dsc, offset));
    p = dsc->line + n;
    len = dsc->line_length - n;
    return deferred_rules(dsc, p, len, false);
}

} // namespace

int dsc_parse_bounding_box(CDSC* dsc, CDSCBBOX** pbbox, int offset) {
    const char* p = nullptr;
    unsigned int len = 0;
    int rc = box_value(dsc, pbbox, offset, p, len);
    if (rc != GO_ON)
        return rc;
    int v[4];
    // The saved real numbers belong to the document box alone; page boxes come through here too
    // and must not disturb them.
    const bool document_box = pbbox == &dsc->bbox;
    // Integers are tried first. A document box that reads as integers also clears the flag, so
    // that reals from an earlier box cannot supply the fine box in dsc_fixup.
    if (read_ints(p, len, v, 4)) {
        if (document_box)
            dsc->bbox_reals_set = 0;
    } else {
        // Real numbers, as some producers write: taken the way the interpreter's EPS cropping
        // takes them, rounded outward, whatever the caller answers (the message only informs),
        // and kept for the fine box the document may lack.
        rc = ask(dsc, CDSC_MSG_BBOX_NOT_INTEGER);
        if (rc == CDSC_ANSWER_IGNORE_ALL)
            return 1;
        float f[4];
        // Neither integers nor reals: the line ends without a box, and the earlier one is already
        // gone.
        if (!read_reals(p, len, f, 4, nullptr))
            return 0;
        // The lower left corner is rounded down and the upper right up, so the integer box
        // encloses the real one: "10.2 20.7 99.1 200.5" becomes 10 20 100 201.
        v[0] = clamp_to_int(std::floor(static_cast<double>(f[0])));
        v[1] = clamp_to_int(std::floor(static_cast<double>(f[1])));
        v[2] = clamp_to_int(std::ceil(static_cast<double>(f[2])));
        v[3] = clamp_to_int(std::ceil(static_cast<double>(f[3])));
        if (document_box) {
            bool finite = true;
            for (int i = 0; i < 4; i++) {
                // One coordinate of 1e9 or more is enough to withhold the fine box; the clamped
                // integer box is still stored.
                finite = finite && std::isfinite(f[i]) && std::fabs(f[i]) < 1e9f;
                dsc->bbox_reals[i] = f[i];
            }
            dsc->bbox_reals_set = finite ? 1 : 0;
        }
    }
    // Allocated only once all four values are known, so no early return above has a record to
    // release.
    CDSCBBOX* box = new_record<CDSCBBOX>(dsc);
    if (box == nullptr)
        return -1;
    box->llx = v[0];
    box->lly = v[1];
    box->urx = v[2];
    box->ury = v[3];
    *pbbox = box;
    return 0;
}

int dsc_parse_float_bounding_box(CDSC* dsc, CDSCFBBOX** pbbox, int offset) {
    const char* p = nullptr;
    unsigned int len = 0;
    int rc = box_value(dsc, pbbox, offset, p, len);
    if (rc != GO_ON)
        return rc;
    float f[4];
    // Fewer than four numbers leave the target empty, without a message. Integers are accepted
    // here as well, since every integer run is also a real run.
    if (!read_reals(p, len, f, 4, nullptr))
        return 0;
    CDSCFBBOX* box = new_record<CDSCFBBOX>(dsc);
    if (box == nullptr)
        return -1;
    box->fllx = f[0];
    box->flly = f[1];
    box->furx = f[2];
    box->fury = f[3];
    *pbbox = box;
    return 0;
}

int dsc_parse_orientation(CDSC* dsc, unsigned int* porientation, int offset) {
    // The default orientation decides about duplicates, whichever target is filled.
    int rc = duplicate_rules(dsc, dsc->page_orientation != 0, false);
    if (rc != GO_ON)
        return rc;
    unsigned int n = skip_blanks(dsc->line, dsc->line_length, clamp_offset(dsc, offset));
    const char* p = dsc->line + n;
    unsigned int len = dsc->line_length - n;
    // A deferral returns before the target is written, so the trailer can still supply the
    // orientation.
    rc = deferred_rules(dsc, p, len, false);
    if (rc != GO_ON)
        return rc;
    if (dsc_is_keyword(p, len, "Portrait"))
        *porientation = CDSC_ORIENTATION_PORTRAIT;
    else if (dsc_is_keyword(p, len, "Landscape"))
        *porientation = CDSC_ORIENTATION_LANDSCAPE;
    else
        dsc_unknown(dsc);
    return 0;
}

int dsc_parse_order(CDSC* dsc, unsigned int keyword_length) {
    // A nonzero order counts as stored whether it came from an earlier "%%PageOrder:" or from the
    // second number of "%%Pages:". In the header that earlier order stays.
    int rc = duplicate_rules(dsc, dsc->page_order != 0, false);
    if (rc != GO_ON)
        return rc;
    // The value starts one byte past the colon, so "%%PageOrder:Ascend" is not understood.
    unsigned int n =
        skip_blanks(dsc->line, dsc->line_length, value_offset(dsc, keyword_length + 1));
    const char* p = dsc->line + n;
    unsigned int len = dsc->line_length - n;
    rc = deferred_rules(dsc, p, len, false);
    if (rc != GO_ON)
        return rc;
    // A word that is none of the three is reported and leaves the order unchanged.
    if (dsc_is_keyword(p, len, "Ascend"))
        dsc->page_order = CDSC_PAGE_ORDER_ASCEND;
    else if (dsc_is_keyword(p, len, "Descend"))
        dsc->page_order = CDSC_PAGE_ORDER_DESCEND;
    else if (dsc_is_keyword(p, len, "Special"))
        dsc->page_order = CDSC_PAGE_ORDER_SPECIAL;
    else
        dsc_unknown(dsc);
    return 0;
}

int dsc_parse_media(CDSC* dsc, const CDSCMEDIA** page_media) {
    constexpr std::string_view keyword = "%%PageMedia:";
    unsigned int n = value_offset(dsc, static_cast<unsigned int>(keyword.size()));
    char name[CDSC_LINE_LENGTH + 1];
    // Blanks and parentheses around the name are dealt with by the copy, so "(Plain)" and "Plain"
    // look up the same medium.
    dsc_copy_string(name, CDSC_LINE_LENGTH, dsc->line + n, dsc->line_length - n, nullptr);
    // The page refers to a medium the document has declared. With an unknown name the pointer
    // keeps its former value.
    if (const CDSCMEDIA* m = dsc_find_declared_media(dsc, name))
        *page_media = m;
    else
        dsc_unknown(dsc);
    return 0;
}

int dsc_parse_document_media(CDSC* dsc, unsigned int keyword_length) {
    unsigned int n;
    // The line itself is tested, not the keyword that led here, so a call for some other line
    // fails instead of reading at a wrong offset.
    if (dsc_line_is(dsc, "%%DocumentMedia:"))
        n = keyword_length;
    else if (dsc_line_is(dsc, "%%+"))
        n = 3;
    else
        return -1;
    const char* p = dsc->line + n;
    unsigned int len = dsc->line_length - n;
    // A line or continuation without a value is accepted and adds no medium.
    if (dsc_rest_is_blank(p, len))
        return 0;
    char name[256], colour[256], type[256];
    float numbers[3];
    unsigned int i = 0, used = 0;
    // The order is name, width, height, weight, colour, type, as in "Plain 612 792 75 white ()".
    // Each read starts where the one before it stopped, and a missing item leaves complete false.
    dsc_copy_string(name, sizeof name, p, len, &used);
    bool complete = false;
    if (used != 0) {
        i += used;
        if (read_reals(p + i, len - i, numbers, 3, &used)) {
            i += used;
            dsc_copy_string(colour, sizeof colour, p + i, len - i, &used);
            if (used != 0) {
                i += used;
                // Only the offset is tested, not the text, so an empty "()" is a valid colour or
                // type.
                dsc_copy_string(type, sizeof type, p + i, len - i, &used);
                complete = used != 0;
            }
        }
    }
    // The medium is added whole or not at all; a partial line gets the unknown treatment, and
    // scanning goes on.
    if (!complete) {
        dsc_unknown(dsc);
        return 0;
    }
    CDSCMEDIA medium{};
    // The text pointers lead into this function's own buffers, so this record must not be used
    // after the return.
    medium.name = name;
    medium.width = numbers[0];
    medium.height = numbers[1];
    medium.weight = numbers[2];
    medium.colour = colour;
    medium.type = type;
    return dsc_add_media(dsc, &medium) == 0 ? 0 : -1;
}

int dsc_parse_viewing_orientation(CDSC* dsc, CDSCCTM** pctm) {
    // There is no duplicate question here: a later matrix replaces the earlier one, and a line
    // without four numbers leaves none.
    dsc_memfree(dsc, *pctm);
    *pctm = nullptr;
    constexpr std::string_view keyword = "%%ViewingOrientation:";
    unsigned int n = value_offset(dsc, static_cast<unsigned int>(keyword.size()));
    float f[4];
    if (!read_reals(dsc->line + n, dsc->line_length - n, f, 4, nullptr)) {
        dsc_unknown(dsc);
        return 0;
    }
    CDSCCTM* ctm = new_record<CDSCCTM>(dsc);
    if (ctm == nullptr)
        return -1;
    // The numbers fill the matrix row by row: "0 1 -1 0" gives xx 0, xy 1, yx -1 and yy 0.
    ctm->xx = f[0];
    ctm->xy = f[1];
    ctm->yx = f[2];
    ctm->yy = f[3];
    *pctm = ctm;
    return 0;
}

// Line ends count as blank, because line_length covers them. An empty rest is blank too.
bool dsc_rest_is_blank(const char* p, unsigned int len) {
    for (unsigned int i = 0; i < len; i++) {
        char c = p[i];
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            return false;
    }
    return true;
}

void dsc_save_last_line(CDSC* dsc) {
    // Room for the NUL: at most sizeof last_line - 1 bytes of the line are kept.
    unsigned int n = dsc->line_length;
    if (n > sizeof dsc->last_line - 1)
        n = sizeof dsc->last_line - 1;
    std::memcpy(dsc->last_line, dsc->line, n);
    // The terminator is required: header_comment measures the saved line with strlen.
    dsc->last_line[n] = '\0';
}

const char* dsc_comment_keyword(CDSC* dsc, bool* continued) {
    *continued = dsc_line_is(dsc, "%%+");
    // A continuation does not replace the saved line, so several "%%+" lines in a row all refer
    // back to the comment that started them.
    if (*continued)
        return dsc->last_line;
    dsc_save_last_line(dsc);
    return dsc->line;
}

int dsc_scan_comments(CDSC* dsc) {
    dsc->id = CDSC_COMMENT_NONE;
    if (dsc_line_is(dsc, "%%EndComments")) {
        dsc->id = CDSC_ENDCOMMENTS;
        // This line still belongs to the header, so the end lies after it and the line counts as
        // consumed.
        dsc->endcomments = dsc_line_end(dsc);
        dsc->scan_section = CDSC_SECTION_PRE_PREVIEW;
        return CDSC_SCAN_OK;
    }
    // Tested before ends_header, which would take the "%%Begin" prefix for the end of the header.
    if (dsc_line_is(dsc, "%%BeginComments")) {
        dsc->id = CDSC_BEGINCOMMENTS;
    } else if (ends_header(dsc)) {
        // The line belongs to what follows. The header stops at its start, and the rescan result
        // has the same line read again under the new section.
        dsc->endcomments = dsc_line_start(dsc);
        dsc->scan_section = CDSC_SECTION_PRE_PREVIEW;
        return CDSC_SCAN_RESCAN;
    } else {
        bool continued = false;
        const char* kw = dsc_comment_keyword(dsc, &continued);
        // Any nonzero result fails the scan here, not only -1.
        if (header_comment(dsc, kw, continued) != 0)
            return CDSC_SCAN_FAILED;
    }
    // Moved forward with every header line, so the end is right even if the input stops without
    // "%%EndComments".
    dsc->endcomments = dsc_line_end(dsc);
    return CDSC_SCAN_OK;
}
