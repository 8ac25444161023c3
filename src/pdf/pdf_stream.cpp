// PDF streams: the dictionary and data of a stream object, decoded through zlib (FlateDecode)
// and the TIFF and PNG predictors, each step bounded before it allocates.
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "pdf/pdf_scan_internal.h"

namespace {

// Reads n bytes at offset straight from the file into out; the tokenizer starts afresh
// after them.
int read_raw(PDFSCAN* ps, int64_t offset, int64_t n, std::vector<char>* out) {
    // Comparing offset with file_length - n, after n itself is bounded, avoids the overflow that
    // offset + n could hit with a huge /Length.
    if (offset < 0 || n < 0 || n > ps->file_length || offset > ps->file_length - n) {
        pdf_scan_msgf(ps, "Stream data doesn't fit in the file\n");
        return -1;
    }
    // The budget is shared with the tokenizer and restarted by pdf_scan_start_reading, so a file
    // that sends the scanner over the same bytes again and again runs out of it.
    if (ps->read_total + n > ps->read_limit) {
        pdf_scan_msgf(ps, "Read limit reached in pdf_scan_read_stream\n");
        return -1;
    }
    if (pdf_scan_seek(ps, offset, PDFSEEK_SET) != 0) {
        pdf_scan_msgf(ps, "Stream data doesn't fit in the file\n");
        return -1;
    }
    try {
        out->resize(static_cast<size_t>(n));
    } catch (const std::bad_alloc&) {
        pdf_scan_msgf(ps, "Out of memory in pdf_scan_read_stream\n");
        return -2;
    }
    size_t got = n > 0 ? fread(out->data(), 1, static_cast<size_t>(n), ps->file.get()) : 0;
    ps->read_total += static_cast<int64_t>(got);
    // The seek emptied the token buffer, and fread then moved the file position behind its back.
    // Moving offset along keeps it the file position of the buffer's first byte, which later token
    // positions are computed from.
    ps->offset = offset + static_cast<int64_t>(got);
    if (got != static_cast<size_t>(n)) {
        pdf_scan_msgf(ps, "Stream data doesn't fit in the file\n");
        return -1;
    }
    return 0;
}

int inflate_data(PDFSCAN* ps, int objnum, const std::vector<char>& in, std::vector<char>* out) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) {
        pdf_scan_msgf(ps, "Out of memory in pdf_scan_read_stream\n");
        return -2;
    }
    // One stream decodes to at most PDF_STREAM_MAX bytes, one operation's streams together to
    // at most decode_limit: the output grows by doubling up to that, never beyond.
    int64_t limit = std::min(PDF_STREAM_MAX, ps->decode_limit - ps->decode_total);
    // Output is collected here and moved to *out only on success, so a failed call leaves *out as
    // it was.
    std::vector<char> result;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    // The input is at most PDF_STREAM_MAX bytes: pdf_scan_read_stream checks the raw length, and a
    // later filter gets output already held to the limit below.
    z.avail_in = static_cast<uInt>(in.size());
    int64_t produced = 0;
    int rc = Z_OK;
    while (rc == Z_OK) {
        // Room is added only when the buffer is full. With a limit of 10000 the sizes run 4096,
        // 8192, 10000, and the next request fails. If the decode budget is already used up, the
        // first pass fails before anything is allocated.
        if (produced == static_cast<int64_t>(result.size())) {
            if (produced >= limit) {
                inflateEnd(&z);
                // Tells which of the two bounds was hit, since limit is the smaller of them.
                if (limit == PDF_STREAM_MAX)
                    pdf_scan_msgf(ps, "Stream %d decodes to more than %ld bytes\n", objnum,
                                  static_cast<long>(PDF_STREAM_MAX));
                else
                    pdf_scan_msgf(ps, "Decode limit reached in stream %d\n", objnum);
                return -1;
            }
            int64_t want = std::min(std::max<int64_t>(4096, 2 * produced), limit);
            try {
                result.resize(static_cast<size_t>(want));
            } catch (const std::bad_alloc&) {
                inflateEnd(&z);
                pdf_scan_msgf(ps, "Out of memory in pdf_scan_read_stream\n");
                return -2;
            }
        }
        z.next_out = reinterpret_cast<Bytef*>(result.data() + produced);
        z.avail_out = static_cast<uInt>(static_cast<int64_t>(result.size()) - produced);
        // There is always output room here, so Z_BUF_ERROR means that the input ran out. Cut-off
        // data therefore takes one more pass, which makes no progress and ends the loop; empty
        // input ends the same way with no output.
        rc = inflate(&z, Z_NO_FLUSH);
        produced = static_cast<int64_t>(result.size()) - z.avail_out;
        // Data that simply stops (cut short, or without its checksum) keeps what it decoded.
        if (rc == Z_BUF_ERROR)
            rc = z.avail_in == 0 ? Z_STREAM_END : Z_OK;
    }
    inflateEnd(&z);
    // Corrupt data, including a checksum that is present but wrong, fails the whole stream and
    // discards what was decoded so far.
    if (rc != Z_STREAM_END) {
        pdf_scan_msgf(ps, "Flate data of stream %d is damaged\n", objnum);
        return -1;
    }
    result.resize(static_cast<size_t>(produced));
    ps->decode_total += produced;
    *out = std::move(result);
    return 0;
}

