// The push scanner: the 8 KB input buffer, splitting the input into lines, skipping embedded
// binary data and documents, and handing each line to the scanner of the current section.
//
// Lines are found the same way whatever the block sizes the caller feeds: a CR that is the last
// buffered byte waits for the next byte (so a CR LF pair is always one line), and a line without
// a terminator is cut into pieces of exactly 4096 bytes. Every position in the record therefore
// depends on the input only.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dsc/dsc_internal.h"

namespace {

constexpr unsigned int DSC_COMPACT_AT = 4096; // compact the buffer above this fill
constexpr int DSC_MAX_RESCAN = 32;            // guard against a scanner that never settles

bool dsc_starts(const char* line, unsigned int len, std::string_view keyword) {
    return dsc_is_keyword(line, len, keyword);
}

// Converts a count token, keeping it within [0, INT_MAX - 1] so that count + 1 cannot overflow
// and a negative count never starts a skip.
int dsc_count_value(const char* token) {
    char* end = nullptr;
    long long value = std::strtoll(token, &end, 10);
    if (value < 0) {
        return 0;
    }
    if (value > INT_MAX - 1) {
        return INT_MAX - 1;
    }
    return static_cast<int>(value);
}

// %%BeginData: count [type [Bytes|Lines]]. Returns false when the line is to be dropped.
bool dsc_begin_data(CDSC* dsc) {
    char scratch[257];
    unsigned int n = dsc->line_length < 256 ? dsc->line_length : 256;
    std::memcpy(scratch, dsc->line, n);
    scratch[n] = '\0';
    const char* tokens[3] = {nullptr, nullptr, nullptr};
    int count = 0;
    char* p = scratch + 12;
    while (count < 3) {
        while (*p == ' ' || *p == '\r' || *p == '\n') {
            p++;
        }
        if (*p == '\0') {
            break;
        }
        tokens[count++] = p;
        while (*p != '\0' && *p != ' ' && *p != '\r' && *p != '\n') {
            p++;
        }
        if (*p != '\0') {
            *p++ = '\0';
        }
    }
    if (tokens[0] == nullptr) {
        int answer = dsc_error(dsc, CDSC_MSG_INCORRECT_USAGE, dsc->line, dsc->line_length);
        return answer != CDSC_ANSWER_IGNORE_ALL;
    }
    int value = dsc_count_value(tokens[0]);
    if (value == 0) {
        return true;
    }
    if (tokens[2] != nullptr && dsc_stricmp(tokens[2], "Lines") == 0) {
        if (dsc->skip_lines == 0) {
            dsc->skip_lines = value + 1;
        }
    } else if (dsc->skip_bytes == 0) {
        dsc->skip_bytes = value;
    }
    return true;
}

// Finds the end of the line that starts at `start` among `avail` unread bytes. Returns its
// length including the terminator, or 0 when it is not complete yet; sets *eol as the line
// reader defines it. Works on locals only, so the compiler need not reload the record.
unsigned int dsc_find_line_end(const char* start, unsigned int avail, bool input_ended, int* eol) {
    unsigned int window = avail < DSC_LINE_PIECE ? avail : DSC_LINE_PIECE;
    unsigned int at = dsc_find_terminator(start, window);
    if (at < window) {
        unsigned int length = at + 1;
        if (start[at] == '\r') {
            if (length < avail) {
                if (start[length] == '\n') {
                    length++;
                }
            } else if (!input_ended) {
                return 0; // the byte after this CR decides whether it is a CR LF pair
            }
        }
        *eol = 1;
        return length;
    }
    if (avail >= DSC_LINE_PIECE) {
        // An over-long line is handed out in pieces. Ctrl-Z counts as a terminator for line
        // numbering but does not end the line.
        if (std::memchr(start, 26, window) != nullptr) {
            *eol = 1;
        }
        return window;
    }
    // A last line without a terminator is still a line: every byte of the document belongs
    // to a section.
    return input_ended ? avail : 0;
}

// How many of the `room` bytes at data to buffer next. Where the plain-line pass goes on after
// the line they begin with, only the rest of that line: through its terminator, and the byte
// after a CR, which decides whether it is a CR LF pair. Not where the line reaches past the
// declared length or a container's PostScript, as the scan stops there and drops the bytes not
// buffered.
unsigned int dsc_buffer_next(CDSC* dsc, const char* data, unsigned int room) {
    if (!dsc_plain_pass_applies(dsc)) {
        return room;
    }
    const unsigned int at = dsc_find_terminator(data, room);
    const unsigned int through = at < room && data[at] == '\r' ? at + 2 : at + 1;
    const unsigned int rest = through < room ? through : room;
    const uint64_t end = uint64_t{dsc->data_offset} + dsc->data_length + rest;
    const bool within = (dsc->file_length == 0 || end <= dsc->file_length) &&
                        (dsc->doseps_end == 0 || end <= dsc->doseps_end);
    return within ? rest : room;
}

} // namespace

