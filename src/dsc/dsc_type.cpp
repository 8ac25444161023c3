// Type detection at the start of the input: Ctrl-D, PJL, PDF, and the binary containers (DOS
// EPS, MacBinary, AppleSingle/AppleDouble) with the skip to the PostScript inside them; then the
// first PostScript line decides whether the document claims DSC and EPS conformance.
//
// Every container field is checked against the bytes held and the file length, in 64-bit
// arithmetic, before it moves the read position.
#include <climits>
#include <cstring>

#include "dsc/dsc_internal.h"
#include "dsc/macbinary.h"

namespace {

// Scanning works as a resumable loop: dsc_scan_type strips one prefix per pass and starts over on
// the bytes behind it, until dsc_first_line or the PDF test gives a verdict. Progress lives in the
// CDSC record (data_index, skip_bytes, skip_pjl, doseps, macbin), so after CDSC_SCAN_NEED_DATA a
// later call with more input carries on from there. The container readers check their header,
// record the layout, set doseps_end to the end of the PostScript and move past the header. They
// rely on dsc_try_container having made sure that the header bytes they read are held.
constexpr unsigned int DOSEPS_HEADER_LENGTH = 30;
constexpr unsigned int MACBIN_HEADER_LENGTH = macbinary::HEADER_LENGTH;
constexpr unsigned int APPLESINGLE_HEADER_LENGTH = 26;
constexpr unsigned int APPLESINGLE_ENTRY_LENGTH = 12;
// An entry table must fit in one 4096-byte block beside nothing else to be readable at all.
constexpr unsigned int APPLESINGLE_MAX_TABLE = 4096;

// The unsigned view lets bytes such as 0xC5 compare correctly. The pointer belongs to the current
// data_index, so fetch it again after moving the index.
const unsigned char* dsc_unread(const CDSC* dsc) {
    return reinterpret_cast<const unsigned char*>(dsc->data) + dsc->data_index;
}

unsigned int dsc_unread_length(const CDSC* dsc) {
    // Needs data_index <= data_length; the unsigned subtraction would otherwise wrap to a huge
    // count.
    return dsc->data_length - dsc->data_index;
}

bool dsc_is_eol_byte(unsigned char c) {
    return c == '\r' || c == '\n';
}

// Skips PJL text until a line terminator is directly followed by "%". Returns true when done.
bool dsc_skip_pjl(CDSC* dsc) {
    // Each round stops on a terminator and needs the byte after it as well. When that byte is not
    // held, the terminator stays unread, so the next call can still see the pair.
    while (dsc_unread_length(dsc) >= 2) {
        const unsigned char* p = dsc_unread(dsc);
        unsigned int n = dsc_unread_length(dsc);
        unsigned int i = 0;
        while (i < n && !dsc_is_eol_byte(p[i])) {
            i++;
        }
        dsc->data_index += i;
        // Shrinks a run of terminators to its last byte. With "\r\n%!PS" the "\r" is dropped here,
        // "\n%" then matches below, and reading resumes at "%".
        while (dsc_unread_length(dsc) >= 2 && dsc_is_eol_byte(dsc_unread(dsc)[0]) &&
               dsc_is_eol_byte(dsc_unread(dsc)[1])) {
            dsc->data_index++;
        }
        if (dsc_unread_length(dsc) < 2) {
            return false;
        }
        p = dsc_unread(dsc);
        dsc->data_index++;
        if (dsc_is_eol_byte(p[0]) && p[1] == '%') {
            dsc->skip_pjl = 0;
            return true;
        }
    }
    return false;
}

// The bytes decide nothing yet about a binary container.
bool dsc_container_undecided(const unsigned char* p, unsigned int n) {
    // Must come first: it guarantees that p[1] is held before the tests below read it. The caller
    // guarantees p[0].
    if (p[0] == 0 && n < 2) {
        return true;
    }
    // These two bytes could open a MacBinary header, whose remaining checks need all 128 bytes, so
    // the decision waits for them.
    if (p[macbinary::VERSION] == 0 && p[macbinary::NAME_LENGTH] >= 1 &&
        p[macbinary::NAME_LENGTH] <= macbinary::NAME_LONGEST && n < MACBIN_HEADER_LENGTH) {
        return true;
    }
    if (p[0] == 0 && p[1] == 5 && n < 4) {
        return true;
    }
    return p[0] == 0xC5 && n < 4;
}

// CONTAINER_READ means the record has been updated and the read position moved, so the caller must
// look at the input again. NO_CONTAINER leaves both untouched, and the bytes are judged as plain
// text.
enum Container {
    NO_CONTAINER,
    CONTAINER_READ,
    CONTAINER_WAIT,
    CONTAINER_FAILED,
    CONTAINER_NOT_DSC
};

Container dsc_try_container(CDSC* dsc) {
    const unsigned char* p = dsc_unread(dsc);
    unsigned int n = dsc_unread_length(dsc);
    if (n >= 4 && p[0] == 0xC5 && p[1] == 0xD0 && p[2] == 0xD3 && p[3] == 0xC6) {
        if (n < DOSEPS_HEADER_LENGTH) {
            return CONTAINER_WAIT;
        }
        return dsc_read_doseps(dsc) == 0 ? CONTAINER_READ : CONTAINER_FAILED;
    }
    if (n >= 4 && p[0] == 0 && p[1] == 5 && p[2] == 0x16 && (p[3] == 0 || p[3] == 7)) {
        if (n < APPLESINGLE_HEADER_LENGTH) {
            return CONTAINER_WAIT;
        }
        unsigned int version = dsc_get_bigendian_dword(p + 4);
        if (version == 0x00010000 || version == 0x00020000) {
            // The 16-bit count keeps this sum far from overflow. 339 entries give 26 + 12 * 339 =
            // 4094 and pass; 340 give 4106 and are refused instead of waited for.
            unsigned int table = APPLESINGLE_HEADER_LENGTH +
                                 APPLESINGLE_ENTRY_LENGTH * dsc_get_bigendian_word(p + 24);
            if (table > APPLESINGLE_MAX_TABLE) {
                return CONTAINER_FAILED;
            }
            if (n < table) {
                return CONTAINER_WAIT;
            }
            int code = dsc_read_applesingle(dsc);
            if (code == CDSC_SCAN_NOT_DSC) {
                return CONTAINER_NOT_DSC;
            }
            return code == 0 ? CONTAINER_READ : CONTAINER_FAILED;
        }
        // The magic matched but the version is not one of the two handled, so the bytes go on to
        // the plain text tests.
        return NO_CONTAINER;
    }
    // Only a MacBinary file that says it holds EPS is looked into (see dsc/macbinary.h).
    if (macbinary::header_plausible(p, n) &&
        std::memcmp(p + macbinary::FILE_TYPE, "EPSF", 4) == 0) {
        return dsc_read_macbin(dsc) == 0 ? CONTAINER_READ : CONTAINER_FAILED;
    }
    return NO_CONTAINER;
}

// Reads the first PostScript line and judges it.
int dsc_first_line(CDSC* dsc) {
    unsigned int len = dsc_read_line(dsc);
    if (len == 0) {
        return CDSC_SCAN_NEED_DATA;
    }
    const char* line = dsc->line;
    // A container whose PostScript section is empty: what was read lies beyond it.
    unsigned int start = dsc_line_start(dsc);
    // A zero doseps_end or file_length means no limit is known and switches its half of the test
    // off.
    if ((dsc->doseps_end != 0 && start >= dsc->doseps_end) ||
        (dsc->file_length != 0 && start >= dsc->file_length)) {
        dsc->scan_section = CDSC_SECTION_COMMENTS;
        return CDSC_SCAN_NOT_DSC;
    }
    dsc->dsc_version = dsc_add_line(dsc, line, len);
    if (dsc_is_keyword(line, len, "%!PS-Adobe")) {
        dsc->dsc = 1;
        dsc->begincomments = dsc_line_start(dsc);
        if (dsc->dsc_version == nullptr) {
            return CDSC_SCAN_FAILED;
        }
        // Index 14 is just behind a version of the form "-3.0": "%!PS-Adobe" takes 10 characters
        // and the version 4. In "%!PS-Adobe-3.0 EPSF-3.0" the loop steps over the blank at 14 and
        // finds "EPSF-" at 15. On a shorter line neither the loop nor the test runs.
        unsigned int i = 14;
        while (i < len && (line[i] == ' ' || line[i] == '\t')) {
            i++;
        }
        if (i < len && dsc_is_keyword(line + i, len - i, "EPSF-")) {
            dsc->epsf = 1;
        }
        dsc->scan_section = CDSC_SECTION_COMMENTS;
        return CDSC_PSADOBE;
    }
    dsc->scan_section = CDSC_SECTION_COMMENTS;
    return CDSC_SCAN_NOT_DSC;
}

} // namespace