// The initial values stand for keys that /DecodeParms leaves out. Predictor 1 means none, 2 is
// TIFF and 10 or more is PNG.
struct Predictor {
    int predictor = 1;
    int colors = 1;
    int bits = 8;
    int columns = 1;
};

int read_predictor(PDFSCAN* ps, int objnum, const ref& parms, Predictor* p) {
    if (parms.type == nulltype || parms.type == invalidtype)
        return 0;
    if (parms.type != dicttype) {
        pdf_scan_msgf(ps, "Stream %d has bad /DecodeParms\n", objnum);
        return -1;
    }
    // Ties each key to the member it fills and its accepted range. The lower bounds of 1 keep the
    // row length in unpredict above zero, where it is a divisor.
    struct Field {
        const char* name;
        int* value;
        int low;
        int high;
    };
    const Field fields[] = {{"Predictor", &p->predictor, 1, 15},
                            {"Colors", &p->colors, 1, 32},
                            {"BitsPerComponent", &p->bits, 1, 16},
                            {"Columns", &p->columns, 1, 1 << 24}};
    for (const Field& f : fields) {
        ref v = dict_lookup(parms, f.name);
        if (v.type == invalidtype)
            continue;
        if (v.type != integertype || v.value.intval < f.low || v.value.intval > f.high) {
            pdf_scan_msgf(ps, "Stream %d has bad /%s in /DecodeParms\n", objnum, f.name);
            return -1;
        }
        *f.value = v.value.intval;
    }
    bool bits_ok = p->bits == 1 || p->bits == 2 || p->bits == 4 || p->bits == 8 || p->bits == 16;
    // PNG values from 10 to 15 are treated alike, because each row names its own filter. TIFF is
    // taken only with 8 bits, as unpredict adds whole bytes.
    bool known = p->predictor == 1 || p->predictor == 2 || p->predictor >= 10;
    if (!bits_ok || !known || (p->predictor == 2 && p->bits != 8)) {
        pdf_scan_msgf(ps, "Stream %d: predictor %d with %d bits per component is not read\n",
                      objnum, p->predictor, p->bits);
        return -1;
    }
    return 0;
}

