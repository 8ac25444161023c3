// Finding lines fast: CR and LF bytes located 64 at a time, and the pass that takes in the
// plain lines of a section (the bulk of every page) without the line reader and the section
// scanners, leaving the record exactly as they would. The pass looks at 64 bytes at a time
// through bit masks (with AVX2 where the processor has it) and goes line by line only near
// the lines it must hand to the reader.
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

#include "dsc/dsc_internal.h"

namespace {

#if defined(__SSE2__)
// Bit i set when start[i] is CR or LF, for 16 bytes.
inline unsigned int terminator_mask16(const char* start) {
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(start));
    return static_cast<unsigned int>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf))));
}
#endif

// Bit i set when start[i] is CR or LF, for the 64 bytes at start.
inline uint64_t terminator_mask64(const char* start) {
    uint64_t mask = 0;
#if defined(__SSE2__)
    for (int i = 0; i < 4; i++) {
        mask |= static_cast<uint64_t>(terminator_mask16(start + 16 * i)) << (16 * i);
    }
#else
    for (int i = 0; i < 64; i++) {
        if (start[i] == '\r' || start[i] == '\n') {
            mask |= uint64_t{1} << i;
        }
    }
#endif
    return mask;
}

// The CR and LF bytes of data[0, end), 64 bytes at a time, so that each byte is looked at once
// however short the lines are. data[0, readable) may be loaded.
struct TerminatorCursor {
    const char* data;
    unsigned int end;
    unsigned int readable;
    unsigned int base; // mask covers data[base, base + 64)
    uint64_t mask;     // the terminators there that have not been passed yet

    uint64_t load() const {
        unsigned int n = end - base;
        if (base + 64 <= readable) {
            uint64_t m = terminator_mask64(data + base);
            return n < 64 ? m & ((uint64_t{1} << n) - 1) : m; // bytes past the end may be stale
        }
        uint64_t m = 0;
        for (unsigned int i = 0; i < n; i++) {
            if (data[base + i] == '\r' || data[base + i] == '\n') {
                m |= uint64_t{1} << i;
            }
        }
        return m;
    }

    // Chunks start at 16-byte addresses where the buffer allows, so no load splits a cache line.
    TerminatorCursor(const char* d, unsigned int e, unsigned int from, unsigned int r)
        : data(d), end(e), readable(r), base(from - aligned_back(d, from)), mask(0) {
        if (from < e) {
            mask = load() & (~uint64_t{0} << (from - base));
        }
    }
    static unsigned int aligned_back(const char* d, unsigned int from) {
        auto misalign = static_cast<unsigned int>(reinterpret_cast<uintptr_t>(d + from) & 15);
        return misalign <= from ? misalign : 0;
    }

    // Finds the first terminator not passed yet, at or after from; false when there is none.
    bool next(unsigned int from, unsigned int* at) {
        while (mask == 0) {
            base += 64;
            if (base >= end) {
                return false;
            }
            mask = load();
            if (from > base) { // the LF of a CR LF pair that ended the last chunk
                mask = from - base < 64 ? mask & (~uint64_t{0} << (from - base)) : 0;
            }
        }
        *at = base + static_cast<unsigned int>(__builtin_ctzll(mask));
        return true;
    }

    // Passes the terminator next() gave.
    void pass() { mask &= mask - 1; }
    // Passes everything before from (the LF of a CR LF pair).
    void pass_to(unsigned int from) {
        mask = from - base < 64 ? mask & (~uint64_t{0} << (from - base)) : 0;
    }
};

// CR, LF and '%' bytes of 64 bytes, one bit each.
struct ByteMasks {
    uint64_t cr = 0;
    uint64_t lf = 0;
    uint64_t percent = 0;
};

#if defined(__SSE2__)
inline uint64_t equal_mask16(__m128i v, __m128i c, int shift) {
    return static_cast<uint64_t>(static_cast<unsigned int>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, c))))
           << shift;
}
#endif

