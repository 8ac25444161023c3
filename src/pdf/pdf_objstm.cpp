// Cross-reference streams and object streams: the binary entries of a /Type /XRef stream
// (/W, /Index) and the objects stored inside /Type /ObjStm streams (/N, /First, /Extends),
// decoded once and kept in a small cache.
#include <algorithm>
#include <cstring>
#include <new>
#include <set>

#include "pdf/pdf_scan_internal.h"

namespace {

// Integer value of key name of dict if it is one within [low, high].
bool int_entry(const ref& dict, const char* name, int64_t low, int64_t high, int64_t* value) {
    ref r = dict_lookup(dict, name);
    if (r.type != integertype || r.value.intval < low || r.value.intval > high)
        return false;
    *value = r.value.intval;
    return true;
}

uint64_t field(const unsigned char* p, int width) {
    uint64_t v = 0;
    for (int i = 0; i < width; i++)
        v = (v << 8) | p[i];
    return v;
}

// Turns one binary entry into a used entry of x; false for a free or unknown one.
bool decode_entry(const unsigned char* p, const int w[3], int64_t objnum, PDFSCAN* ps, PDFXREF* x,
                  bool* bad) {
    uint64_t type = w[0] == 0 ? 1 : field(p, w[0]);
    uint64_t f2 = field(p + w[0], w[1]);
    uint64_t f3 = field(p + w[0] + w[1], w[2]);
    *bad = false;
    if (type == 1) {
        if (f2 > static_cast<uint64_t>(INT64_MAX) || f3 > INT32_MAX)
            *bad = true;
        x->offset = static_cast<int64_t>(f2);
        x->generation = static_cast<int32_t>(f3);
    } else if (type == 2) {
        if (f2 == 0 || f2 > INT32_MAX || f3 > INT32_MAX || static_cast<int64_t>(f2) == objnum)
            *bad = true;
        x->stream = static_cast<int32_t>(f2);
        x->index = static_cast<int32_t>(f3);
    } else {
        return false; // free, or a type later versions may define: no object here
    }
    if (*bad) {
        pdf_scan_msgf(ps, "pdf_scan_read_xref: bad entry for object %ld\n",
                      static_cast<long>(objnum));
        return false;
    }
    x->used = true;
    return true;
}

int read_entries(PDFSCAN* ps, int objnum, const ref& dict, const std::vector<char>& data) {
    ref wref = dict_lookup(dict, "W");
    int w[3] = {0, 0, 0};
    bool ok = wref.type == arraytype && wref.rsize == 3;
    for (int i = 0; ok && i < 3; i++) {
        const ref& e = wref.value.arrayval[i];
        ok = e.type == integertype && e.value.intval >= 0 && e.value.intval <= 8;
        if (ok)
            w[i] = e.value.intval;
    }
    int64_t size = 0;
    if (!ok || w[0] + w[1] + w[2] == 0 || !int_entry(dict, "Size", 0, INT32_MAX, &size)) {
        pdf_scan_msgf(ps, "Cross-reference stream %d has bad /W or /Size\n", objnum);
        return -1;
    }
    ref index = dict_lookup(dict, "Index");
    std::vector<int64_t> ranges{0, size};
    if (index.type != invalidtype) {
        ranges.clear();
        ok = index.type == arraytype && index.rsize % 2 == 0;
        for (int i = 0; ok && i < index.rsize; i++) {
            const ref& e = index.value.arrayval[i];
            ok = e.type == integertype;
            if (ok)
                ranges.push_back(e.value.intval);
        }
        if (!ok) {
            pdf_scan_msgf(ps, "Cross-reference stream %d has bad /Index\n", objnum);
            return -1;
        }
    }
    int64_t width = w[0] + w[1] + w[2];
    auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    auto left = static_cast<int64_t>(data.size());
    for (size_t r = 0; r < ranges.size(); r += 2) {
        int64_t first = ranges[r];
        int64_t count = ranges[r + 1];
        // The entries must be in the data; their object numbers may start anywhere.
        if (first < 0 || count < 0 || first > INT32_MAX - count || count > left / width) {
            pdf_scan_msgf(ps,
                          "pdf_scan_read_xref: subsection %ld %ld doesn't fit in the "
                          "cross-reference stream\n",
                          static_cast<long>(first), static_cast<long>(count));
            return -1;
        }
        ps->xref_len = std::max(ps->xref_len, static_cast<int>(first + count));
        for (int64_t k = 0; k < count; k++, bytes += width) {
            PDFXREF x;
            bool bad = false;
            if (decode_entry(bytes, w, first + k, ps, &x, &bad)) {
                int rc = pdf_scan_add_xref(ps, first + k, x);
                if (rc)
                    return rc;
            } else if (bad) {
                return -1;
            }
        }
        left -= count * width;
    }
    return 0;
}

// Parses the "number offset" pairs before /First.
int read_members(PDFSCAN* ps, PDFOBJSTM* o, int64_t n) {
    const char* p = o->data.data();
    auto end = static_cast<size_t>(o->first);
    size_t i = 0;
    auto number = [&](int64_t* v) {
        while (i < end && (p[i] == ' ' || p[i] == '\t' || p[i] == '\r' || p[i] == '\n' ||
                           p[i] == '\f' || p[i] == '\0'))
            i++;
        size_t start = i;
        *v = 0;
        while (i < end && p[i] >= '0' && p[i] <= '9' && *v <= INT32_MAX)
            *v = *v * 10 + (p[i++] - '0');
        return i > start && *v <= INT32_MAX;
    };
    try {
        o->members.reserve(static_cast<size_t>(n));
    } catch (const std::bad_alloc&) {
        pdf_scan_msgf(ps, "Out of memory reading object stream %d\n", o->objnum);
        return -2;
    }
    auto body = static_cast<int64_t>(o->data.size()) - o->first;
    for (int64_t k = 0; k < n; k++) {
        int64_t num = 0;
        int64_t off = 0;
        if (!number(&num) || !number(&off) || num == 0 || off >= body) {
            pdf_scan_msgf(ps, "Object stream %d has a bad header\n", o->objnum);
            return -1;
        }
        o->members.emplace_back(static_cast<int32_t>(num), off);
    }
    return 0;
}

// Object stream objnum, decoded and kept; null (reported) when it cannot be read.
const PDFOBJSTM* objstm_get(PDFSCAN* ps, int objnum) {
    for (size_t i = 0; i < ps->objstms.size(); i++) {
        if (ps->objstms[i]->objnum == objnum) {
            std::rotate(ps->objstms.begin(), ps->objstms.begin() + static_cast<long>(i),
                        ps->objstms.begin() + static_cast<long>(i) + 1);
            return ps->objstms.front().get();
        }
    }
    std::unique_ptr<PDFOBJSTM> o;
    try {
        o = std::make_unique<PDFOBJSTM>();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    o->objnum = objnum;
    int base = ps->ostack_idx;
    int rc = pdf_scan_locate_object(ps, objnum);
    if (rc == 0)
        rc = pdf_scan_read_stream(ps, objnum, &o->data);
    ref dict = rc == 0 ? top_stack(ps) : invalidref;
    int64_t n = 0;
    if (rc == 0 && !nameref_equals(dict_lookup(dict, "Type"), "ObjStm")) {
        pdf_scan_msgf(ps, "Object %d is not an object stream\n", objnum);
        rc = -1;
    }
    // Each pair of the header takes at least four bytes ("1 0 ").
    if (rc == 0 && (!int_entry(dict, "First", 0, static_cast<int64_t>(o->data.size()), &o->first) ||
                    !int_entry(dict, "N", 0, (o->first + 1) / 4, &n))) {
        pdf_scan_msgf(ps, "Object stream %d has bad /N or /First\n", objnum);
        rc = -1;
    }
    if (rc == 0) {
        ref extends = dict_lookup(dict, "Extends");
        if (extends.type == objtype)
            o->extends = extends.value.objval;
        rc = read_members(ps, o.get(), n);
    }
    while (ps->ostack_idx > base)
        pop_stack(ps);
    if (rc == 0) {
        try {
            ps->objstms.insert(ps->objstms.begin(), std::move(o));
        } catch (const std::bad_alloc&) {
            rc = -2;
        }
    }
    if (rc) {
        pdf_scan_msgf(ps, "Didn't find object stream %d\n", objnum);
        return nullptr;
    }
    // The cache keeps a few streams and, beyond the newest, no more than one stream's limit.
    int64_t bytes = 0;
    for (size_t i = 0; i < ps->objstms.size(); i++) {
        bytes += static_cast<int64_t>(ps->objstms[i]->data.size());
        if (i > 0 && (i >= PDF_OBJSTM_CACHE || bytes > PDF_STREAM_MAX)) {
            ps->objstms.resize(i);
            break;
        }
    }
    return ps->objstms.front().get();
}

// Position of objnum in o (from its /First), or -1.
int64_t member_offset(const PDFOBJSTM* o, int objnum, int index, int64_t* end) {
    int64_t off = -1;
    if (index >= 0 && static_cast<size_t>(index) < o->members.size() &&
        o->members[static_cast<size_t>(index)].first == objnum)
        off = o->members[static_cast<size_t>(index)].second;
    for (size_t i = 0; off < 0 && i < o->members.size(); i++)
        if (o->members[i].first == objnum)
            off = o->members[i].second;
    if (off < 0)
        return -1;
    // The member ends where the next one in the stream begins.
    *end = INT64_MAX;
    for (const auto& m : o->members)
        if (m.second > off)
            *end = std::min(*end, o->first + m.second);
    return o->first + off;
}

} // namespace

int pdf_scan_read_xref_stream(PDFSCAN* ps, int64_t offset) {
    int64_t number = 0;
    int64_t generation = 0;
    if (pdf_scan_seek(ps, offset, PDFSEEK_SET) != 0 || pdf_scan_read_integer(ps, &number) ||
        pdf_scan_read_integer(ps, &generation) || pdf_scan_next_token(ps) || op_check(ps, "obj"))
        return -1;
    int objnum = number > 0 && number <= INT32_MAX ? static_cast<int>(number) : 0;
    std::vector<char> data;
    int rc = pdf_scan_read_stream(ps, objnum, &data);
    if (rc)
        return rc;
    ref dict = top_stack(ps);
    if (!nameref_equals(dict_lookup(dict, "Type"), "XRef")) {
        pdf_scan_msgf(ps, "Object %d is not a cross-reference stream\n", objnum);
        return -1;
    }
    return read_entries(ps, objnum, dict, data);
}

int pdf_scan_read_compressed(PDFSCAN* ps, int objnum, const PDFXREF& x) {
    // An object stream may extend another: an object not found in one is looked for in the
    // streams it extends, each once.
    std::set<int> visited;
    int stream = x.stream;
    int64_t start = -1;
    int64_t end = INT64_MAX;
    const PDFOBJSTM* o = nullptr;
    while (start < 0 && stream > 0 && visited.insert(stream).second &&
           visited.size() <= static_cast<size_t>(PDF_MAX_TREE_DEPTH)) {
        o = objstm_get(ps, stream);
        if (!o)
            break;
        start = member_offset(o, objnum, stream == x.stream ? x.index : -1, &end);
        stream = o->extends;
    }
    if (start < 0) {
        if (o)
            pdf_scan_msgf(ps, "Object %d is not in object stream %d\n", objnum, x.stream);
        pdf_scan_msgf(ps, "Didn't find object %d\n", objnum);
        return -1;
    }
    // The member alone is tokenized, from a copy ending in "endobj": a damaged one cannot make
    // the tokenizer run on into the members after it. The file is sought afresh afterwards.
    static const char sentinel[] = "\nendobj\n";
    std::vector<char> member;
    try {
        int64_t stop = std::min(end, static_cast<int64_t>(o->data.size()));
        member.assign(o->data.begin() + static_cast<std::ptrdiff_t>(start),
                      o->data.begin() + static_cast<std::ptrdiff_t>(stop));
        member.insert(member.end(), sentinel, sentinel + sizeof sentinel - 1);
    } catch (const std::bad_alloc&) {
        pdf_scan_msgf(ps, "Out of memory reading object stream %d\n", x.stream);
        return -2;
    }
    ps->mem = member.data();
    ps->mem_len = static_cast<int64_t>(member.size());
    int rc = pdf_scan_seek(ps, 0, PDFSEEK_SET);
    if (rc == 0)
        rc = pdf_scan_read_object_body(ps);
    ps->mem = nullptr;
    ps->mem_len = 0;
    ps->mem_pos = 0;
    pdf_scan_seek(ps, 0, PDFSEEK_SET);
    if (rc)
        pdf_scan_msgf(ps, "Error reading object %d in object stream %d\n", objnum, x.stream);
    return rc;
}