unsigned int dsc_get_dword(const unsigned char* buf) {
    // Each byte is widened to unsigned before the shift, because a promoted signed int could
    // overflow at << 24. Bytes 1E 00 00 00 give 30.
    return static_cast<unsigned int>(buf[0]) | (static_cast<unsigned int>(buf[1]) << 8) |
           (static_cast<unsigned int>(buf[2]) << 16) | (static_cast<unsigned int>(buf[3]) << 24);
}

unsigned int dsc_get_word(const unsigned char* buf) {
    return static_cast<unsigned int>(buf[0]) | (static_cast<unsigned int>(buf[1]) << 8);
}

unsigned int dsc_get_bigendian_dword(const unsigned char* buf) {
    // The first byte is the most significant: 00 00 01 00 gives 256.
    return (static_cast<unsigned int>(buf[0]) << 24) | (static_cast<unsigned int>(buf[1]) << 16) |
           (static_cast<unsigned int>(buf[2]) << 8) | static_cast<unsigned int>(buf[3]);
}

unsigned int dsc_get_bigendian_word(const unsigned char* buf) {
    return (static_cast<unsigned int>(buf[0]) << 8) | static_cast<unsigned int>(buf[1]);
}

int dsc_read_doseps(CDSC* dsc) {
    const unsigned char* p = dsc_unread(dsc);
    unsigned int ps_begin = dsc_get_dword(p + 4);
    // PostScript that would start inside the header, or further away than a skip can reach,
    // makes the header unusable.
    if (ps_begin < DOSEPS_HEADER_LENGTH || ps_begin > INT_MAX) {
        return -1;
    }
    auto* doseps = static_cast<CDSCDOSEPS*>(dsc_memalloc(dsc, sizeof(CDSCDOSEPS)));
    if (doseps == nullptr) {
        return -1;
    }
    doseps->ps_begin = ps_begin;
    doseps->ps_length = dsc_get_dword(p + 8);
    doseps->wmf_begin = dsc_get_dword(p + 12);
    doseps->wmf_length = dsc_get_dword(p + 16);
    doseps->tiff_begin = dsc_get_dword(p + 20);
    doseps->tiff_length = dsc_get_dword(p + 24);
    doseps->checksum = dsc_get_word(p + 28);
    unsigned long long ps_end = static_cast<unsigned long long>(ps_begin) + doseps->ps_length;
    // A section running past a known file end is cut, not refused. With ps_begin 100, ps_length
    // 2000 and a 1000-byte file, the length becomes 900 and the end 1000. If ps_begin itself lies
    // past the end, the length becomes 0 and dsc_first_line reports the section as empty.
    if (dsc->file_length != 0 && ps_end > dsc->file_length) {
        doseps->ps_length = ps_begin < dsc->file_length ? dsc->file_length - ps_begin : 0;
        ps_end = static_cast<unsigned long long>(ps_begin) + doseps->ps_length;
    }
    dsc->doseps = doseps;
    // With no known file length the sum can exceed 32 bits, so it is capped; a plain cast would
    // wrap to a small, wrong end.
    dsc->doseps_end = ps_end > UINT_MAX ? UINT_MAX : static_cast<unsigned int>(ps_end);
    dsc->data_index += DOSEPS_HEADER_LENGTH;
    dsc->line_count = 0;
    // ps_begin counts from the start of the header, of which 30 bytes are already consumed. The
    // INT_MAX check above keeps the rest within an int.
    dsc->skip_bytes = static_cast<int>(ps_begin - DOSEPS_HEADER_LENGTH);
    if (doseps->tiff_begin != 0) {
        dsc->preview = CDSC_PREVIEW_TIFF;
    }
    // Tested after TIFF, so a header that names both previews is reported as a metafile.
    if (doseps->wmf_begin != 0) {
        dsc->preview = CDSC_PREVIEW_METAFILE;
    }
    return 0;
}

