// PDF structure, lower half: setting the scanner up, finding and reading the cross-reference
// sections and trailers, and reading objects by number through a small cache.
#include <algorithm>
#include <cstring>
#include <new>
#include <set>

#include "pdf/pdf_scan_internal.h"

int pdf_scan_init(PDFSCAN* ps, const char* filename) {
    if (strlen(filename) >= sizeof ps->filename) {
        pdf_scan_msgf(ps, "Couldn't open PDF file\n");
        return -1;
    }
    ps->file.reset(fopen(filename, "rb"));
    if (!ps->file) {
        pdf_scan_msgf(ps, "Couldn't open PDF file\n");
        return -1;
    }
    memcpy(ps->filename, filename, strlen(filename) + 1);
    if (fseeko(ps->file.get(), 0, SEEK_END) == 0)
        ps->file_length = std::max<int64_t>(ftello(ps->file.get()), 0);
    fseeko(ps->file.get(), 0, SEEK_SET);
    try {
        ps->buf.assign(PDF_BUFLEN_INIT, '\0');
        ps->ostack.assign(PDF_OSTACK_STEP, invalidref);
        ps->ostack_prev_mark.assign(PDF_OSTACK_STEP, 0);
        ps->objs.assign(PDF_OBJS_STEP, invalidref);
    } catch (const std::bad_alloc&) {
        pdf_scan_msgf(ps, "Error initialising PDF scanner\n");
        *ps = PDFSCAN{};
        return -2;
    }
    ps->buflen = PDF_BUFLEN_INIT;
    ps->ostack_len = PDF_OSTACK_STEP;
    ps->ostack_maxlen = PDF_OSTACK_MAX;
    clear_stack(ps);
    ps->objs_len = PDF_OBJS_STEP;
    ps->objs_maxlen = PDF_OBJS_MAX;
    ps->objs_count = 0;
    ps->pagenum = -1;
    pdf_scan_start_reading(ps);
    return 0;
}

void pdf_scan_cleanup(PDFSCAN* ps) {
    ps->file.reset();
    ps->len = 0;
    ps->begin = 0;
    ps->end = 0;
    ps->instream = false;
    clear_stack(ps);
    ps->objs_count = 0;
    ps->objs_full_reported = false;
    pdf_scan_release_memory(ps);
}

namespace {

bool is_eol(char c) {
    return c == '\r' || c == '\n';
}

// Start of the line that ends just before position pos of the tail buffer (at pos the
// previous line's end of line begins), or -1 when the line's start is not in the buffer.
int line_before(const char* b, int pos, bool buffer_is_file) {
    int j = pos - 1;
    while (j > 0 && is_eol(b[j]))
        j--;
    while (j > 0 && !is_eol(b[j]))
        j--;
    if (j > 0 || is_eol(b[0]))
        return j + 1;
    // A line starting at the buffer's first byte is whole only when that is the file's start.
    return buffer_is_file ? 0 : -1;
}

} // namespace

int pdf_scan_find_xref_offset(PDFSCAN* ps) {
    if (pdf_scan_seek(ps, 0, PDFSEEK_END) != 0)
        return -1;
    int64_t length = ps->offset;
    int n = static_cast<int>(std::min<int64_t>(length, 4096));
    char tail[4096];
    size_t got = 0;
    if (fseeko(ps->file.get(), length - n, SEEK_SET) == 0)
        got = fread(tail, 1, static_cast<size_t>(n), ps->file.get());
    pdf_scan_seek(ps, 0, PDFSEEK_SET);
    if (got == 0) {
        pdf_scan_msgf(ps, "Failed to find %%%%EOF\n");
        return -1;
    }
    n = static_cast<int>(got);
    int i = n - 5;
    while (i > 0 && memcmp(tail + i, "%%EOF", 5) != 0)
        i--;
    if (i <= 0) {
        pdf_scan_msgf(ps, "Failed to find %%%%EOF\n");
        return -1;
    }
    bool whole = n == length;
    int number = line_before(tail, i, whole);
    ps->xref_offset = 0;
    if (number >= 0) {
        int j = number;
        while (j < i && (tail[j] == ' ' || tail[j] == '\t'))
            j++;
        int64_t v = 0;
        for (; j < i && tail[j] >= '0' && tail[j] <= '9' && v <= length; j++)
            v = v * 10 + (tail[j] - '0');
        // An offset at or past the end of the file is as good as none.
        ps->xref_offset = v < length ? v : 0;
    }
    if (ps->xref_offset <= 0) {
        pdf_scan_msgf(ps, "Failed to find cross reference table\n");
        return -1;
    }
    int keyword = line_before(tail, number, whole);
    if (keyword < 0 || i - keyword < 9 || memcmp(tail + keyword, "startxref", 9) != 0) {
        pdf_scan_msgf(ps, "Failed to find startxref\n");
        return -1;
    }
    return 0;
}

