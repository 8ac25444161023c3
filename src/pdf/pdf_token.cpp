// PDF tokenizer: splits the file into PDF tokens through a growing read buffer, skips stream
// data unread, and owns the scanner's messages and memory.
#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstring>
#include <new>

#include "pdf/pdf_scan_internal.h"

const char* const rtype_names[14] = {
    "invalidtype", "marktype",  "nulltype", "booltype", "integertype", "realtype", "nametype",
    "stringtype",  "arraytype", "dicttype", "optype",   "streamtype",  "objtype",  "commenttype",
};

namespace {

bool is_white(char c) {
    return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32;
}

bool is_delim(char c) {
    return c == '%' || c == '(' || c == ')' || c == '/' || c == '<' || c == '>' || c == '[' ||
           c == ']' || c == '{' || c == '}';
}

// Index of the first white-space or delimiter byte at or after i, or buflen.
int regular_end(const char* buf, int buflen, int i) {
    while (i < buflen && !is_white(buf[i]) && !is_delim(buf[i]))
        i++;
    return i;
}

rtype classify_regular(const char* t, int n) {
    if ((n == 4 && memcmp(t, "true", 4) == 0) || (n == 5 && memcmp(t, "false", 5) == 0))
        return booltype;
    bool dot = false;
    for (int i = 0; i < n; i++) {
        char c = t[i];
        if (c == '.')
            dot = true;
        else if (!(c >= '0' && c <= '9') && c != '+' && c != '-')
            return optype;
    }
    return dot ? realtype : integertype;
}

// End (exclusive) of the string starting with "(" at i, or -1 when the buffer ends first.
int string_end(const char* buf, int buflen, int i) {
    int depth = 0;
    for (int j = i + 1; j < buflen; j++) {
        if (buf[j] == '\\')
            j++;
        else if (buf[j] == '(')
            depth++;
        else if (buf[j] == ')') {
            if (depth == 0)
                return j + 1;
            depth--;
        }
    }
    return -1;
}

} // namespace

int pdf_scan_token(const char* buf, int buflen, rtype* ttype, int* tbegin, int* tend) {
    int i = 0;
    while (i < buflen && is_white(buf[i]))
        i++;
    if (i >= buflen)
        return 1;
    int e = -1;
    rtype t = invalidtype;
    switch (buf[i]) {
    case '%':
        e = i + 1;
        while (e < buflen && buf[e] != '\n' && buf[e] != '\r')
            e++;
        if (e >= buflen)
            return 1;
        t = commenttype;
        break;
    case '(':
        e = string_end(buf, buflen, i);
        if (e < 0)
            return 1;
        t = stringtype;
        break;
    case '<':
        if (i + 1 >= buflen)
            return 1;
        if (buf[i + 1] == '<') {
            e = i + 2;
            t = marktype;
        } else {
            const void* gt = memchr(buf + i + 1, '>', static_cast<size_t>(buflen - i - 1));
            if (!gt)
                return 1;
            e = static_cast<int>(static_cast<const char*>(gt) - buf) + 1;
            t = stringtype;
        }
        break;
    case '[':
        e = i + 1;
        t = marktype;
        break;
    case '/':
        e = regular_end(buf, buflen, i + 1);
        if (e >= buflen)
            return 1;
        t = nametype;
        break;
    case '>':
        if (i + 1 >= buflen)
            return 1;
        *tbegin = i;
        if (buf[i + 1] != '>') {
            *tend = i + 1;
            return -1;
        }
        e = i + 2;
        t = optype;
        break;
    case ')':
    case ']':
    case '{':
    case '}':
        e = i + 1;
        t = optype;
        break;
    default:
        e = regular_end(buf, buflen, i);
        if (e >= buflen)
            return 1;
        t = classify_regular(buf + i, e - i);
        break;
    }
    *ttype = t;
    *tbegin = i;
    *tend = e;
    return 0;
}