int dsc_read_macbin(CDSC* dsc) {
    const unsigned char* p = dsc_unread(dsc);
    unsigned long long data_length = dsc_get_bigendian_dword(p + macbinary::DATA_LENGTH);
    // Rounds up to the next 128-byte boundary: 1000 data bytes give 1255 / 128 * 128 = 1152.
    unsigned long long resource_begin = macbinary::resource_begin(data_length);
    unsigned long long resource_length = dsc_get_bigendian_dword(p + macbinary::RESOURCE_LENGTH);
    // This also covers the cast for doseps_end below, since the padded offset is never less than
    // header plus data length.
    if (resource_begin > UINT_MAX) {
        return -1;
    }
    if (dsc->file_length != 0 && resource_begin + resource_length > dsc->file_length) {
        return -1;
    }
    auto* macbin = static_cast<CDSCMACBIN*>(dsc_memalloc(dsc, sizeof(CDSCMACBIN)));
    if (macbin == nullptr) {
        return -1;
    }
    macbin->data_begin = MACBIN_HEADER_LENGTH;
    macbin->data_length = static_cast<unsigned int>(data_length);
    macbin->resource_begin = static_cast<unsigned int>(resource_begin);
    macbin->resource_length = static_cast<unsigned int>(resource_length);
    dsc->macbin = macbin;
    dsc->doseps_end = static_cast<unsigned int>(MACBIN_HEADER_LENGTH + data_length);
    dsc->data_index += MACBIN_HEADER_LENGTH;
    // Line counting restarts with the PostScript. No skip_bytes is needed, as the data fork
    // directly follows the header.
    dsc->line_count = 0;
    dsc->preview = CDSC_PREVIEW_PICT;
    return 0;
}

