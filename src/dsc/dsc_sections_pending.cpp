// Minimal section scanners and value readers, kept only until the full header, body and DCS
// scanners are in place: they find where the header, prolog, setup, pages and trailer lie and
// read %%BoundingBox: and %%Pages:, and nothing more. The real scanners replace this file.
#include <climits>
#include <cstdlib>
#include <cstring>

#include "dsc/dsc_internal.h"

// Divides a document into sections one line at a time, by a state machine held in scan_section.
// Each scanner looks at the current line, records byte offsets in the record and either accepts
// the line or moves to the next state and returns CDSC_SCAN_RESCAN, so that the same line is
// examined again there. A missing section is therefore passed over without losing the line that
// revealed its absence. The path runs from comments through preview, defaults, prolog, setup and
// pages to the trailer. Section ends are pushed forward with each accepted line, so they hold even
// if the closing comment never comes.
int dsc_get_int(const char* line, unsigned int len, unsigned int* offset) {
    unsigned int i = 0;
    // Limits the scan to what the digits buffer can hold together with its terminator.
    if (len > 255) {
        len = 255;
    }
    while (i < len && (line[i] == ' ' || line[i] == '\t')) {
        i++;
    }
    char digits[256];
    unsigned int n = 0;
    // strchr also finds the terminating zero of its search string, so a zero byte in the line has
    // to be excluded separately.
    while (i < len && (std::strchr("0123456789+-", line[i]) != nullptr && line[i] != '\0')) {
        digits[n++] = line[i++];
    }
    digits[n] = '\0';
    // Blanks after the number are consumed too, so the offset leads straight to the next value.
    // For " 10 20" the first call returns 10 and sets the offset to 4.
    while (i < len && (line[i] == ' ' || line[i] == '\t')) {
        i++;
    }
    if (offset != nullptr) {
        *offset = i;
    }
    // Conversion stops at the first character that does not fit: "12-5" gives 12, although the
    // offset passes the whole run. With no digits the value is 0.
    long long value = std::strtoll(digits, nullptr, 10);
    // Clamps instead of truncating, so 99999999999 becomes INT_MAX and not an arbitrary smaller
    // number.
    if (value > INT_MAX) {
        return INT_MAX;
    }
    if (value < INT_MIN) {
        return INT_MIN;
    }
    return static_cast<int>(value);
}

namespace {

// Reads four integers after the keyword into a new box.
void dsc_pending_bbox(CDSC* dsc, CDSCBBOX** target, unsigned int offset) {
    // The values are gathered here first, so a line with fewer than four numbers leaves the
    // existing box untouched.
    int v[4];
    unsigned int pos = offset;
    for (int& value : v) {
        unsigned int used = 0;
        if (pos >= dsc->line_length) {
            return;
        }
        value = dsc_get_int(dsc->line + pos, dsc->line_length - pos, &used);
        // No progress means the text is not a number. For " (atend)" the first call consumes just
        // the blank and yields 0, the second stops at the parenthesis with used = 0, and the
        // function gives up.
        if (used == 0) {
            return;
        }
        pos += used;
    }
    // A box from an earlier line is reused and overwritten, so the last complete line wins.
    if (*target == nullptr) {
        *target = static_cast<CDSCBBOX*>(dsc_memalloc(dsc, sizeof(CDSCBBOX)));
        if (*target == nullptr) {
            return;
        }
    }
    **target = CDSCBBOX{v[0], v[1], v[2], v[3]};
}

// The most recent section that has ended, for lines found between sections.
unsigned int* dsc_last_section_end(CDSC* dsc) {
    // Ordered from the latest section to the earliest, so the first end that is set belongs to the
    // most recent one. An offset of 0 counts as not set. The address is returned so that the
    // caller can move that end.
    unsigned int* ends[] = {&dsc->endsetup, &dsc->endprolog, &dsc->enddefaults,
                            &dsc->endpreview, &dsc->endcomments};
    for (unsigned int* end : ends) {
        if (*end != 0) {
            return end;
        }
    }
    return nullptr;
}

} // namespace

