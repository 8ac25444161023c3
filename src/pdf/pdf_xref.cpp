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

int pdf_scan_read_integer(PDFSCAN* ps, int64_t* value) {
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

int pdf_scan_add_xref(PDFSCAN* ps, int64_t objnum, const PDFXREF& x) {
    // Every object a file describes takes at least a byte of it, so no real file needs more
    // entries than it has bytes; a damaged table must not make the scanner allocate more.
    auto limit = static_cast<size_t>(std::max<int64_t>(ps->file_length, int64_t{1} << 16));
    if (ps->xref.size() >= limit) {
        pdf_scan_msgf(ps, "pdf_scan_read_xref: more than %zu cross-reference entries\n", limit);
        return -1;
    }
    try {
        ps->xref.push_back({static_cast<int32_t>(objnum), x});
    } catch (const std::bad_alloc&) {
        pdf_scan_msgf(ps, "pdf_scan_read_xref: out of memory\n");
        return -2;
    }
    return 0;
}

const PDFXREF* pdf_scan_xref_find(const PDFSCAN* ps, int objnum) {
    if (!ps->xref_sorted)
        return nullptr;
    auto it = std::lower_bound(ps->xref.begin(), ps->xref.end(), objnum,
                               [](const PDFXREF_ENTRY& e, int n) { return e.objnum < n; });
    return it != ps->xref.end() && it->objnum == objnum ? &it->x : nullptr;
}

namespace {

// Reads the count entries of the subsection that starts at object number first.
int read_subsection(PDFSCAN* ps, int64_t first, int64_t count) {
    for (int64_t k = 0; k < count; k++) {
        int64_t offset = 0;
        int64_t generation = 0;
        int rc = pdf_scan_read_integer(ps, &offset);
        if (rc == 0)
            rc = pdf_scan_read_integer(ps, &generation);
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
        if (used) {
            PDFXREF x;
            x.offset = offset;
            x.generation = static_cast<int32_t>(generation);
            x.used = true;
            rc = pdf_scan_add_xref(ps, first + k, x);
            if (rc)
                return rc;
        }
    }
    return 0;
}

// A classic section, after its "xref" keyword, up to its trailer dictionary.
int read_table(PDFSCAN* ps) {
    for (;;) {
        int rc = pdf_scan_next_token(ps);
        if (rc)
            return rc;
        if (is_optoken(ps, "trailer"))
            return 0;
        if (type_check(ps, integertype))
            return -1;
        int64_t first = 0;
        int64_t count = 0;
        if (!pdf_token_to_int64(ps->buf.data() + ps->begin, ps->end - ps->begin, &first))
            first = -1;
        rc = pdf_scan_read_integer(ps, &count);
        if (rc)
            return rc;
        // Each entry needs at least six bytes ("0 0 n "): the count must fit in what is left
        // of the file. The object numbers themselves may start anywhere.
        int64_t left = ps->file_length - (ps->offset + ps->end);
        if (first < 0 || count < 0 || first > INT32_MAX - count || count > left / 6) {
            pdf_scan_msgf(ps, "pdf_scan_read_xref: subsection %ld %ld doesn't fit in the file\n",
                          static_cast<long>(first), static_cast<long>(count));
            return -1;
        }
        ps->xref_len = std::max(ps->xref_len, static_cast<int>(first + count));
        rc = read_subsection(ps, first, count);
        if (rc)
            return rc;
    }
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
    // A cross-reference stream is an object: "number generation obj".
    if (ps->token_type == integertype) {
        rc = pdf_scan_read_xref_stream(ps, offset);
        int64_t unused = 0;
        if (rc == 0)
            rc = pdf_scan_take_trailer(ps, prev, &unused);
        clear_stack(ps);
        if (rc)
            pdf_scan_msgf(ps, "Error reading cross-reference stream\n");
        return rc;
    }
    if (op_check(ps, "xref"))
        return -1;
    rc = read_table(ps);
    if (rc)
        return rc;
    return pdf_scan_read_trailer(ps, prev);
}

int pdf_scan_read_xref_chain(PDFSCAN* ps) {
    // Followed iteratively, each section once: a /Prev chain may loop or run very long.
    std::set<int64_t> visited;
    int64_t offset = ps->xref_offset;
    ps->xref.clear();
    ps->xref_sorted = false;
    int rc = 0;
    for (;;) {
        visited.insert(offset);
        int64_t prev = 0;
        rc = pdf_scan_read_xref(ps, offset, &prev);
        if (rc || prev == 0 || visited.count(prev))
            break;
        offset = prev;
    }
    // Newest entries were read first: a stable sort keeps them ahead of older ones.
    std::stable_sort(
        ps->xref.begin(), ps->xref.end(),
        [](const PDFXREF_ENTRY& a, const PDFXREF_ENTRY& b) { return a.objnum < b.objnum; });
    ps->xref.erase(std::unique(ps->xref.begin(), ps->xref.end(),
                               [](const PDFXREF_ENTRY& a, const PDFXREF_ENTRY& b) {
                                   return a.objnum == b.objnum;
                               }),
                   ps->xref.end());
    ps->xref_sorted = true;
    return rc;
}

int pdf_scan_take_trailer(PDFSCAN* ps, int64_t* prev, int64_t* xrefstm) {
    *prev = 0;
    *xrefstm = 0;
    if (ps->root == 0) {
        ref root = dict_get(ps, "Root");
        if (root.type != objtype) {
            pdf_scan_msgf(ps, "trailer /Root requires indirect reference\n");
            return -1;
        }
        ps->root = root.value.objval;
    }
    ref p = dict_get(ps, "Prev");
    if (p.type == integertype) {
        *prev = p.value.intval;
    } else if (p.type != invalidtype) {
        pdf_scan_msgf(ps, "trailer /Prev requires integer\n");
        return -1;
    }
    ref stm = dict_get(ps, "XRefStm");
    if (stm.type == integertype && stm.value.intval > 0)
        *xrefstm = stm.value.intval;
    return 0;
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
    int64_t xrefstm = 0;
    if (rc == 0)
        rc = pdf_scan_take_trailer(ps, prev, &xrefstm);
    // Each trailer is done with once read; a long chain must not fill the stack.
    clear_stack(ps);
    if (rc) {
        pdf_scan_msgf(ps, "Error reading trailer\n");
        return rc;
    }
    // A hybrid file lists its compressed objects in a stream that readers of classic tables
    // never see; its entries come after this section's and before those of /Prev.
    if (xrefstm > 0) {
        rc = pdf_scan_read_xref_stream(ps, xrefstm);
        clear_stack(ps);
        if (rc)
            pdf_scan_msgf(ps, "Error reading cross-reference stream\n");
    }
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

// Entry of objnum, or null after reporting why there is none.
const PDFXREF* find_entry(PDFSCAN* ps, int objnum) {
    if (objnum == 0) {
        pdf_scan_msgf(ps, "Object 0 is always unused\n");
        return nullptr;
    }
    if (objnum < 0 || objnum >= ps->xref_len) {
        pdf_scan_msgf(ps, "Object reference %d doesn't exist.  There are only %d objects\n", objnum,
                      ps->xref_len);
        return nullptr;
    }
    const PDFXREF* x = pdf_scan_xref_find(ps, objnum);
    if (!x) {
        pdf_scan_msgf(ps, "Object %d is unused\n", objnum);
        return nullptr;
    }
    return x;
}

} // namespace

int pdf_scan_locate_object(PDFSCAN* ps, int objnum) {
    const PDFXREF* x = find_entry(ps, objnum);
    if (!x)
        return -1;
    if (x->stream != 0) {
        pdf_scan_msgf(ps, "Object %d is inside object stream %d\n", objnum, x->stream);
        return -1;
    }
    int64_t number = 0;
    int64_t generation = 0;
    if (pdf_scan_seek(ps, x->offset, PDFSEEK_SET) != 0 || pdf_scan_read_integer(ps, &number) ||
        pdf_scan_read_integer(ps, &generation) || pdf_scan_next_token(ps) || op_check(ps, "obj"))
        return -1;
    if (number != objnum)
        return -2;
    return 0;
}

int pdf_scan_read_object_body(PDFSCAN* ps) {
    int rc = pdf_scan_next_token(ps);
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
            return 0;
        if (ps->token_type == optype)
            process_op(ps);
        else
            push_token(ps);
    }
}

int pdf_scan_read_object(PDFSCAN* ps, int objnum) {
    for (int i = 0; i + 1 < ps->objs_count; i += 2) {
        if (ps->objs[static_cast<size_t>(i)].value.intval == objnum) {
            push_stack(ps, ps->objs[static_cast<size_t>(i) + 1]);
            return 0;
        }
    }
    const PDFXREF* x =
        objnum > 0 && objnum < ps->xref_len ? pdf_scan_xref_find(ps, objnum) : nullptr;
    int rc = 0;
    if (x && x->stream != 0) {
        PDFXREF copy = *x;
        rc = pdf_scan_read_compressed(ps, objnum, copy);
    } else {
        rc = pdf_scan_locate_object(ps, objnum);
        if (rc) {
            pdf_scan_msgf(ps, "Didn't find object %d\n", objnum);
            return -1;
        }
        rc = pdf_scan_read_object_body(ps);
    }
    if (rc)
        return rc;
    obj_add(ps, objnum, top_stack(ps));
    return 0;
}