bool dsc_is_section(const CDSC* dsc) {
    if (!dsc_is_dsc_line(dsc)) {
        return false;
    }
    return dsc_line_is(dsc, "%%BeginPreview") || dsc_line_is(dsc, "%%BeginDefaults") ||
           dsc_line_is(dsc, "%%BeginProlog") || dsc_line_is(dsc, "%%BeginSetup") ||
           dsc_line_is(dsc, "%%Page:") || dsc_line_is(dsc, "%%Trailer") ||
           dsc_line_is(dsc, "%%EOF");
}

void dsc_unknown(CDSC* dsc) {
    if (dsc->debug_print_fn == nullptr) {
        return;
    }
    char text[320];
    int section = dsc->scan_section;
    const char* name = (section >= CDSC_SECTION_TYPE && section <= CDSC_SECTION_EOF)
                           ? dsc_scan_section_name[section]
                           : "";
    std::snprintf(text, sizeof text, "Unknown in %s section at line %d:\n  ", name,
                  static_cast<int>(dsc->line_count));
    dsc_debug_print(dsc, text);
    unsigned int n = dsc->line_length < 254 ? dsc->line_length : 254;
    if (dsc->line != nullptr && n > 0) {
        std::memcpy(text, dsc->line, n);
    }
    text[n] = '\0';
    dsc_debug_print(dsc, text);
    dsc_debug_print(dsc, "\n");
}

// The line reader proper. input_ended tells that no byte will follow the buffered ones, so a
// final CR needs no look-ahead.
static unsigned int dsc_read_line_at(CDSC* dsc, bool input_ended) {
    for (;;) {
        dsc->line = nullptr;
        unsigned long long pos =
            static_cast<unsigned long long>(dsc->data_offset) + dsc->data_index;
        if (dsc->eof || (dsc->file_length != 0 && pos >= dsc->file_length) ||
            (dsc->doseps_end != 0 && pos >= dsc->doseps_end)) {
            dsc->line = dsc->data + dsc->data_index;
            dsc->line_length = dsc->data_length - dsc->data_index;
            dsc->data_index = dsc->data_length;
            return dsc->line_length;
        }
        if (dsc->skip_bytes < 0) {
            dsc->skip_bytes = 0;
        }
        if (dsc->skip_bytes > 0) {
            unsigned int avail = dsc->data_length - dsc->data_index;
            unsigned int n = static_cast<unsigned int>(dsc->skip_bytes) < avail
                                 ? static_cast<unsigned int>(dsc->skip_bytes)
                                 : avail;
            dsc->data_index += n;
            dsc->skip_bytes -= static_cast<int>(n);
            if (dsc->skip_bytes > 0) {
                return 0;
            }
        }
        // The next line; lines counted by %%BeginData: ... Lines are consumed here too.
        const char* data = dsc->data;
        const unsigned int data_length = dsc->data_length;
        unsigned int index = dsc->data_index;
        unsigned int count = dsc->line_count;
        int eol = dsc->eol;
        int skip_lines = dsc->skip_lines;
        unsigned int length = 0;
        const char* line = nullptr;
        do {
            if (index >= data_length) {
                length = 0;
                line = data + index;
                break;
            }
            if (eol) {
                count++;
                if (skip_lines > 0) {
                    skip_lines--;
                }
            }
            eol = 0;
            line = data + index;
            length = dsc_find_line_end(line, data_length - index, input_ended, &eol);
            index += length;
        } while (skip_lines > 0 && length > 0);
        dsc->data_index = index;
        dsc->line_count = count;
        dsc->eol = eol;
        dsc->skip_lines = skip_lines;
        dsc->last_cr = 0; // a CR at the end of the buffer waits for its LF instead
        dsc->line = const_cast<char*>(line);
        dsc->line_length = length;
        if (length == 0) {
            return 0;
        }
        if (dsc->skip_lines < 0) {
            dsc->skip_lines = 0;
        }

        unsigned int len = length;
        if (dsc_starts(line, len, "%%")) {
            if (dsc->skip_document > 0 && dsc_starts(line, len, "%%EndDocument")) {
                dsc->skip_document--;
            }
            if (dsc_starts(line, len, "%%BeginData:")) {
                if (!dsc_begin_data(dsc)) {
                    continue; // answered Ignore all: drop the line, read the next one
                }
            } else if (dsc_starts(line, len, "%%BeginBinary:")) {
                int bytes = dsc_get_int(line + 14, len - 14, nullptr);
                if (bytes > 0 && dsc->skip_bytes == 0) {
                    dsc->skip_bytes = bytes;
                }
            }
            if (dsc_starts(line, len, "%%BeginDocument:") && dsc->skip_document < INT_MAX) {
                dsc->skip_document++;
            }
        }
        if (!dsc->long_line && dsc->line_length > CDSC_LINE_LENGTH) {
            dsc_error(dsc, CDSC_MSG_LINE_TOO_LONG, dsc->line, dsc->line_length);
            dsc->long_line = 1;
        }
        return dsc->line_length;
    }
}