// Accepts header lines until %%EndComments or until a line that cannot belong to the header.
int dsc_scan_comments(CDSC* dsc) {
    dsc->id = CDSC_COMMENT_NONE;
    if (dsc_line_is(dsc, "%%EndComments")) {
        dsc->id = CDSC_ENDCOMMENTS;
        // The closing line belongs to the header, so the end lies behind it. When the header ends
        // without one, the end is placed before the line that stopped it.
        dsc->endcomments = dsc_line_end(dsc);
        dsc->scan_section = CDSC_SECTION_PRE_PREVIEW;
        return CDSC_SCAN_OK;
    }
    const char* l = dsc->line;
    // A percent sign followed by a blank or a line end is an ordinary remark, not a DSC comment.
    // The length is tested first so that l[1] exists.
    bool plain = dsc->line_length >= 2 && l[0] == '%' &&
                 (l[1] == ' ' || l[1] == '\t' || l[1] == '\r' || l[1] == '\n');
    // %%BeginComments is exempted first because it would otherwise match the %%Begin test and end
    // the header it opens.
    if (!dsc_line_is(dsc, "%%BeginComments") &&
        (dsc_is_section(dsc) || plain || l[0] != '%' || dsc_line_is(dsc, "%%Begin"))) {
        dsc->endcomments = dsc_line_start(dsc);
        dsc->scan_section = CDSC_SECTION_PRE_PREVIEW;
        return CDSC_SCAN_RESCAN;
    }
    if (dsc_line_is(dsc, "%%BoundingBox:")) {
        dsc->id = CDSC_BOUNDINGBOX;
        // 14 is the length of "%%BoundingBox:", so reading starts right behind the colon. The 8
        // used for the next two keywords is found the same way.
        dsc_pending_bbox(dsc, &dsc->bbox, 14);
    } else if (dsc_line_is(dsc, "%%Pages:")) {
        dsc->id = CDSC_PAGES;
        // A deferred count such as (atend) reads as 0, and a negative one is stored as 0, because
        // page_pages is unsigned.
        int pages = dsc_get_int(dsc->line + 8, dsc->line_length - 8, nullptr);
        dsc->page_pages = pages > 0 ? static_cast<unsigned int>(pages) : 0;
    } else if (dsc_line_is(dsc, "%%Title:")) {
        dsc->id = CDSC_TITLE;
        dsc->dsc_title = dsc_add_line(dsc, dsc->line + 8, dsc->line_length - 8);
    }
    dsc->endcomments = dsc_line_end(dsc);
    return CDSC_SCAN_OK;
}

int dsc_scan_preview(CDSC* dsc) {
    dsc->id = CDSC_COMMENT_NONE;
    if (dsc->scan_section == CDSC_SECTION_PRE_PREVIEW) {
        // Blank lines before the section are accepted without changing the state or any offset.
        if (dsc_is_blank_line(dsc)) {
            return CDSC_SCAN_OK;
        }
        // There is no preview: its offsets stay as they were and the same line is offered to the
        // defaults scanner.
        if (!dsc_line_is(dsc, "%%BeginPreview")) {
            dsc->scan_section = CDSC_SECTION_PRE_DEFAULTS;
            return CDSC_SCAN_RESCAN;
        }
        dsc->id = CDSC_BEGINPREVIEW;
        dsc->beginpreview = dsc_line_start(dsc);
        dsc->endpreview = dsc_line_end(dsc);
        dsc->scan_section = CDSC_SECTION_PREVIEW;
        // A preview kind that is already set is kept; only an undetermined one becomes
        // interchange.
        if (dsc->preview == CDSC_PREVIEW_NONE) {
            dsc->preview = CDSC_PREVIEW_INTERCHANGE;
        }
        return CDSC_SCAN_OK;
    }
    // The start of another section ends the preview even without %%EndPreview, and the end is set
    // before that line. A repeated %%BeginPreview is treated as content.
    if (dsc_is_section(dsc) && !dsc_line_is(dsc, "%%BeginPreview")) {
        dsc->endpreview = dsc_line_start(dsc);
        dsc->scan_section = CDSC_SECTION_PRE_DEFAULTS;
        return CDSC_SCAN_RESCAN;
    }
    dsc->endpreview = dsc_line_end(dsc);
    if (dsc_line_is(dsc, "%%EndPreview")) {
        dsc->id = CDSC_ENDPREVIEW;
        dsc->scan_section = CDSC_SECTION_PRE_DEFAULTS;
    }
    return CDSC_SCAN_OK;
}