namespace {

// Reads the next token, which must be an integer, into value.
int read_integer(PDFSCAN* ps, int64_t* value) {
    int rc = pdf_scan_next_token(ps);
    if (rc)
        return rc;
    if (type_check(ps, integertype))
        return -1;
    if (!pdf_token_to_int64(ps->buf.data() + ps->begin, ps->end - ps->begin, value)) {
        pdf_scan_msgf(ps, "Number too large at offset %ld\n",
                      static_cast<long>(ps->offset + ps->begin));
        return -1;
    }
    return 0;
}

// Reads the count entries of the subsection that starts at object number first.
int read_subsection(PDFSCAN* ps, int64_t first, int64_t count) {
    for (int64_t k = 0; k < count; k++) {
        int64_t offset = 0;
        int64_t generation = 0;
        int rc = read_integer(ps, &offset);
        if (rc == 0)
            rc = read_integer(ps, &generation);
        if (rc == 0)
            rc = pdf_scan_next_token(ps);
        if (rc)
            return rc;
        bool used = is_optoken(ps, "n");
        if (!used && !is_optoken(ps, "f")) {
            op_check(ps, "n");
            return -1;
        }
        if (offset < 0 || offset > UINT32_MAX || generation < INT32_MIN || generation > INT32_MAX) {
            pdf_scan_msgf(ps, "pdf_scan_read_xref: bad entry for object %ld\n",
                          static_cast<long>(first + k));
            return -1;
        }
        PDFXREF& x = ps->xref[static_cast<size_t>(first + k)];
        if (!x.used) {
            x.offset = static_cast<uint32_t>(offset);
            x.generation = static_cast<int32_t>(generation);
            x.used = used;
        }
    }
    return 0;
}

} // namespace

int pdf_scan_read_xref(PDFSCAN* ps, int64_t offset, int64_t* prev) {
    *prev = 0;
    if (pdf_scan_seek(ps, offset, PDFSEEK_SET) != 0) {
        pdf_scan_msgf(ps, "Failed to find cross reference table\n");
        return -1;
    }
    int rc = pdf_scan_next_token(ps);
    if (rc)
        return rc;
    if (op_check(ps, "xref"))
        return -1;
    for (;;) {
        rc = pdf_scan_next_token(ps);
        if (rc)
            return rc;
        if (is_optoken(ps, "trailer"))
            break;
        if (type_check(ps, integertype))
            return -1;
        int64_t first = 0;
        int64_t count = 0;
        if (!pdf_token_to_int64(ps->buf.data() + ps->begin, ps->end - ps->begin, &first))
            first = -1;
        rc = read_integer(ps, &count);
        if (rc)
            return rc;
        // The table is sized by these numbers: they must describe entries the file can hold.
        if (first < 0 || count < 0 || first > INT32_MAX - count ||
            (first + count) * 6 > ps->file_length) {
            pdf_scan_msgf(ps, "pdf_scan_read_xref: subsection %ld %ld doesn't fit in the file\n",
                          static_cast<long>(first), static_cast<long>(count));
            return -1;
        }
        if (ps->xref_len < first + count) {
            try {
                ps->xref.resize(static_cast<size_t>(first + count));
            } catch (const std::bad_alloc&) {
                pdf_scan_msgf(ps, "pdf_scan_read_xref: out of memory\n");
                return -2;
            }
            ps->xref_len = static_cast<int>(first + count);
        }
        rc = read_subsection(ps, first, count);
        if (rc)
            return rc;
    }
    return pdf_scan_read_trailer(ps, prev);
}

int pdf_scan_read_xref_chain(PDFSCAN* ps) {
    // Followed iteratively, each section once: a /Prev chain may loop or run very long.
    std::set<int64_t> visited;
    int64_t offset = ps->xref_offset;
    for (;;) {
        visited.insert(offset);
        int64_t prev = 0;
        int rc = pdf_scan_read_xref(ps, offset, &prev);
        if (rc)
            return rc;
        if (prev == 0 || visited.count(prev))
            return 0;
        offset = prev;
    }
}