// Returns 0, -1 (unusable header) or CDSC_SCAN_NOT_DSC (no data fork after the entry table).
int dsc_read_applesingle(CDSC* dsc) {
    const unsigned char* p = dsc_unread(dsc);
    unsigned int count = dsc_get_bigendian_word(p + 24);
    unsigned int table = APPLESINGLE_HEADER_LENGTH + APPLESINGLE_ENTRY_LENGTH * count;
    // Zeroed so that a fork without an entry has offset and length 0 and passes the range checks
    // below. If an id occurs twice, the later entry wins.
    CDSCMACBIN forks{};
    for (unsigned int i = 0; i < count; i++) {
        const unsigned char* entry = p + APPLESINGLE_HEADER_LENGTH + APPLESINGLE_ENTRY_LENGTH * i;
        unsigned int id = dsc_get_bigendian_dword(entry);
        if (id == 1) {
            forks.data_begin = dsc_get_bigendian_dword(entry + 4);
            forks.data_length = dsc_get_bigendian_dword(entry + 8);
        } else if (id == 2) {
            forks.resource_begin = dsc_get_bigendian_dword(entry + 4);
            forks.resource_length = dsc_get_bigendian_dword(entry + 8);
        }
    }
    unsigned long long data_end =
        static_cast<unsigned long long>(forks.data_begin) + forks.data_length;
    unsigned long long resource_end =
        static_cast<unsigned long long>(forks.resource_begin) + forks.resource_length;
    if (dsc->file_length != 0 && (data_end > dsc->file_length || resource_end > dsc->file_length)) {
        return -1;
    }
    // An absent data fork (offset 0) and one that would start inside the table both count as no
    // data.
    bool has_data = forks.data_begin >= table;
    if (has_data && (data_end > UINT_MAX || forks.data_begin - table > INT_MAX)) {
        return -1;
    }
    auto* macbin = static_cast<CDSCMACBIN*>(dsc_memalloc(dsc, sizeof(CDSCMACBIN)));
    if (macbin == nullptr) {
        return -1;
    }
    *macbin = forks;
    // Set before the has_data test, so the fork positions and preview type are recorded even when
    // there is nothing to scan.
    dsc->macbin = macbin;
    dsc->preview = CDSC_PREVIEW_PICT;
    // A file without a data fork after its entry table (an AppleDouble header file) holds no
    // PostScript to scan.
    if (!has_data) {
        return CDSC_SCAN_NOT_DSC;
    }
    dsc->doseps_end = static_cast<unsigned int>(data_end);
    dsc->data_index += table;
    // With two entries the table ends at 26 + 24 = 50, so a data fork at 82 leaves 32 bytes to
    // skip.
    dsc->skip_bytes = static_cast<int>(forks.data_begin - table);
    dsc->line_count = 0;
    return 0;
}