// Picks the neighbour closest to a + b - c, where a is left, b above and c above left; ties go to
// a, then b. For a=10, b=20, c=12 the estimate is 18, the distances are 8, 2 and 6, and b is
// returned.
int paeth(int a, int b, int c) {
    int pa = abs(b - c);
    int pb = abs(a - c);
    int pc = abs(a + b - 2 * c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Undoes the predictor in place; a last row cut short is dropped.
int unpredict(PDFSCAN* ps, int objnum, const Predictor& p, std::vector<char>* data) {
    if (p.predictor == 1)
        return 0;
    // Rows are padded to whole bytes: 10 columns of one 1-bit color take (10 + 7) / 8 = 2 bytes.
    // The product can reach 2^33 bits, hence the 64-bit arithmetic. bpp is the distance to the
    // matching byte of the pixel to the left, at least 1 for pixels smaller than a byte.
    int64_t row = (int64_t{p.colors} * p.bits * p.columns + 7) / 8;
    auto bpp = static_cast<size_t>(std::max(1, p.colors * p.bits / 8));
    auto n = static_cast<size_t>(row);
    auto* d = reinterpret_cast<unsigned char*>(data->data());
    size_t size = data->size();
    if (p.predictor == 2) {
        size_t rows = size / n;
        // Runs left to right because each byte adds the already restored one before it; the first
        // pixel of a row is stored as is. With bpp 3, the bytes 10 20 30 1 1 1 become 10 20 30 11
        // 21 31.
        for (size_t r = 0; r < rows; r++)
            for (size_t i = bpp; i < n; i++)
                d[r * n + i] = static_cast<unsigned char>(d[r * n + i] + d[r * n + i - bpp]);
        data->resize(rows * n);
        return 0;
    }
    // PNG: each row starts with its own filter byte and is predicted from the row above.
    size_t rows = size / (n + 1);
    // The first row has no row above and is predicted from zeros.
    std::vector<unsigned char> prior(n, 0);
    for (size_t r = 0; r < rows; r++) {
        const unsigned char* in = d + r * (n + 1);
        unsigned char* out = d + r * n; // never ahead of in: the rows shrink by one byte
        // Must be read before the row is written: in row 0, out and in start at the same byte, so
        // out[0] overwrites the filter type.
        unsigned filter = in[0];
        if (filter > 4) {
            pdf_scan_msgf(ps, "Stream %d has PNG filter type %u\n", objnum, filter);
            return -1;
        }
        for (size_t i = 0; i < n; i++) {
            // The neighbours a, b and c are restored bytes, not stored ones, and count as 0 left
            // of the row. They are ints, so the average filter halves the full sum without
            // wrapping.
            int a = i >= bpp ? out[i - bpp] : 0;
            int b = prior[i];
            int c = i >= bpp ? prior[i - bpp] : 0;
            int x = in[i + 1];
            int v = filter == 0   ? x
                    : filter == 1 ? x + a
                    : filter == 2 ? x + b
                    : filter == 3 ? x + (a + b) / 2
                                  : x + paeth(a, b, c);
            // The sum is kept modulo 256, so 200 + 100 gives 44.
            out[i] = static_cast<unsigned char>(v);
        }
        memcpy(prior.data(), out, n);
    }
    data->resize(rows * n);
    return 0;
}

// Filter and parameters of step i of a stream's filter chain.
void filter_step(const ref& filter, const ref& parms, int i, ref* name, ref* step_parms) {
    // With a filter array, parameters are matched by index. A missing or short parameter array
    // yields invalidref, which read_predictor takes as no prediction.
    if (filter.type == arraytype) {
        *name = filter.value.arrayval[i];
        *step_parms =
            parms.type == arraytype && i < parms.rsize ? parms.value.arrayval[i] : invalidref;
    } else {
        *name = filter;
        *step_parms = parms;
    }
}

int decode(PDFSCAN* ps, int objnum, const ref& dict, std::vector<char>* data) {
    ref filter = dict_lookup(dict, "Filter");
    ref parms = dict_lookup(dict, "DecodeParms");
    // Without a /Filter there are no steps, and the raw bytes are returned unchanged.
    int steps = filter.type == arraytype ? filter.rsize : filter.type == nametype ? 1 : 0;
    if (filter.type != arraytype && filter.type != nametype && filter.type != invalidtype &&
        filter.type != nulltype) {
        pdf_scan_msgf(ps, "Stream %d has bad /Filter\n", objnum);
        return -1;
    }
    // Filters run in array order, each on the output of the one before. If a later step fails,
    // *data still holds the earlier step's output, so it is meaningful only when 0 is returned.
    for (int i = 0; i < steps; i++) {
        ref name;
        ref step_parms;
        filter_step(filter, parms, i, &name, &step_parms);
        if (!nameref_equals(name, "FlateDecode") && !nameref_equals(name, "Fl")) {
            pdf_scan_msgf(ps, "Stream %d: only /FlateDecode is read\n", objnum);
            return -1;
        }
        Predictor p;
        std::vector<char> out;
        // Parameters are checked first, so bad ones are refused before any data is inflated.
        int rc = read_predictor(ps, objnum, step_parms, &p);
        if (rc == 0)
            rc = inflate_data(ps, objnum, *data, &out);
        if (rc == 0)
            rc = unpredict(ps, objnum, p, &out);
        if (rc)
            return rc;
        *data = std::move(out);
    }
    return 0;
}

// The stream's /Length, direct or (once the sections are read) an integer object stored at
// a file offset; -1 when unusable.
int64_t stream_length(PDFSCAN* ps, const ref& dict) {
    ref len = dict_lookup(dict, "Length");
    if (len.type == integertype)
        return len.value.intval;
    // While the sections are still being read, no object can be looked up, so an indirect length
    // counts as unusable. Following a reference moves the scanner, so the caller must have saved
    // its position.
    int64_t value = -1;
    if (len.type != objtype || !ps->xref_sorted ||
        pdf_scan_locate_object(ps, len.value.objval) != 0 || pdf_scan_read_integer(ps, &value) != 0)
        return -1;
    return value;
}

} // namespace

// Expects the scanner just after "obj", where pdf_scan_locate_object leaves it.
int pdf_scan_read_stream(PDFSCAN* ps, int objnum, std::vector<char>* data) {
    int rc = pdf_scan_next_token(ps);
    if (rc)
        return rc;
    if (type_check(ps, marktype))
        return -1;
    // Taken before the opening mark is pushed: a completed dictionary must leave exactly one more
    // entry than this. An unclosed dictionary or a stray extra value fails the check after the
    // loop.
    int base = ps->ostack_idx;
    push_token(ps);
    for (;;) {
        rc = pdf_scan_next_token(ps);
        if (rc)
            return rc;
        if (is_optoken(ps, "stream"))
            break;
        if (is_optoken(ps, "endobj")) {
            pdf_scan_msgf(ps, "Object %d is not a stream\n", objnum);
            return -1;
        }
        if (ps->token_type == optype)
            process_op(ps);
        else
            push_token(ps);
    }
    ref dict = top_stack(ps);
    if (dict.type != dicttype || ps->ostack_idx != base + 1) {
        pdf_scan_msgf(ps, "Object %d is not a stream\n", objnum);
        return -1;
    }
    // The data starts after the end of line that follows "stream".
    int64_t start = ps->offset + ps->end;
    std::vector<char> eol;
    // Near the end of the file fewer than two bytes, or none, may be left to look at.
    if (read_raw(ps, start, std::min<int64_t>(2, ps->file_length - start), &eol))
        return -1;
    if (eol.size() == 2 && eol[0] == '\r' && eol[1] == '\n')
        start += 2;
    else if (!eol.empty() && (eol[0] == '\n' || eol[0] == '\r'))
        start += 1;
    int64_t length = stream_length(ps, dict);
    // A length reaching past the end of the file is treated like a missing one.
    if (length < 0 || length > ps->file_length - start) {
        // Without a usable /Length the data runs to "endstream".
        if (pdf_scan_seek(ps, start, PDFSEEK_SET) != 0)
            return -1;
        // Set after the seek, which clears it. The next token call then skips the data unparsed
        // and returns "endstream" itself.
        ps->instream = true;
        rc = pdf_scan_next_token(ps);
        if (rc)
            return rc;
        // Counts everything up to the keyword, including a line end before it: data at 1000 with
        // "endstream" at 1252 gives 252. Inflate stops at the end of its own data, but unfiltered
        // data keeps those bytes.
        length = ps->offset + ps->begin - start;
    }
    if (length > PDF_STREAM_MAX) {
        pdf_scan_msgf(ps, "Stream %d is longer than %ld bytes\n", objnum,
                      static_cast<long>(PDF_STREAM_MAX));
        return -1;
    }
    // Seeks to start itself, so it doesn't matter where the length lookup left the scanner.
    rc = read_raw(ps, start, length, data);
    if (rc == 0)
        rc = decode(ps, objnum, dict, data);
    return rc;
}