inline ByteMasks byte_masks64(const char* start) {
    ByteMasks m;
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i percent = _mm_set1_epi8('%');
    const auto* p = reinterpret_cast<const __m128i*>(start);
    const __m128i v0 = _mm_loadu_si128(p);
    const __m128i v1 = _mm_loadu_si128(p + 1);
    const __m128i v2 = _mm_loadu_si128(p + 2);
    const __m128i v3 = _mm_loadu_si128(p + 3);
    m.cr = equal_mask16(v0, cr, 0) | equal_mask16(v1, cr, 16) | equal_mask16(v2, cr, 32) |
           equal_mask16(v3, cr, 48);
    m.lf = equal_mask16(v0, lf, 0) | equal_mask16(v1, lf, 16) | equal_mask16(v2, lf, 32) |
           equal_mask16(v3, lf, 48);
    m.percent = equal_mask16(v0, percent, 0) | equal_mask16(v1, percent, 16) |
                equal_mask16(v2, percent, 32) | equal_mask16(v3, percent, 48);
#else
    for (int i = 0; i < 64; i++) {
        const uint64_t bit = uint64_t{1} << i;
        m.cr |= start[i] == '\r' ? bit : 0;
        m.lf |= start[i] == '\n' ? bit : 0;
        m.percent |= start[i] == '%' ? bit : 0;
    }
#endif
    return m;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
__attribute__((target("avx2"))) inline uint64_t equal_mask32(__m256i v, __m256i c) {
    return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, c)));
}

__attribute__((target("avx2"))) inline ByteMasks byte_masks64_avx2(const char* start) {
    const __m256i cr = _mm256_set1_epi8('\r');
    const __m256i lf = _mm256_set1_epi8('\n');
    const __m256i percent = _mm256_set1_epi8('%');
    const auto* p = reinterpret_cast<const __m256i*>(start);
    const __m256i lo = _mm256_loadu_si256(p);
    const __m256i hi = _mm256_loadu_si256(p + 1);
    ByteMasks m;
    m.cr = equal_mask32(lo, cr) | equal_mask32(hi, cr) << 32;
    m.lf = equal_mask32(lo, lf) | equal_mask32(hi, lf) << 32;
    m.percent = equal_mask32(lo, percent) | equal_mask32(hi, percent) << 32;
    return m;
}
#endif

// The run of plain lines that skip_plain_chunks has taken in so far.
struct ChunkRun {
    unsigned int start;    // where the line being looked at begins
    unsigned int lines;    // line count after the lines taken
    unsigned int max_gap;  // the most a line's last byte may lie after its first
    bool base_starts_line; // the chunk looked at next begins a line

    // Takes in the lines of the 64 bytes at base (after: the byte behind them). False when the
    // run ends in this chunk.
    [[gnu::always_inline]] inline bool step(const ByteMasks& m, char after, unsigned int base) {
        const uint64_t lf_follows = (m.lf >> 1) | (after == '\n' ? uint64_t{1} << 63 : 0);
        const uint64_t ends = m.lf | (m.cr & ~lf_follows);
        uint64_t taken = ends;
        bool stop = false;
        if (m.percent != 0) {
            const uint64_t starts = (ends << 1) | (base_starts_line ? 1 : 0);
            const uint64_t percent_follows =
                (m.percent >> 1) | (after == '%' ? uint64_t{1} << 63 : 0);
            const uint64_t stops = starts & m.percent & percent_follows;
            if (stops != 0) {
                taken &= (uint64_t{1} << __builtin_ctzll(stops)) - 1;
                stop = true;
            }
        }
        // Only a line that began before this chunk can be too long.
        if (base + 63 - start > max_gap && ends != 0 &&
            base + static_cast<unsigned int>(__builtin_ctzll(ends)) - start > max_gap) {
            return false;
        }
        if (taken != 0) {
            lines += static_cast<unsigned int>(__builtin_popcountll(taken));
            start = base + 64 - static_cast<unsigned int>(__builtin_clzll(taken));
        }
        base_starts_line = (ends >> 63) != 0;
        return !stop && base + 64 - start <= max_gap;
    }