// Works like the preview scanner: wait for the opening line, extend the end line by line, then
// hand over to the prolog.
int dsc_scan_defaults(CDSC* dsc) {
    dsc->id = CDSC_COMMENT_NONE;
    if (dsc->scan_section == CDSC_SECTION_PRE_DEFAULTS) {
        if (dsc_is_blank_line(dsc)) {
            return CDSC_SCAN_OK;
        }
        if (!dsc_line_is(dsc, "%%BeginDefaults")) {
            dsc->scan_section = CDSC_SECTION_PRE_PROLOG;
            return CDSC_SCAN_RESCAN;
        }
        dsc->id = CDSC_BEGINDEFAULTS;
        dsc->begindefaults = dsc_line_start(dsc);
        dsc->enddefaults = dsc_line_end(dsc);
        dsc->scan_section = CDSC_SECTION_DEFAULTS;
        return CDSC_SCAN_OK;
    }
    // Begin lines of this section or the one before it do not close it. The later scanners extend
    // this list by one keyword each, so a misplaced earlier Begin line is kept as content.
    if (dsc_is_section(dsc) && !dsc_line_is(dsc, "%%BeginPreview") &&
        !dsc_line_is(dsc, "%%BeginDefaults")) {
        dsc->enddefaults = dsc_line_start(dsc);
        dsc->scan_section = CDSC_SECTION_PRE_PROLOG;
        return CDSC_SCAN_RESCAN;
    }
    dsc->enddefaults = dsc_line_end(dsc);
    if (dsc_line_is(dsc, "%%EndDefaults")) {
        dsc->id = CDSC_ENDDEFAULTS;
        dsc->scan_section = CDSC_SECTION_PRE_PROLOG;
    }
    return CDSC_SCAN_OK;
}

// Unlike its neighbours, this section needs no opening comment: the first line that starts no
// other section opens the prolog. There is no test for blank lines here either.
int dsc_scan_prolog(CDSC* dsc) {
    dsc->id = CDSC_COMMENT_NONE;
    if (dsc->scan_section == CDSC_SECTION_PRE_PROLOG) {
        if (dsc_is_section(dsc) && !dsc_line_is(dsc, "%%BeginProlog")) {
            dsc->scan_section = CDSC_SECTION_PRE_SETUP;
            return CDSC_SCAN_RESCAN;
        }
        dsc->id = CDSC_BEGINPROLOG;
        dsc->beginprolog = dsc_line_start(dsc);
        dsc->endprolog = dsc_line_end(dsc);
        dsc->scan_section = CDSC_SECTION_PROLOG;
        // A line that opened the prolog implicitly goes on to the code below, where it is counted
        // as content.
        if (dsc_line_is(dsc, "%%BeginProlog")) {
            return CDSC_SCAN_OK;
        }
    }
    if (dsc_is_section(dsc) && !dsc_line_is(dsc, "%%BeginPreview") &&
        !dsc_line_is(dsc, "%%BeginDefaults") && !dsc_line_is(dsc, "%%BeginProlog")) {
        dsc->endprolog = dsc_line_start(dsc);
        dsc->scan_section = CDSC_SECTION_PRE_SETUP;
        return CDSC_SCAN_RESCAN;
    }
    dsc->endprolog = dsc_line_end(dsc);
    if (dsc_line_is(dsc, "%%EndProlog")) {
        dsc->id = CDSC_ENDPROLOG;
        dsc->scan_section = CDSC_SECTION_PRE_SETUP;
    }
    return CDSC_SCAN_OK;
}

// As with preview and defaults, only an explicit %%BeginSetup opens this section; any other line
// that is not blank leads on to the pages.
int dsc_scan_setup(CDSC* dsc) {
    dsc->id = CDSC_COMMENT_NONE;
    if (dsc->scan_section == CDSC_SECTION_PRE_SETUP) {
        if (dsc_is_blank_line(dsc)) {
            return CDSC_SCAN_OK;
        }
        if (!dsc_line_is(dsc, "%%BeginSetup")) {
            dsc->scan_section = CDSC_SECTION_PRE_PAGE;
            return CDSC_SCAN_RESCAN;
        }
        dsc->id = CDSC_BEGINSETUP;
        dsc->beginsetup = dsc_line_start(dsc);
        dsc->endsetup = dsc_line_end(dsc);
        dsc->scan_section = CDSC_SECTION_SETUP;
        return CDSC_SCAN_OK;
    }
    if (dsc_is_section(dsc) && !dsc_line_is(dsc, "%%BeginPreview") &&
        !dsc_line_is(dsc, "%%BeginDefaults") && !dsc_line_is(dsc, "%%BeginProlog") &&
        !dsc_line_is(dsc, "%%BeginSetup")) {
        dsc->endsetup = dsc_line_start(dsc);
        dsc->scan_section = CDSC_SECTION_PRE_PAGE;
        return CDSC_SCAN_RESCAN;
    }
    dsc->endsetup = dsc_line_end(dsc);
    if (dsc_line_is(dsc, "%%EndSetup")) {
        dsc->id = CDSC_ENDSETUP;
        dsc->scan_section = CDSC_SECTION_PRE_PAGE;
    }
    return CDSC_SCAN_OK;
}