unsigned int dsc_read_line(CDSC* dsc) {
    return dsc_read_line_at(dsc, false);
}

namespace {

int dsc_dispatch(CDSC* dsc) {
    switch (dsc->scan_section) {
    case CDSC_SECTION_COMMENTS:
        return dsc_scan_comments(dsc);
    case CDSC_SECTION_PRE_PREVIEW:
    case CDSC_SECTION_PREVIEW:
        return dsc_scan_preview(dsc);
    case CDSC_SECTION_PRE_DEFAULTS:
    case CDSC_SECTION_DEFAULTS:
        return dsc_scan_defaults(dsc);
    case CDSC_SECTION_PRE_PROLOG:
    case CDSC_SECTION_PROLOG:
        return dsc_scan_prolog(dsc);
    case CDSC_SECTION_PRE_SETUP:
    case CDSC_SECTION_SETUP:
        return dsc_scan_setup(dsc);
    case CDSC_SECTION_PRE_PAGE:
    case CDSC_SECTION_PAGE:
        return dsc_scan_page(dsc);
    case CDSC_SECTION_PRE_TRAILER:
    case CDSC_SECTION_TRAILER:
        return dsc_scan_trailer(dsc);
    case CDSC_SECTION_EOF:
        return CDSC_SCAN_OK;
    default:
        return CDSC_SCAN_FAILED;
    }
}

// Lines the reader has dealt with already.
bool dsc_reader_line(const CDSC* dsc) {
    if (dsc->line_length < 2 || dsc->line[0] != '%' || dsc->line[1] != '%') {
        return false;
    }
    return dsc_line_is(dsc, "%%BeginData:") || dsc_line_is(dsc, "%%BeginBinary:") ||
           dsc_line_is(dsc, "%%EndDocument") || dsc_line_is(dsc, "%%EndData") ||
           dsc_line_is(dsc, "%%EndBinary");
}

enum LineLoop { LINES_DONE, LINES_RETURN };

// Reads and dispatches the buffered lines. LINES_RETURN means the call ends now with 0.
LineLoop dsc_scan_lines(CDSC* dsc, bool input_ended) {
    for (;;) {
        dsc_scan_plain_lines(dsc);
        if (dsc_read_line_at(dsc, input_ended) == 0) {
            break;
        }
        if (dsc->id == CDSC_SCAN_NOT_DSC) {
            break;
        }
        unsigned int end = dsc_line_end(dsc);
        if ((dsc->file_length != 0 && end > dsc->file_length) ||
            (dsc->doseps_end != 0 && end > dsc->doseps_end) || dsc->eof) {
            return LINES_RETURN;
        }
        if (dsc->skip_document != 0 || dsc->skip_lines != 0 || dsc_reader_line(dsc)) {
            continue;
        }
        int code = CDSC_SCAN_RESCAN;
        for (int i = 0; i < DSC_MAX_RESCAN && code == CDSC_SCAN_RESCAN; i++) {
            code = dsc_dispatch(dsc);
        }
        if (code == CDSC_SCAN_NEED_DATA) {
            break;
        }
        if (code == CDSC_SCAN_NOT_DSC) {
            dsc->id = CDSC_SCAN_NOT_DSC;
            break;
        }
    }
    return LINES_DONE;
}

} // namespace