namespace {

// Keeps the unread bytes from end, moved to the front, and doubles the buffer when they fill
// it. The buffer never grows past the file length: a token that long cannot be completed.
int pdf_scan_make_room(PDFSCAN* ps) {
    if (!ps->instream)
        while (ps->end < ps->len && is_white(ps->buf[static_cast<size_t>(ps->end)]))
            ps->end++;
    int keep = ps->len - ps->end;
    if (keep > 0)
        memmove(ps->buf.data(), ps->buf.data() + ps->end, static_cast<size_t>(keep));
    ps->offset += ps->end;
    ps->len = keep;
    ps->begin = 0;
    ps->end = 0;
    if (ps->len < ps->buflen)
        return 0;
    int64_t cap = std::min<int64_t>(ps->mem ? ps->mem_len : ps->file_length, INT_MAX);
    if (ps->buflen >= cap) {
        pdf_scan_msgf(ps, "EOF in pdf_scan_next_token\n");
        return -1;
    }
    int newlen = static_cast<int>(std::min<int64_t>(int64_t{ps->buflen} * 2, cap));
    try {
        ps->buf.resize(static_cast<size_t>(newlen));
    } catch (const std::bad_alloc&) {
        pdf_scan_msgf(ps, "Out of memory in pdf_scan_next_token\n");
        pdf_scan_msgf(ps, "Tried to realloc %d to %d\n", ps->buflen, newlen);
        return -2;
    }
    ps->buflen = newlen;
    return 0;
}

// Moves end to the "endstream" keyword that closes the current stream. Returns false when
// more data is needed to decide.
bool pdf_scan_skip_stream(PDFSCAN* ps) {
    const char* b = ps->buf.data();
    int e = ps->end;
    for (;;) {
        while (e < ps->len && b[e] != 'e')
            e++;
        ps->end = e;
        if (ps->len - e < 10)
            return false;
        if (memcmp(b + e, "endstream", 9) == 0) {
            ps->instream = false;
            return true;
        }
        e++;
    }
}

} // namespace

int pdf_scan_next_token(PDFSCAN* ps) {
    bool incomplete = false;
    for (;;) {
        if (incomplete) {
            int rc = pdf_scan_make_room(ps);
            if (rc)
                return rc;
        }
        if (incomplete || ps->len == 0) {
            if (ps->read_total >= ps->read_limit) {
                pdf_scan_msgf(ps, "Read limit reached in pdf_scan_next_token\n");
                return -1;
            }
            size_t n = 0;
            size_t room = static_cast<size_t>(ps->buflen - ps->len);
            if (ps->mem) {
                n = static_cast<size_t>(
                    std::min<int64_t>(ps->mem_len - ps->mem_pos, static_cast<int64_t>(room)));
                memcpy(ps->buf.data() + ps->len, ps->mem + ps->mem_pos, n);
                ps->mem_pos += static_cast<int64_t>(n);
            } else if (ps->file) {
                n = fread(ps->buf.data() + ps->len, 1, room, ps->file.get());
            }
            ps->read_total += static_cast<int64_t>(n);
            if (n == 0) {
                pdf_scan_msgf(ps, "EOF in pdf_scan_next_token\n");
                return -1;
            }
            ps->len += static_cast<int>(n);
        }
        if (ps->instream && !pdf_scan_skip_stream(ps)) {
            incomplete = true;
            continue;
        }
        rtype t = invalidtype;
        int tb = 0;
        int te = 0;
        int rc = pdf_scan_token(ps->buf.data() + ps->end, ps->len - ps->end, &t, &tb, &te);
        if (rc == 1) {
            incomplete = true;
            continue;
        }
        // A lone ">" becomes a one-byte operator, which the object reader reports and skips.
        if (rc < 0)
            t = optype;
        ps->begin = ps->end + tb;
        ps->end += te;
        ps->token_type = t;
        if (t == optype && te - tb == 6 && memcmp(ps->buf.data() + ps->begin, "stream", 6) == 0)
            ps->instream = true;
        return 0;
    }
}