// Before the first page, stray lines are added to the section that ended last. Once in the page
// state, each %%Page: line closes the current page and opens the next.
int dsc_scan_page(CDSC* dsc) {
    dsc->id = CDSC_COMMENT_NONE;
    if (dsc->scan_section == CDSC_SECTION_PRE_PAGE) {
        // Changes the state and rescans, so that pages are created in one place only, the branch
        // further down.
        if (dsc_line_is(dsc, "%%Page:")) {
            dsc->scan_section = CDSC_SECTION_PAGE;
            return CDSC_SCAN_RESCAN;
        }
        unsigned int* end = dsc_last_section_end(dsc);
        if (dsc_line_is(dsc, "%%Trailer") || dsc_line_is(dsc, "%%EOF")) {
            // The preceding section is stretched up to the trailer, so no gap is left between
            // them.
            if (end != nullptr) {
                *end = dsc_line_start(dsc);
            }
            dsc->scan_section = CDSC_SECTION_PRE_TRAILER;
            return CDSC_SCAN_RESCAN;
        }
        // If the setup ended at 500 and a stray line covers 500 to 540, endsetup moves to 540.
        if (end != nullptr) {
            *end = dsc_line_end(dsc);
        }
        return CDSC_SCAN_OK;
    }
    // Valid only until dsc_add_page runs, since that call may move the array. That is why the new
    // page is looked up afresh after it.
    CDSCPAGE* last = dsc->page_count > 0 ? &dsc->page[dsc->page_count - 1] : nullptr;
    if (dsc_line_is(dsc, "%%Page:")) {
        dsc->id = CDSC_PAGE;
        if (last != nullptr) {
            last->end = dsc_line_start(dsc);
        }
        // Pages are numbered in order of appearance and get an empty label; the arguments on the
        // line are not read. dsc_add_page can report failure after it has added the page, so
        // scanning stops only if there is no page at all.
        if (dsc_add_page(dsc, static_cast<int>(dsc->page_count) + 1, "") != 0 &&
            dsc->page_count == 0) {
            dsc->scan_section = CDSC_SECTION_PRE_PAGE;
            return CDSC_SCAN_FAILED;
        }
        CDSCPAGE& page = dsc->page[dsc->page_count - 1];
        page.begin = dsc_line_start(dsc);
        page.end = dsc_line_end(dsc);
        return CDSC_SCAN_OK;
    }
    // The last page ends where the trailer begins, and the rescan lets the trailer scanner record
    // the line.
    if (dsc_line_is(dsc, "%%Trailer")) {
        dsc->id = CDSC_TRAILER;
        if (last != nullptr) {
            last->end = dsc_line_start(dsc);
        }
        dsc->scan_section = CDSC_SECTION_PRE_TRAILER;
        return CDSC_SCAN_RESCAN;
    }
    if (last != nullptr) {
        last->end = dsc_line_end(dsc);
    }
    return CDSC_SCAN_OK;
}

int dsc_scan_trailer(CDSC* dsc) {
    dsc->id = CDSC_COMMENT_NONE;
    if (dsc->scan_section == CDSC_SECTION_PRE_TRAILER) {
        if (dsc_line_is(dsc, "%%Trailer") || dsc_line_is(dsc, "%%EOF")) {
            // An %%EOF without a preceding %%Trailer also opens the trailer, but keeps its own id.
            dsc->id = dsc_line_is(dsc, "%%EOF") ? CDSC_EOF : CDSC_TRAILER;
            dsc->begintrailer = dsc_line_start(dsc);
            dsc->endtrailer = dsc_line_end(dsc);
            dsc->scan_section = CDSC_SECTION_TRAILER;
        } else if (dsc->beginsetup != dsc->endsetup) {
            // Different begin and end offsets show that a setup exists, so lines before the
            // trailer are added to it; otherwise they go to the prolog, if there is one.
            dsc->endsetup = dsc_line_end(dsc);
        } else if (dsc->beginprolog != dsc->endprolog) {
            dsc->endprolog = dsc_line_end(dsc);
        }
        return CDSC_SCAN_OK;
    }
    // A box given here replaces the one from the header, which is how a value deferred with
    // (atend) gets filled in.
    if (dsc_line_is(dsc, "%%BoundingBox:")) {
        dsc->id = CDSC_BOUNDINGBOX;
        dsc_pending_bbox(dsc, &dsc->bbox, 14);
    }
    dsc->endtrailer = dsc_line_end(dsc);
    return CDSC_SCAN_OK;
}

int dsc_dcs2_fixup(CDSC* dsc) {
    (void)dsc;
    return 0;
}

const char* dsc_find_platefile(CDSC* dsc, int page) {
    (void)dsc;
    (void)page;
    return nullptr;
}