int dsc_scan_data(CDSC* dsc, const char* data, int length) {
    if (dsc == nullptr) {
        return CDSC_SCAN_FAILED;
    }
    if (dsc->id == CDSC_SCAN_NOT_DSC) {
        return CDSC_SCAN_NOT_DSC;
    }
    dsc->id = CDSC_SCAN_OK;
    if (dsc->eof) {
        return 0;
    }
    // A negative length, or no data, is taken as the end of input.
    bool input_ended = length <= 0 || data == nullptr;
    unsigned int remaining = input_ended ? 0 : static_cast<unsigned int>(length);

    if (input_ended) {
        // Lines completed by the end of input (a final CR) are scanned before the unterminated
        // rest is set aside.
        if (dsc->scan_section != CDSC_SECTION_TYPE && dsc_scan_lines(dsc, true) == LINES_RETURN) {
            dsc->eof = 1;
            return 0;
        }
        dsc->eof = 1;
    }

    while (dsc->id != CDSC_SCAN_NOT_DSC) {
        if (remaining > 0) {
            // Plain lines are taken in where they lie rather than copied first.
            const unsigned int passed = dsc_pass_plain_lines(dsc, data, remaining);
            data += passed;
            remaining -= passed;
        }
        unsigned int before = dsc->data_length - dsc->data_index;
        unsigned int taken = 0;
        if (remaining > 0) {
            if (dsc->data_length > DSC_COMPACT_AT) {
                std::memmove(dsc->data, dsc->data + dsc->data_index,
                             dsc->data_length - dsc->data_index);
                dsc->data_offset += dsc->data_index;
                dsc->data_length -= dsc->data_index;
                dsc->data_index = 0;
            }
            taken = CDSC_DATA_LENGTH - dsc->data_length;
            if (taken > remaining) {
                taken = remaining;
            }
            // The lines after the one begun are passed over where they lie.
            taken = dsc_buffer_next(dsc, data, taken);
            std::memcpy(dsc->data + dsc->data_length, data, taken);
            dsc->data_length += taken;
            data += taken;
            remaining -= taken;
        }
        if (dsc->scan_section == CDSC_SECTION_TYPE) {
            int code = dsc_scan_type(dsc);
            if (code == CDSC_SCAN_NEED_DATA) {
                return dsc->id;
            }
            dsc->id = code;
            if (code == CDSC_SCAN_NOT_DSC) {
                return CDSC_SCAN_NOT_DSC;
            }
            if (code == CDSC_SCAN_FAILED) {
                dsc->eof = 1; // the record is unusable: nothing more is looked at
                return CDSC_SCAN_FAILED;
            }
        }
        if (dsc_scan_lines(dsc, input_ended) == LINES_RETURN) {
            return 0;
        }
        if (remaining == 0) {
            break;
        }
        if (taken == 0 && dsc->data_length - dsc->data_index == before) {
            break; // no room and no progress: cannot happen with a sound reader
        }
    }
    return dsc->id;
}

int dsc_scan_blocks(CDSC* dsc, const char* data, size_t length, unsigned int block) {
    if (dsc == nullptr || block == 0 || block > DSC_BLOCK_MAX) {
        return CDSC_SCAN_FAILED;
    }
    int code = dsc->id == CDSC_SCAN_NOT_DSC ? CDSC_SCAN_NOT_DSC : CDSC_SCAN_OK;
    size_t pos = 0;
    while (pos < length && code != CDSC_SCAN_FAILED && code != CDSC_SCAN_NOT_DSC &&
           dsc->memory_exhausted == 0) {
        const size_t left = length - pos;
        const auto piece = static_cast<unsigned int>(left < 0x40000000 ? left : 0x40000000);
        const unsigned int passed = dsc_pass_plain_lines(dsc, data + pos, piece);
        if (passed > 0) {
            pos += passed;
            code = CDSC_SCAN_OK;
            continue;
        }
        // The rest of the block pos lies in, as its own call would see it, or only as much of
        // it as that call would buffer first.
        const size_t block_end = (pos / block + 1) * block;
        const auto left_in_block =
            static_cast<unsigned int>((block_end < length ? block_end : length) - pos);
        const unsigned int n = dsc_buffer_next(dsc, data + pos, left_in_block);
        code = dsc_scan_data(dsc, data + pos, static_cast<int>(n));
        pos += n;
    }
    return code;
}