namespace {

// Target of a seek in the bytes of an object stream member, or -1.
int64_t seek_memory(const PDFSCAN* ps, int64_t offset, PDFSEEK whence) {
    int64_t target = -1;
    if (whence == PDFSEEK_END)
        target = ps->mem_len;
    else if (whence == PDFSEEK_CUR)
        target = ps->offset + ps->end + offset;
    else if (whence == PDFSEEK_SET)
        target = offset;
    return target >= 0 && target <= ps->mem_len ? target : -1;
}

// Target of a seek in the file, or -1.
int64_t seek_file(PDFSCAN* ps, int64_t offset, PDFSEEK whence) {
    FILE* f = ps->file.get();
    int64_t target = -1;
    if (whence == PDFSEEK_END) {
        if (fseeko(f, 0, SEEK_END) == 0)
            target = ftello(f);
    } else if (whence == PDFSEEK_CUR || whence == PDFSEEK_SET) {
        target = whence == PDFSEEK_CUR ? ps->offset + ps->end + offset : offset;
        if (target >= 0 && fseeko(f, target, SEEK_SET) != 0)
            target = -1;
    }
    return target;
}

} // namespace

int pdf_scan_seek(PDFSCAN* ps, int64_t offset, PDFSEEK whence) {
    if (whence != PDFSEEK_END && whence != PDFSEEK_CUR && whence != PDFSEEK_SET)
        return -1;
    if (!ps->file && !ps->mem)
        return -1;
    int64_t target = ps->mem ? seek_memory(ps, offset, whence) : seek_file(ps, offset, whence);
    if (ps->mem && target >= 0)
        ps->mem_pos = target;
    ps->len = 0;
    ps->begin = 0;
    ps->end = 0;
    ps->offset = std::max<int64_t>(target, 0);
    // One long token must not make every later read fetch that much: start small again.
    ps->buflen = PDF_BUFLEN_INIT;
    // Whatever was being read before, the new position is tokenized from scratch.
    ps->instream = false;
    return target < 0 ? -1 : 0;
}

void pdf_scan_start_reading(PDFSCAN* ps) {
    // Every operation reads each part of the file about once; this leaves ample room.
    ps->read_total = 0;
    ps->read_limit = 8 * ps->file_length + (int64_t{1} << 20);
    // Streams compress well, but not without bound: real files decode to a few times their
    // length in one operation.
    ps->decode_total = 0;
    ps->decode_limit = 32 * ps->file_length + PDF_STREAM_MAX;
}

void* pdf_scan_alloc(PDFSCAN* ps, const void* ptr, int len) {
    if (len < 0)
        return nullptr;
    try {
        auto node = std::make_unique<PDFMEM>();
        node->ptr = std::make_unique_for_overwrite<char[]>(static_cast<size_t>(len) + 1);
        node->len = len;
        if (len > 0)
            memcpy(node->ptr.get(), ptr, static_cast<size_t>(len));
        void* copy = node->ptr.get();
        PDFMEM* tail = node.get();
        if (ps->memory_tail)
            ps->memory_tail->next = std::move(node);
        else
            ps->memory_head = std::move(node);
        ps->memory_tail = tail;
        return copy;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void pdf_scan_release_memory(PDFSCAN* ps) {
    ps->memory_head.reset();
    ps->memory_tail = nullptr;
}

int pdf_scan_write(PDFSCAN* ps, const char* str, int len) {
    if (ps->print_fn)
        return ps->print_fn(ps->handle, str, len);
    fwrite(str, 1, static_cast<size_t>(len), stdout);
    return len;
}

int pdf_scan_msgf(PDFSCAN* ps, const char* fmt, ...) {
    char text[2048];
    va_list args;
    va_start(args, fmt);
    int n = vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    if (n < 0)
        return n;
    return pdf_scan_write(ps, text, std::min(n, static_cast<int>(sizeof text) - 1));
}