    // Takes in the four chunks at base whose line ends are ends[k] and where no line begins
    // with "%%", as step() would. False, with the state as before, when a line there may be
    // too long.
    [[gnu::always_inline]] inline bool count_ends(const uint64_t (&ends)[4], unsigned int base) {
        unsigned int line_start = start;
        for (unsigned int k = 0; k < 4; k++) {
            const unsigned int at = base + 64 * k;
            if (ends[k] != 0) {
                if (at + static_cast<unsigned int>(__builtin_ctzll(ends[k])) - line_start >
                    max_gap) {
                    return false;
                }
                line_start = at + 64 - static_cast<unsigned int>(__builtin_clzll(ends[k]));
            } else if (at + 64 - line_start > max_gap) {
                return false;
            }
        }
        lines += static_cast<unsigned int>(
            __builtin_popcountll(ends[0]) + __builtin_popcountll(ends[1]) +
            __builtin_popcountll(ends[2]) + __builtin_popcountll(ends[3]));
        start = line_start;
        base_starts_line = (ends[3] >> 63) != 0;
        return true;
    }
};

void skip_chunks_sse2(const char* data, unsigned int end, ChunkRun& run) {
    // A copy in registers: stores to the record could otherwise alias the bytes read.
    ChunkRun r = run;
    for (unsigned int base = r.start; base + 64 < end; base += 64) {
        if (!r.step(byte_masks64(data + base), data[base + 64], base)) {
            break;
        }
    }
    run = r;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The LF bytes of 64 bytes at start as a mask; *cr_seen and *percent_seen collect their CR
// and '%' bytes.
__attribute__((target("avx2"))) inline uint64_t
lf_mask64_avx2(const char* start, __m256i* cr_seen, __m256i* percent_seen) {
    const __m256i cr = _mm256_set1_epi8('\r');
    const __m256i lf = _mm256_set1_epi8('\n');
    const __m256i percent = _mm256_set1_epi8('%');
    const auto* p = reinterpret_cast<const __m256i*>(start);
    const __m256i lo = _mm256_loadu_si256(p);
    const __m256i hi = _mm256_loadu_si256(p + 1);
    *percent_seen = _mm256_or_si256(*percent_seen, _mm256_or_si256(_mm256_cmpeq_epi8(lo, percent),
                                                                   _mm256_cmpeq_epi8(hi, percent)));
    *cr_seen = _mm256_or_si256(*cr_seen,
                               _mm256_or_si256(_mm256_cmpeq_epi8(lo, cr), _mm256_cmpeq_epi8(hi, cr)));
    return equal_mask32(lo, lf) | equal_mask32(hi, lf) << 32;
}

// The mask of byte c in the 64 bytes at start.
__attribute__((target("avx2"))) inline uint64_t byte_mask64_avx2(const char* start, char c) {
    const __m256i v = _mm256_set1_epi8(c);
    const auto* p = reinterpret_cast<const __m256i*>(start);
    return equal_mask32(_mm256_loadu_si256(p), v) | equal_mask32(_mm256_loadu_si256(p + 1), v)
                                                        << 32;
}

__attribute__((target("avx2,popcnt,lzcnt,bmi"))) void
skip_chunks_avx2(const char* data, unsigned int end, ChunkRun& run) {
    // A copy in registers: stores to the record could otherwise alias the bytes read.
    ChunkRun r = run;
    unsigned int base = r.start;
    while (base + 256 < end) {
        // The usual case first: four chunks without '%' bytes (so no line beginning with
        // "%%") and without CR bytes, or only CR bytes that begin CR LF pairs: their lines
        // are only counted, by their LF bytes.
        __m256i cr_seen = _mm256_setzero_si256();
        __m256i percent_seen = _mm256_setzero_si256();
        uint64_t lf[4];
#pragma GCC unroll 4
        for (unsigned int k = 0; k < 4; k++) {
            lf[k] = lf_mask64_avx2(data + base + 64 * k, &cr_seen, &percent_seen);
        }
        const bool plain = _mm256_testz_si256(percent_seen, percent_seen) != 0;
        const bool has_cr = _mm256_testz_si256(cr_seen, cr_seen) == 0;
        uint64_t cr[4] = {0, 0, 0, 0};
        uint64_t lone_cr = 0;
        if (has_cr) {
#pragma GCC unroll 4
            for (unsigned int k = 0; k < 4; k++) {
                cr[k] = byte_mask64_avx2(data + base + 64 * k, '\r');
                const uint64_t next_lf =
                    k < 3 ? (lf[k + 1] & 1) : (data[base + 256] == '\n' ? 1 : 0);
                lone_cr |= cr[k] & ~((lf[k] >> 1) | next_lf << 63);
            }
        }
        if (plain && lone_cr == 0) {
            // The lines are counted at once when no line in these 256 bytes can be too long
            // but the one begun before them: when no two chunks in a row lack an LF (no line
            // begun here then reaches 191 bytes), or under the long-line limit.
            const uint64_t any = lf[0] | lf[1] | lf[2] | lf[3];
            const bool dense = (lf[0] | lf[1]) != 0 && (lf[1] | lf[2]) != 0 && (lf[2] | lf[3]) != 0;
            if (any == 0 && r.max_gap >= 255 && base + 256 - r.start <= r.max_gap) {
                r.base_starts_line = false;
                base += 256;
                continue;
            }
            if (any != 0 && ((dense && r.max_gap >= 191) || r.max_gap >= 255)) {
                const unsigned int first =
                    lf[0] != 0   ? static_cast<unsigned int>(__builtin_ctzll(lf[0]))
                    : lf[1] != 0 ? 64 + static_cast<unsigned int>(__builtin_ctzll(lf[1]))
                    : lf[2] != 0 ? 128 + static_cast<unsigned int>(__builtin_ctzll(lf[2]))
                                 : 192 + static_cast<unsigned int>(__builtin_ctzll(lf[3]));
                if (base + first - r.start <= r.max_gap) {
                    const unsigned int after_last =
                        lf[3] != 0   ? 256 - static_cast<unsigned int>(__builtin_clzll(lf[3]))
                        : lf[2] != 0 ? 192 - static_cast<unsigned int>(__builtin_clzll(lf[2]))
                        : lf[1] != 0 ? 128 - static_cast<unsigned int>(__builtin_clzll(lf[1]))
                                     : 64 - static_cast<unsigned int>(__builtin_clzll(lf[0]));
                    r.lines += static_cast<unsigned int>(
                        __builtin_popcountll(lf[0]) + __builtin_popcountll(lf[1]) +
                        __builtin_popcountll(lf[2]) + __builtin_popcountll(lf[3]));
                    r.start = base + after_last;
                    r.base_starts_line = (lf[3] >> 63) != 0;
                    base += 256;
                    continue;
                }
            }
            if (r.count_ends(lf, base)) {
                base += 256;
                continue;
            }
        }
        bool more = true;
        for (unsigned int k = 0; k < 4 && more; k++) {
            const unsigned int at = base + 64 * k;
            ByteMasks m;
            m.lf = lf[k];
            m.cr = cr[k];
            if (!plain) {
                m.percent = byte_mask64_avx2(data + at, '%');
            }
            more = r.step(m, data[at + 64], at);
        }
        if (!more) {
            run = r;
            return;
        }
        base += 256;
    }
    for (; base + 64 < end; base += 64) {
        if (!r.step(byte_masks64_avx2(data + base), data[base + 64], base)) {
            break;
        }
    }
    run = r;
}

// clang 14 knows no "lzcnt" or "abm" feature name, so that bit is read from cpuid itself.
bool have_lzcnt() {
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    return __get_cpuid(0x80000001u, &eax, &ebx, &ecx, &edx) != 0 && (ecx & (1u << 5)) != 0;
}

bool have_avx2() {
    static const bool have = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") &&
                             __builtin_cpu_supports("bmi") && have_lzcnt();
    return have;
}
#endif

// Takes in whole runs of plain lines 64 bytes at a time: in each chunk the line ends (LF, a CR
// not followed by LF) and the line starts that begin with "%%" are found as bit masks and the
// lines are counted by their ends, so that the cost does not grow with the number of lines.
// It stops before the first line that begins with "%%" or may be longer than max_gap allows,
// and where fewer than 65 bytes before end remain; the exact loop of take_plain_lines goes on
// from the index returned. *count gets the line count after the lines taken.
unsigned int skip_plain_chunks(const char* data, unsigned int index, unsigned int end,
                               unsigned int max_gap, unsigned int* count) {
    ChunkRun run{index, *count, max_gap, true};
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    if (have_avx2()) {
        skip_chunks_avx2(data, end, run);
    } else {
        skip_chunks_sse2(data, end, run);
    }
#else
    skip_chunks_sse2(data, end, run);
#endif
    *count = run.lines;
    return run.start;
}

// The end that a plain line (one not beginning with "%%") moves in the current state, for the
// states where that is all such a line does. *target stays null when nothing is recorded (in an
// embedded document, or in a page state without a page). False when the scanner of the state
// must see every line.
bool plain_line_target(CDSC* dsc, unsigned int** target) {
    *target = nullptr;
    if (dsc->skip_document != 0) {
        return dsc->scan_section != CDSC_SECTION_TYPE;
    }
    switch (dsc->scan_section) {
    case CDSC_SECTION_PAGE:
        if (dsc->page_count != 0) {
            *target = &dsc->page[dsc->page_count - 1].end;
        }
        return true;
    case CDSC_SECTION_PROLOG:
        *target = &dsc->endprolog;
        return true;
    case CDSC_SECTION_SETUP:
        *target = &dsc->endsetup;
        return true;
    case CDSC_SECTION_DEFAULTS:
        *target = &dsc->enddefaults;
        return true;
    case CDSC_SECTION_TRAILER:
        *target = &dsc->endtrailer;
        return true;
    default:
        return false;
    }
}

bool pass_applies(CDSC* dsc, unsigned int** target) {
    return !dsc->plain_pass_off && dsc->id != CDSC_SCAN_NOT_DSC && !dsc->eof &&
           dsc->skip_bytes == 0 && dsc->skip_lines == 0 && plain_line_target(dsc, target);
}

// Lines the pass may take: data[index, end) holds them, where end stops at the bytes there are,
// the declared length and the end of a container's PostScript; a CR as the last of the bytes
// waits for the next one; data[0, readable) may be loaded, for whole 64-byte loads.
struct PlainView {
    const char* data;
    unsigned int index;
    unsigned int end;
    unsigned int length;
    unsigned int readable;
};

// The view of bytes at data, length of them, whose first lies at offset in the file.
PlainView plain_view(const CDSC* dsc, const char* data, unsigned int index, unsigned int length,
                     unsigned int readable, uint64_t offset) {
    uint64_t limit = length;
    for (uint64_t end : {uint64_t{dsc->file_length}, uint64_t{dsc->doseps_end}}) {
        if (end != 0) {
            uint64_t room = end > offset ? end - offset : 0;
            limit = room < limit ? room : limit;
        }
    }
    return PlainView{data, index, static_cast<unsigned int>(limit), length, readable};
}

// The pass itself; returns the index after the last line taken in and sets *count to the line
// count after it.
unsigned int take_plain_lines(const PlainView& v, bool long_line, unsigned int* count) {
    const char* data = v.data;
    const unsigned int end = v.end;
    // A line longer than 255 bytes goes to the reader until that has been reported.
    const unsigned int max_length = long_line ? DSC_LINE_PIECE + 1 : CDSC_LINE_LENGTH;
    const unsigned int max_span = long_line ? DSC_LINE_PIECE : CDSC_LINE_LENGTH;
    // The last byte of a line lies at most this far after its first (the limits above, with
    // CR LF lines of the long-line limit left to the exact loop).
    const unsigned int max_gap = max_span - 1;
    unsigned int lines = *count;
    unsigned int index = skip_plain_chunks(data, v.index, end, max_gap, &lines);
    TerminatorCursor cursor(data, end, index, v.readable);
    unsigned int at = 0;
    while (cursor.next(index, &at) && at - index < max_span) {
        // index < at unless the line is a bare terminator, so both bytes lie within the line.
        if (data[index] == '%' && data[index + 1] == '%') {
            break;
        }
        unsigned int next = at + 1;
        if (data[at] == '\r') {
            if (next >= v.length) {
                break; // the byte after this CR decides whether it is a CR LF pair
            }
            if (data[next] == '\n') {
                next++;
                if (next > end || next - index > max_length) {
                    break;
                }
            }
            cursor.pass_to(next);
        } else {
            cursor.pass();
        }
        index = next;
        lines++;
    }
    *count = lines;
    return index;
}

// The record after lines were taken in up to the file offset `after`, the line count then
// being count.
void record_taken(CDSC* dsc, unsigned int* target, unsigned int count, unsigned int after) {
    if (!dsc->eol) {
        count--; // the first line continues one that had no terminator
    }
    dsc->line_count = count;
    dsc->eol = 1;
    dsc->last_cr = 0;
    // The reader sets the next line before anything looks at it.
    dsc->line = dsc->data + dsc->data_index;
    dsc->line_length = 0;
    if (dsc->skip_document == 0) {
        dsc->id = CDSC_COMMENT_NONE;
        if (target != nullptr) {
            *target = after;
        }
    }
}

} // namespace