int pdf_scan_read_trailer(PDFSCAN* ps, int64_t* prev) {
    *prev = 0;
    int rc = pdf_scan_next_token(ps);
    if (rc == 0 && ps->token_type != marktype)
        rc = -1;
    if (rc == 0)
        push_token(ps);
    while (rc == 0) {
        rc = pdf_scan_next_token(ps);
        if (rc)
            break;
        if (is_optoken(ps, "startxref"))
            break;
        if (ps->token_type == optype)
            process_op(ps);
        else
            push_token(ps);
    }
    if (rc == 0 && ps->root == 0) {
        ref root = dict_get(ps, "Root");
        if (root.type == objtype) {
            ps->root = root.value.objval;
        } else {
            pdf_scan_msgf(ps, "trailer /Root requires indirect reference\n");
            rc = -1;
        }
    }
    if (rc == 0) {
        ref p = dict_get(ps, "Prev");
        if (p.type == integertype) {
            *prev = p.value.intval;
        } else if (p.type != invalidtype) {
            pdf_scan_msgf(ps, "trailer /Prev requires integer\n");
            rc = -1;
        }
    }
    // Each trailer is done with once read; a long chain must not fill the stack.
    clear_stack(ps);
    if (rc)
        pdf_scan_msgf(ps, "Error reading trailer\n");
    return rc;
}

namespace {

void obj_add(PDFSCAN* ps, int objnum, const ref& obj) {
    if (ps->objs_count + 2 > ps->objs_len) {
        int newlen = ps->objs_len + PDF_OBJS_STEP;
        if (newlen > ps->objs_maxlen) {
            if (!ps->objs_full_reported)
                pdf_scan_msgf(ps, "obj_add: too many objects to cache\n");
            ps->objs_full_reported = true;
            return;
        }
        try {
            ps->objs.resize(static_cast<size_t>(newlen));
        } catch (const std::bad_alloc&) {
            pdf_scan_msgf(ps, "obj_add: Out of memory\n");
            return;
        }
        ps->objs_len = newlen;
    }
    ps->objs[static_cast<size_t>(ps->objs_count++)] = make_int(objnum);
    ps->objs[static_cast<size_t>(ps->objs_count++)] = obj;
}

// Positions the tokenizer after "objnum gen obj". Reports why when it cannot.
int locate_object(PDFSCAN* ps, int objnum) {
    if (objnum == 0) {
        pdf_scan_msgf(ps, "Object 0 is always unused\n");
        return -1;
    }
    if (objnum < 0 || objnum >= ps->xref_len) {
        pdf_scan_msgf(ps, "Object reference %d doesn't exist.  There are only %d objects\n", objnum,
                      ps->xref_len);
        return -1;
    }
    const PDFXREF& x = ps->xref[static_cast<size_t>(objnum)];
    if (!x.used) {
        pdf_scan_msgf(ps, "Object %d is unused\n", objnum);
        return -1;
    }
    int64_t number = 0;
    int64_t generation = 0;
    if (pdf_scan_seek(ps, x.offset, PDFSEEK_SET) != 0 || read_integer(ps, &number) ||
        read_integer(ps, &generation) || pdf_scan_next_token(ps) || op_check(ps, "obj"))
        return -1;
    if (number != objnum)
        return -2;
    return 0;
}

} // namespace

int pdf_scan_read_object(PDFSCAN* ps, int objnum) {
    for (int i = 0; i + 1 < ps->objs_count; i += 2) {
        if (ps->objs[static_cast<size_t>(i)].value.intval == objnum) {
            push_stack(ps, ps->objs[static_cast<size_t>(i) + 1]);
            return 0;
        }
    }
    int rc = locate_object(ps, objnum);
    if (rc) {
        pdf_scan_msgf(ps, "Didn't find object %d\n", objnum);
        return -1;
    }
    rc = pdf_scan_next_token(ps);
    if (rc)
        return rc;
    if (type_check(ps, marktype))
        return -1;
    push_token(ps);
    for (;;) {
        rc = pdf_scan_next_token(ps);
        if (rc)
            return rc;
        if (is_optoken(ps, "endobj"))
            break;
        if (ps->token_type == optype)
            process_op(ps);
        else
            push_token(ps);
    }
    obj_add(ps, objnum, top_stack(ps));
    return 0;
}