int dsc_scan_type(CDSC* dsc) {
    // Every continue follows consumed bytes, so the loop cannot spin on the same input.
    for (;;) {
        if (dsc_unread_length(dsc) == 0) {
            return CDSC_SCAN_NEED_DATA;
        }
        // The gap may be longer than the bytes held: with 100 to skip and 40 unread, 40 go now and
        // 60 stay in skip_bytes for the next call.
        if (dsc->skip_bytes > 0) {
            unsigned int n = dsc_unread_length(dsc);
            if (static_cast<unsigned int>(dsc->skip_bytes) < n) {
                n = static_cast<unsigned int>(dsc->skip_bytes);
            }
            dsc->data_index += n;
            dsc->skip_bytes -= static_cast<int>(n);
            if (dsc->skip_bytes > 0) {
                return CDSC_SCAN_NEED_DATA;
            }
        }
        if (dsc->skip_pjl && !dsc_skip_pjl(dsc)) {
            return CDSC_SCAN_NEED_DATA;
        }
        // Counted again because both skips above may have used up the input.
        unsigned int n = dsc_unread_length(dsc);
        if (n == 0) {
            return CDSC_SCAN_NEED_DATA;
        }
        const unsigned char* p = dsc_unread(dsc);
        if (p[0] == 4) {
            dsc->data_index++;
            dsc->ctrld = 1;
            continue; // the byte after it is looked at afresh, however the input was cut
        }
        if (p[0] == 27) {
            // The sequence is ESC plus 8 characters, so 9 bytes must be held before the
            // comparison. Any other text after ESC falls through to the tests below.
            if (n < 9) {
                return CDSC_SCAN_NEED_DATA;
            }
            if (std::memcmp(p + 1, "%-12345X", 8) == 0) {
                dsc->skip_pjl = 1;
                dsc->pjl = 1;
                dsc->data_index += 9;
                continue;
            }
        }
        // A container is recognised once; its PostScript is then judged as plain text.
        if (dsc->doseps == nullptr && dsc->macbin == nullptr) {
            // Has to precede dsc_try_container, which would answer NO_CONTAINER for a header cut
            // short and let binary bytes be read as a text line.
            if (dsc_container_undecided(p, n)) {
                return CDSC_SCAN_NEED_DATA;
            }
            switch (dsc_try_container(dsc)) {
            case CONTAINER_WAIT:
                return CDSC_SCAN_NEED_DATA;
            case CONTAINER_FAILED:
                return CDSC_SCAN_FAILED;
            case CONTAINER_NOT_DSC:
                dsc->scan_section = CDSC_SECTION_COMMENTS;
                return CDSC_SCAN_NOT_DSC;
            case CONTAINER_READ:
                continue; // skip the gap and look at the start of the PostScript
            case NO_CONTAINER:
                break;
            }
        }
        if (n < 2) {
            return CDSC_SCAN_NEED_DATA;
        }
        if (p[0] == '%' && p[1] == 'P') {
            // Waits so that a "%PDF-" split between two calls is not taken for an ordinary first
            // line.
            if (n < 5) {
                return CDSC_SCAN_NEED_DATA;
            }
            if (std::memcmp(p, "%PDF-", 5) == 0) {
                dsc->pdf = 1;
                dsc->scan_section = CDSC_SECTION_COMMENTS;
                return CDSC_SCAN_OK;
            }
        }
        return dsc_first_line(dsc);
    }
}