unsigned int dsc_find_terminator(const char* start, unsigned int window) {
    unsigned int i = 0;
    for (; i + 64 <= window; i += 64) {
        uint64_t mask = terminator_mask64(start + i);
        if (mask != 0) {
            return i + static_cast<unsigned int>(__builtin_ctzll(mask));
        }
    }
#if defined(__SSE2__)
    for (; i + 16 <= window; i += 16) {
        unsigned int mask = terminator_mask16(start + i);
        if (mask != 0) {
            return i + static_cast<unsigned int>(__builtin_ctz(mask));
        }
    }
#endif
    for (; i < window; i++) {
        if (start[i] == '\r' || start[i] == '\n') {
            return i;
        }
    }
    return window;
}

bool dsc_plain_pass_applies(CDSC* dsc) {
    unsigned int* target = nullptr;
    return pass_applies(dsc, &target);
}

void dsc_scan_plain_lines(CDSC* dsc) {
    unsigned int* target = nullptr;
    if (!pass_applies(dsc, &target)) {
        return;
    }
    unsigned int count = dsc->line_count;
    const PlainView view = plain_view(dsc, dsc->data, dsc->data_index, dsc->data_length,
                                      CDSC_DATA_LENGTH, dsc->data_offset);
    const unsigned int index = take_plain_lines(view, dsc->long_line != 0, &count);
    if (index == dsc->data_index) {
        return;
    }
    dsc->data_index = index;
    record_taken(dsc, target, count, dsc_line_end(dsc));
}

unsigned int dsc_pass_plain_lines(CDSC* dsc, const char* data, unsigned int length) {
    unsigned int* target = nullptr;
    if (dsc->data_index != dsc->data_length || !pass_applies(dsc, &target)) {
        return 0;
    }
    unsigned int count = dsc->line_count;
    const unsigned int offset = dsc->data_offset + dsc->data_length;
    const PlainView view = plain_view(dsc, data, 0, length, length, offset);
    const unsigned int taken = take_plain_lines(view, dsc->long_line != 0, &count);
    if (taken == 0) {
        return 0;
    }
    // The buffer is left empty, as though the bytes had gone through it.
    dsc->data_offset = offset + taken;
    dsc->data_length = 0;
    dsc->data_index = 0;
    record_taken(dsc, target, count, dsc->data_offset);
    return taken;
}
