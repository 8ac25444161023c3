// The body-section scanners of the DSC parser: preview, defaults, prolog, setup, pages and
// trailer. They record where each section and page lies, collect the comments that belong
// there, and cope with documents embedded without %%BeginDocument, early trailers and
// unbalanced %%Begin/%%End pairs.
#include <cstdint>
#include <cstdio>

#include "dsc/dsc_internal.h"

namespace {

// Page comments whose values start right after their keyword.
constexpr std::string_view PAGE_ORIENTATION = "%%PageOrientation:";
// The keyword's length is also the offset handed to the value parser, so each of these constants
// has to include the colon.
constexpr std::string_view PAGE_BBOX = "%%PageBoundingBox:";
constexpr std::string_view PAGE_CROP_BOX = "%%PageCropBox:";

// The size of a string_view leaves out the terminating null, so the result is the offset of the
// first character after the keyword: 18 for "%%PageOrientation:" and 14 for "%%PageCropBox:".
constexpr int length_of(std::string_view keyword) {
    return static_cast<int>(keyword.size());
}

// Distances from the end of the input below which %%Trailer and %%EOF are taken as real.
constexpr uint64_t TRAILER_DISTANCE = 32768;
constexpr uint64_t EOF_DISTANCE = 100;

// Null while no page has been recorded, so callers test the result. Fetch it again after
// dsc_add_page, because a pointer taken earlier refers to the page before the new one.
CDSCPAGE* last_page(CDSC* dsc) {
    return dsc->page_count == 0 ? nullptr : &dsc->page[dsc->page_count - 1];
}

// Does nothing when there is no page. The end is exclusive: passing the start of the current line
// leaves that line out of the page, passing its end takes the line in.
void end_last_page(CDSC* dsc, unsigned int at) {
    if (CDSCPAGE* page = last_page(dsc))
        page->end = at;
}

// Lines that a section takes as its own although they begin a section elsewhere.
bool accepted_start(const CDSC* dsc, bool prolog, bool setup) {
    // The section scanners test this before dsc_is_section, so that a nested opening comment stays
    // inside the current section instead of closing it. The flags add %%BeginProlog and
    // %%BeginSetup; preview and defaults are accepted whatever the flags say.
    return dsc_line_is(dsc, "%%BeginPreview") || dsc_line_is(dsc, "%%BeginDefaults") ||
           (prolog && dsc_line_is(dsc, "%%BeginProlog")) ||
           (setup && dsc_line_is(dsc, "%%BeginSetup"));
}

// Some writers put the preview after the defaults; it is still the document's preview, so
// that a new preview replaces it rather than standing beside it.
bool preview_after_defaults(const CDSC* dsc) {
    // The recorded offsets double as "seen" marks. Once open_section has stored the preview's
    // range this turns false, so the step back to CDSC_SECTION_PRE_PREVIEW cannot repeat and the
    // rescans cannot loop.
    return dsc->begindefaults != 0 && dsc->beginpreview == 0 && dsc->endpreview == 0 &&
           dsc_line_is(dsc, "%%BeginPreview");
}

void unknown(CDSC* dsc) {
    dsc->id = CDSC_COMMENT_UNKNOWN;
    dsc_unknown(dsc);
}

// %%BeginX / %%EndX brackets counted in a prolog, setup or page; true when the line was one.
bool resource_bracket(CDSC* dsc, bool fonts, bool procsets) {
    // One row per keyword. Both halves of a pair point at the same counter through a member
    // pointer and differ in step, while font and procset mark the rows a caller can switch off.
    struct Bracket {
        std::string_view keyword;
        int code;
        int CDSC::*count;
        int step;
        bool font;
        bool procset;
    };
    static constexpr Bracket brackets[] = {
        {"%%BeginFont:", CDSC_BEGINFONT, &CDSC::begin_font_count, 1, true, false},
        {"%%EndFont", CDSC_ENDFONT, &CDSC::begin_font_count, -1, true, false},
        {"%%BeginFeature:", CDSC_BEGINFEATURE, &CDSC::begin_feature_count, 1, false, false},
        {"%%EndFeature", CDSC_ENDFEATURE, &CDSC::begin_feature_count, -1, false, false},
        {"%%BeginResource:", CDSC_BEGINRESOURCE, &CDSC::begin_resource_count, 1, false, false},
        {"%%EndResource", CDSC_ENDRESOURCE, &CDSC::begin_resource_count, -1, false, false},
        {"%%BeginProcSet:", CDSC_BEGINPROCSET, &CDSC::begin_procset_count, 1, false, true},
        {"%%EndProcSet", CDSC_ENDPROCSET, &CDSC::begin_procset_count, -1, false, true},
    };
    for (const Bracket& b : brackets) {
        // A row that is switched off is passed over, so its keyword ends as an unknown comment in
        // the caller. The setup section does this with %%BeginFont: and %%BeginProcSet:.
        if ((b.font && !fonts) || (b.procset && !procsets))
            continue;
        if (dsc_line_is(dsc, b.keyword)) {
            dsc->id = b.code;
            // An opening line followed by its closing line brings the counter back to 0. A surplus
            // closing line leaves -1, which dsc_check_match reports just like a missing one, since
            // it tests for anything other than zero.
            dsc->*b.count += b.step;
            return true;
        }
    }
    return false;
}

// End of the input that the early-trailer and early-EOF tests measure against.
uint64_t input_end(const CDSC* dsc) {
    // When doseps_end is set it takes the place of file_length, so bytes beyond it do not add to
    // the distance.
    return dsc->doseps_end != 0 ? dsc->doseps_end : dsc->file_length;
}

bool too_early(const CDSC* dsc, uint64_t distance) {
    // A zero file_length turns the test off. The sum is made in 64 bits and cannot wrap. With an
    // input of 100000 bytes, a %%Trailer line ending at 60000 is early (60000 + 32768 = 92768),
    // while one ending at 70000 is not (102768).
    return dsc->file_length != 0 && dsc_line_end(dsc) + distance < input_end(dsc);
}

// Used where a section closes: the bracket counters are checked and cleared, and the given result
// is passed on unless the answer to a mismatch was to stop treating the input as DSC. Callers set
// scan_section beforehand.
int after_check(CDSC* dsc, int result) {
    return dsc_check_match(dsc) == CDSC_SCAN_NOT_DSC ? CDSC_SCAN_NOT_DSC : result;
}

// %%Trailer inside a page. Returns GO_ON when the line stays part of the page.
constexpr int GO_ON = -2;

int page_trailer(CDSC* dsc) {
    dsc->id = CDSC_TRAILER;
    // The page is cut before the line even though the line may yet prove to be part of it. On
    // GO_ON, dsc_scan_page moves the end past the line again, so the cut only lasts when the
    // trailer is accepted.
    end_last_page(dsc, dsc_line_start(dsc));
    if (too_early(dsc, TRAILER_DISTANCE)) {
        int rc = dsc_error(dsc, CDSC_MSG_TRAILER_TOO_EARLY, dsc->line, dsc->line_length);
        if (rc == CDSC_ANSWER_IGNORE_ALL)
            return CDSC_SCAN_NOT_DSC;
        if (rc == CDSC_ANSWER_OK)
            return GO_ON; // the trailer of an embedded file
    }
    // Reached when the line is near the end of the input, or when the answer was neither OK nor
    // IGNORE_ALL. The rescan lets dsc_scan_trailer see the same line and record it as the start of
    // the trailer.
    dsc->scan_section = CDSC_SECTION_PRE_TRAILER;
    return after_check(dsc, CDSC_SCAN_RESCAN);
}

int page_eof(CDSC* dsc) {
    dsc->id = CDSC_EOF;
    end_last_page(dsc, dsc_line_start(dsc));
    // Without a length there is nothing to measure against, so no question is asked. The result is
    // not GO_ON, so the page keeps ending before this line, and scan_section stays as it is.
    if (dsc->file_length == 0)
        return after_check(dsc, CDSC_SCAN_OK);
    if (!too_early(dsc, EOF_DISTANCE))
        return GO_ON;
    int rc = dsc_error(dsc, CDSC_MSG_EOF_TOO_EARLY, dsc->line, dsc->line_length);
    if (rc == CDSC_ANSWER_IGNORE_ALL)
        return CDSC_SCAN_NOT_DSC;
    if (rc == CDSC_ANSWER_OK)
        return GO_ON;
    // Any answer other than OK or IGNORE_ALL accepts the early %%EOF as the end of the document,
    // and the line is rescanned in the EOF section.
    dsc->scan_section = CDSC_SECTION_EOF;
    dsc->eof = 1;
    return after_check(dsc, CDSC_SCAN_RESCAN);
}

// The comments that apply to the last page. GO_ON when the line only extends the page.
int page_comment(CDSC* dsc, CDSCPAGE* page) {
    // The id is set for each recognised comment even when there is no page. Only storing a value
    // needs one, which is why the parsers run behind a test of page.
    if (dsc_line_is(dsc, "%%PageTrailer")) {
        dsc->id = CDSC_PAGETRAILER;
    } else if (dsc_line_is(dsc, "%%BeginPageSetup")) {
        dsc->id = CDSC_BEGINPAGESETUP;
    } else if (dsc_line_is(dsc, "%%EndPageSetup")) {
        dsc->id = CDSC_ENDPAGESETUP;
    } else if (dsc_line_is(dsc, "%%PageMedia:")) {
        dsc->id = CDSC_PAGEMEDIA;
        if (page)
            dsc_parse_media(dsc, &page->media);
    } else if (dsc_line_is(dsc, "%%PaperColor:")) {
        dsc->id = CDSC_PAPERCOLOR;
    } else if (dsc_line_is(dsc, "%%PaperForm:")) {
        dsc->id = CDSC_PAPERFORM;
    } else if (dsc_line_is(dsc, "%%PaperWeight:")) {
        dsc->id = CDSC_PAPERWEIGHT;
    } else if (dsc_line_is(dsc, "%%PaperSize:")) {
        dsc->id = CDSC_PAPERSIZE;
        if (page)
            dsc_parse_paper_size(dsc, &page->media);
    } else if (dsc_line_is(dsc, PAGE_ORIENTATION)) {
        dsc->id = CDSC_PAGEORIENTATION;
        // A nonzero result from the orientation or bounding box parser gives CDSC_SCAN_NOT_DSC
        // here, while the viewing orientation and crop box give CDSC_SCAN_FAILED. In
        // dsc_scan_defaults all four give CDSC_SCAN_FAILED.
        if (page &&
            dsc_parse_orientation(dsc, &page->orientation, length_of(PAGE_ORIENTATION)) != 0)
            return CDSC_SCAN_NOT_DSC;
    } else if (dsc_line_is(dsc, PAGE_BBOX)) {
        dsc->id = CDSC_PAGEBOUNDINGBOX;
        if (page && dsc_parse_bounding_box(dsc, &page->bbox, length_of(PAGE_BBOX)) != 0)
            return CDSC_SCAN_NOT_DSC;
    } else if (dsc_line_is(dsc, "%%ViewingOrientation:")) {
        dsc->id = CDSC_VIEWINGORIENTATION;
        if (page && dsc_parse_viewing_orientation(dsc, &page->viewing_orientation) != 0)
            return CDSC_SCAN_FAILED;
    } else if (dsc_line_is(dsc, PAGE_CROP_BOX)) {
        dsc->id = CDSC_PAGECROPBOX;
        if (page &&
            dsc_parse_float_bounding_box(dsc, &page->crop_box, length_of(PAGE_CROP_BOX)) != 0)
            return CDSC_SCAN_FAILED;
    } else if (dsc_line_is(dsc, "%%IncludeFont:")) {
        dsc->id = CDSC_INCLUDEFONT;
    } else if (!resource_bracket(dsc, true, true)) {
        unknown(dsc);
    }
    return GO_ON;
}

// Handles a DSC line while in the page section. GO_ON tells dsc_scan_page to stretch the last page
// over the line; any other value is returned to its caller at once, leaving the page's end as
// already set.
int page_dsc_line(CDSC* dsc) {
    if (dsc_line_is(dsc, "%%Page:")) {
        dsc->id = CDSC_PAGE;
        // The previous page closes before this line and its brackets are checked before the new
        // page is parsed, so that an unclosed %%BeginFont: is charged to the page that holds it
        // and not to the next one.
        if (dsc->page_count != 0) {
            end_last_page(dsc, dsc_line_start(dsc));
            if (dsc_check_match(dsc) == CDSC_SCAN_NOT_DSC)
                return CDSC_SCAN_NOT_DSC;
        }
        int rc = dsc_parse_page(dsc);
        if (rc != CDSC_SCAN_OK)
            return rc;
        // dsc_parse_page can succeed without adding a page, when the line belongs to an embedded
        // file. With no page to extend, scanning returns to the state before the first page;
        // otherwise the line simply becomes part of the last page.
        if (dsc->page_count == 0)
            dsc->scan_section = CDSC_SECTION_PRE_PAGE;
        return GO_ON;
    }
    if (accepted_start(dsc, true, true))
        return GO_ON;
    if (dsc_line_is(dsc, "%%Trailer"))
        return page_trailer(dsc);
    if (dsc_line_is(dsc, "%%EOF"))
        return page_eof(dsc);
    return page_comment(dsc, last_page(dsc));
}

// Most recent section that has an end, for lines found between sections.
unsigned int* latest_section_end(CDSC* dsc) {
    // Ordered from the latest section to the earliest, so the first nonzero end wins. With a
    // prolog and a header but no setup, for example, the result is endprolog.
    unsigned int* ends[] = {&dsc->endsetup, &dsc->endprolog, &dsc->enddefaults, &dsc->endpreview,
                            &dsc->endcomments};
    for (unsigned int* end : ends)
        if (*end != 0)
            return end;
    return nullptr;
}

// The comments only the trailer takes; the rest it shares with the header.
constexpr DscComment trailer_comments[] = {
    {"%%EOF", CDSC_EOF, nullptr},
    {"%%Trailer", CDSC_TRAILER,
     [](CDSC* d, unsigned int, bool) {
         // A further %%Trailer moves the start forward, so the recorded trailer begins at the last
         // such line.
         d->begintrailer = dsc_line_start(d);
         return 0;
     }},
};

// %%Page: in the trailer: either the trailer was an embedded file's, or the line is ignored.
int page_in_trailer(CDSC* dsc) {
    dsc->id = CDSC_PAGE;
    int answer = dsc_error(dsc, CDSC_MSG_PAGE_IN_TRAILER, dsc->line, dsc->line_length);
    if (answer == CDSC_ANSWER_IGNORE_ALL)
        return CDSC_SCAN_NOT_DSC;
    // Any answer other than OK or IGNORE_ALL leaves the line in the trailer, whose end then grows
    // over it.
    if (answer != CDSC_ANSWER_OK)
        return GO_ON;
    dsc->scan_section = CDSC_SECTION_PRE_PAGE;
    // The last page is stretched up to this line, so the supposed trailer becomes part of that
    // page. The rescan in CDSC_SECTION_PRE_PAGE then opens the new page from the same line.
    end_last_page(dsc, dsc_line_start(dsc));
    return CDSC_SCAN_RESCAN;
}

int trailer_comment(CDSC* dsc, const char* kw, bool continued) {
    // For a continued comment the keyword is not at the start of the current line, so its length
    // comes from the string itself instead of from line_length.
    unsigned int kwlen = static_cast<unsigned int>(continued ? std::strlen(kw) : dsc->line_length);
    // Tested before the table lookup because %%Page: can change the section and ask for a rescan,
    // whereas a table row ends only in GO_ON or a failure.
    if (dsc_is_keyword(kw, kwlen, "%%Page:"))
        return page_in_trailer(dsc);
    if (const DscComment* row = dsc_find_comment(trailer_comments, kw, kwlen))
        return dsc_handle_comment(dsc, *row, continued) != 0 ? CDSC_SCAN_FAILED : GO_ON;
    unknown(dsc);
    return GO_ON;
}

// Before a section that opens with its own comment: blank lines are passed over, any other
// line hands over to the next section (rescanned there), and the opening comment starts this
// section's range [begin, end).
int open_section(CDSC* dsc, const char* keyword, int id, int next, int section, unsigned int& begin,
                 unsigned int& end) {
    if (dsc_is_blank_line(dsc))
        return CDSC_SCAN_OK;
    if (!dsc_line_is(dsc, keyword)) {
        // The id stays as the caller set it, and begin and end are untouched, so a section that is
        // absent keeps its zero offsets. Other code relies on those zeros to tell that the section
        // was not seen.
        dsc->scan_section = next;
        return CDSC_SCAN_RESCAN;
    }
    dsc->id = id;
    begin = dsc_line_start(dsc);
    end = dsc_line_end(dsc);
    dsc->scan_section = section;
    return CDSC_SCAN_OK;
}

} // namespace

const CDSCMEDIA* dsc_find_known_media(const char* name) {
    if (name == nullptr)
        return nullptr;
    // The table has no count; an entry with a null name ends it and must stay last.
    for (const CDSCMEDIA* m = dsc_known_media; m->name != nullptr; ++m)
        if (dsc_stricmp(m->name, name) == 0)
            return m;
    return nullptr;
}

// Looks through the media recorded for this document, passing over empty slots and entries without
// a name. Returns null when none matches.
CDSCMEDIA* dsc_find_declared_media(CDSC* dsc, const char* name) {
    for (unsigned int i = 0; i < dsc->media_count; i++) {
        CDSCMEDIA* m = dsc->media[i];
        if (m != nullptr && m->name != nullptr && dsc_stricmp(m->name, name) == 0)
            return m;
    }
    return nullptr;
}

// Stores a pointer to the matching entry, not a copy, so the entry has to outlive its use through
// target. A name that is not found leaves target unchanged and is reported as unknown, and the
// result is 0 in either case.
int dsc_parse_paper_size(CDSC* dsc, const CDSCMEDIA** target) {
    char name[CDSC_LINE_LENGTH + 1];
    // 12 is the length of "%%PaperSize:". The clamp keeps line_length - n from wrapping round when
    // the line is shorter than that.
    unsigned int n = dsc->line_length < 12 ? dsc->line_length : 12;
    dsc_copy_string(name, CDSC_LINE_LENGTH, dsc->line + n, dsc->line_length - n, nullptr);
    // Media declared by the document come first, so a declaration overrides a known size of the
    // same name.
    const CDSCMEDIA* m = dsc_find_declared_media(dsc, name);
    if (m == nullptr)
        m = dsc_find_known_media(name);
    if (m != nullptr)
        *target = m;
    else
        dsc_unknown(dsc);
    return 0;
}

// Turns a *PageSize feature in the setup into a declared medium. Features of other kinds, missing
// values, names already declared and names not in the known table are ignored with 0; only a
// failure to add the medium gives -1.
int dsc_parse_feature(CDSC* dsc) {
    unsigned int n = dsc->line_length < 15 ? dsc->line_length : 15;
    const char* p = dsc->line + n;
    unsigned int len = dsc->line_length - n;
    char name[256], value[256];
    unsigned int used = 0, used2 = 0;
    // The first copy reports how far it read, and the second goes on from there. For
    // "%%BeginFeature: *PageSize A4" the name is *PageSize and the value A4.
    dsc_copy_string(name, sizeof name, p, len, &used);
    dsc_copy_string(value, sizeof value, p + used, len - used, &used2);
    if (dsc_stricmp(name, "*PageSize") != 0 || used2 == 0 || value[0] == '\0' ||
        dsc->scan_section != CDSC_SECTION_SETUP)
        return 0;
    // Keeps a document that names the same size twice, or has already declared it, from gaining a
    // duplicate entry.
    if (dsc_find_declared_media(dsc, value) != nullptr)
        return 0;
    const CDSCMEDIA* known = dsc_find_known_media(value);
    if (known == nullptr)
        return 0;
    CDSCMEDIA medium{};
    medium.name = known->name;
    medium.width = known->width;
    medium.height = known->height;
    medium.weight = 80;
    return dsc_add_media(dsc, &medium) == 0 ? 0 : -1;
}

// Reports each bracket kind whose counter is not zero and then clears all four, so an imbalance is
// reported once, at the boundary where it was found. Only an IGNORE_ALL answer changes the result
// from CDSC_SCAN_OK.
int dsc_check_match(CDSC* dsc) {
    struct Kind {
        const char* name;
        int CDSC::*count;
    };
    static constexpr Kind kinds[] = {{"Font", &CDSC::begin_font_count},
                                     {"Feature", &CDSC::begin_feature_count},
                                     {"Resource", &CDSC::begin_resource_count},
                                     {"ProcSet", &CDSC::begin_procset_count}};
    // This starting value stands when all counters are zero, so a balanced section ends in
    // CDSC_SCAN_OK without a question.
    int answer = CDSC_ANSWER_CANCEL;
    for (const Kind& k : kinds) {
        // After IGNORE_ALL the remaining kinds are not asked about, though their counters are
        // still cleared below.
        if (answer == CDSC_ANSWER_IGNORE_ALL || dsc->*k.count == 0)
            continue;
        char text[CDSC_LINE_LENGTH + 160];
        unsigned int n = 0;
        // The message starts with the current line when there is one and it fits. Otherwise n
        // stays 0 and the text holds only the bracket names.
        if (dsc->line != nullptr && dsc->line_length <= CDSC_LINE_LENGTH - 1) {
            std::memcpy(text, dsc->line, dsc->line_length);
            n = dsc->line_length;
        }
        // At least 161 bytes remain after the line, and two names cut to 40 characters plus the
        // fixed text need fewer than 100, so the text is not truncated and w is the number of
        // characters written.
        int w = std::snprintf(text + n, sizeof text - n, "\n%%%%Begin%.40s: / %%%%End%.40s\n",
                              k.name, k.name);
        if (w > 0)
            n += static_cast<unsigned int>(w);
        answer = dsc_error(dsc, CDSC_MSG_BEGIN_END_MISMATCH, text, n);
    }
    dsc->begin_font_count = 0;
    dsc->begin_feature_count = 0;
    dsc->begin_resource_count = 0;
    dsc->begin_procset_count = 0;
    return answer == CDSC_ANSWER_IGNORE_ALL ? CDSC_SCAN_NOT_DSC : CDSC_SCAN_OK;
}

// Reads the label and ordinal of a %%Page: line and appends a page. CDSC_SCAN_OK does not prove
// that a page was added, so the caller has to look at page_count.
int dsc_parse_page(CDSC* dsc) {
    const unsigned int start = dsc->line_length < 7 ? dsc->line_length : 7;
    const char* p = dsc->line + start;
    const unsigned int len = dsc->line_length - start;
    char label[256];
    unsigned int used = 0;
    dsc_copy_string(label, sizeof label, p, len, &used);
    if (used == len) {
        // Nothing left after the label: take the digits that end the line as the ordinal.
        unsigned int i = len;
        // If the label used up the text " 12", i first passes any trailing blanks, then steps back
        // over both digits from 3 to 1, and the ordinal is read as 12. If the text does not end in
        // digits, nothing is left to read and the page counts as out of order.
        while (i > 0 &&
               (p[i - 1] == ' ' || p[i - 1] == '\t' || p[i - 1] == '\r' || p[i - 1] == '\n'))
            i--;
        while (i > 0 && p[i - 1] >= '0' && p[i - 1] <= '9')
            i--;
        used = i;
    }
    unsigned int present = 0;
    int ordinal = dsc_get_int(p + used, len - used, &present);
    const CDSCPAGE* previous = last_page(dsc);
    // The first page must have ordinal 1 and each later one the previous ordinal plus one, so 3
    // after 1 raises the question. The comparison is made in 64 bits because adding one to the
    // largest int would overflow.
    bool out_of_order = present == 0 || ordinal == 0 || label[0] == '\0' ||
                        (previous == nullptr && ordinal != 1) ||
                        (previous != nullptr && static_cast<int64_t>(ordinal) !=
                                                    static_cast<int64_t>(previous->ordinal) + 1);
    if (out_of_order) {
        int answer = dsc_error(dsc, CDSC_MSG_PAGE_ORDINAL, dsc->line, dsc->line_length);
        if (answer == CDSC_ANSWER_IGNORE_ALL)
            return CDSC_SCAN_NOT_DSC;
        if (answer == CDSC_ANSWER_OK)
            return CDSC_SCAN_OK; // part of an embedded file: not a page of this document
    }
    // The count is compared afterwards, so that last_page is known to give the new page and not
    // the previous one.
    unsigned int count = dsc->page_count;
    if (dsc_add_page(dsc, ordinal, label) != 0 || dsc->page_count != count + 1)
        return CDSC_SCAN_FAILED;
    CDSCPAGE* page = last_page(dsc);
    if (page->label == nullptr)
        return CDSC_SCAN_FAILED;
    // The page starts out empty. dsc_scan_page then moves the end past this line and past each
    // following line that belongs to the page.
    page->begin = dsc_line_start(dsc);
    page->end = dsc_line_start(dsc);
    return CDSC_SCAN_OK;
}

int dsc_scan_preview(CDSC* dsc) {
    dsc->id = CDSC_COMMENT_NONE;
    // A preview that followed the defaults hands on to the prolog: defaults are read once.
    const int after = dsc->begindefaults != 0 ? CDSC_SECTION_PRE_PROLOG : CDSC_SECTION_PRE_DEFAULTS;
    if (dsc->scan_section == CDSC_SECTION_PRE_PREVIEW) {
        int rc = open_section(dsc, "%%BeginPreview", CDSC_BEGINPREVIEW, after, CDSC_SECTION_PREVIEW,
                              dsc->beginpreview, dsc->endpreview);
        // The id shows whether open_section took the line as the opening comment. A preview type
        // that was already set is kept.
        if (dsc->id == CDSC_BEGINPREVIEW && dsc->preview == CDSC_PREVIEW_NONE)
            dsc->preview = CDSC_PREVIEW_INTERCHANGE;
        return rc;
    }
    if (dsc_line_is(dsc, "%%BeginPreview")) {
        // part of the preview
    } else if (dsc_is_section(dsc)) {
        // The line belongs to the next section, so the preview ends before it and the line is
        // rescanned. %%EndPreview is the preview's own line and is included in the range instead.
        dsc->endpreview = dsc_line_start(dsc);
        dsc->scan_section = after;
        return CDSC_SCAN_RESCAN;
    } else if (dsc_line_is(dsc, "%%EndPreview")) {
        dsc->id = CDSC_ENDPREVIEW;
        dsc->endpreview = dsc_line_end(dsc);
        dsc->scan_section = after;
        return CDSC_SCAN_OK;
    } else if (dsc->line_length > 0 && dsc->line[0] == '%' && !dsc_is_dsc_line(dsc)) {
        // a data line of the preview image
    } else {
        unknown(dsc);
    }
    dsc->endpreview = dsc_line_end(dsc);
    return CDSC_SCAN_OK;
}

int dsc_scan_defaults(CDSC* dsc) {
    dsc->id = CDSC_COMMENT_NONE;
    if (dsc->scan_section == CDSC_SECTION_PRE_DEFAULTS) {
        return open_section(dsc, "%%BeginDefaults", CDSC_BEGINDEFAULTS, CDSC_SECTION_PRE_PROLOG,
                            CDSC_SECTION_DEFAULTS, dsc->begindefaults, dsc->enddefaults);
    }
    int rc = 0;
    // Has to come before the accepted_start test, which would take the same %%BeginPreview line as
    // part of the defaults. The defaults end before the line, and the preview scanner then opens
    // on it.
    if (preview_after_defaults(dsc)) {
        dsc->enddefaults = dsc_line_start(dsc);
        dsc->scan_section = CDSC_SECTION_PRE_PREVIEW;
        return CDSC_SCAN_RESCAN;
    } else if (!dsc_is_dsc_line(dsc) || accepted_start(dsc, false, false)) {
        // part of the defaults
    } else if (dsc_is_section(dsc)) {
        dsc->enddefaults = dsc_line_start(dsc);
        dsc->scan_section = CDSC_SECTION_PRE_PROLOG;
        return CDSC_SCAN_RESCAN;
    } else if (dsc_line_is(dsc, "%%EndDefaults")) {
        dsc->id = CDSC_ENDDEFAULTS;
        dsc->enddefaults = dsc_line_end(dsc);
        dsc->scan_section = CDSC_SECTION_PRE_PROLOG;
        return CDSC_SCAN_OK;
    } else if (dsc_line_is(dsc, "%%PageMedia:")) {
        dsc->id = CDSC_PAGEMEDIA;
        dsc_parse_media(dsc, &dsc->page_media);
    } else if (dsc_line_is(dsc, PAGE_ORIENTATION)) {
        dsc->id = CDSC_PAGEORIENTATION;
        rc = dsc_parse_orientation(dsc, &dsc->page_orientation, length_of(PAGE_ORIENTATION));
    } else if (dsc_line_is(dsc, PAGE_BBOX)) {
        dsc->id = CDSC_PAGEBOUNDINGBOX;
        rc = dsc_parse_bounding_box(dsc, &dsc->page_bbox, length_of(PAGE_BBOX));
    } else if (dsc_line_is(dsc, "%%ViewingOrientation:")) {
        dsc->id = CDSC_VIEWINGORIENTATION;
        rc = dsc_parse_viewing_orientation(dsc, &dsc->viewing_orientation);
    } else if (dsc_line_is(dsc, PAGE_CROP_BOX)) {
        dsc->id = CDSC_PAGECROPBOX;
        rc = dsc_parse_float_bounding_box(dsc, &dsc->crop_box, length_of(PAGE_CROP_BOX));
    } else {
        unknown(dsc);
    }
    if (rc != 0)
        return CDSC_SCAN_FAILED;
    dsc->enddefaults = dsc_line_end(dsc);
    return CDSC_SCAN_OK;
}

int dsc_scan_prolog(CDSC* dsc) {
    dsc->id = CDSC_COMMENT_NONE;
    if (dsc->scan_section == CDSC_SECTION_PRE_PROLOG) {
        // Catches a preview that follows %%EndDefaults. By then the defaults are closed, so unlike
        // in dsc_scan_defaults their end is left alone.
        if (preview_after_defaults(dsc)) {
            dsc->scan_section = CDSC_SECTION_PRE_PREVIEW;
            return CDSC_SCAN_RESCAN;
        }
        // Blank lines between the defaults and a preview still to come do not open the prolog.
        if (dsc_is_blank_line(dsc) && dsc->begindefaults != 0 && dsc->beginpreview == 0 &&
            dsc->endpreview == 0)
            return CDSC_SCAN_OK;
        // Another section's opening comment means there is no prolog: its offsets stay zero and
        // the setup scanner gets the line.
        if (dsc_is_section(dsc) && !dsc_line_is(dsc, "%%BeginProlog")) {
            dsc->scan_section = CDSC_SECTION_PRE_SETUP;
            return CDSC_SCAN_RESCAN;
        }
        // Anything else opens the prolog, with or without %%BeginProlog.
        dsc->id = CDSC_BEGINPROLOG;
        dsc->beginprolog = dsc_line_start(dsc);
        dsc->endprolog = dsc_line_end(dsc);
        dsc->scan_section = CDSC_SECTION_PROLOG;
        // An opening line other than %%BeginProlog is itself content, so control falls through and
        // it is handled like any prolog line. A %%BeginFont: there is counted, for instance.
        if (dsc_line_is(dsc, "%%BeginProlog"))
            return CDSC_SCAN_OK;
    }
    if (!dsc_is_dsc_line(dsc) || accepted_start(dsc, true, false)) {
        // part of the prolog
    } else if (dsc_is_section(dsc)) {
        // The bracket check runs as the prolog closes, so the counters are zero again before the
        // setup is scanned.
        dsc->endprolog = dsc_line_start(dsc);
        dsc->scan_section = CDSC_SECTION_PRE_SETUP;
        return after_check(dsc, CDSC_SCAN_RESCAN);
    } else if (dsc_line_is(dsc, "%%EndProlog")) {
        dsc->id = CDSC_ENDPROLOG;
        dsc->endprolog = dsc_line_end(dsc);
        dsc->scan_section = CDSC_SECTION_PRE_SETUP;
        return after_check(dsc, CDSC_SCAN_OK);
    } else if (!resource_bracket(dsc, true, true)) {
        unknown(dsc);
    }
    dsc->endprolog = dsc_line_end(dsc);
    return CDSC_SCAN_OK;
}

int dsc_scan_setup(CDSC* dsc) {
    dsc->id = CDSC_COMMENT_NONE;
    if (dsc->scan_section == CDSC_SECTION_PRE_SETUP) {
        return open_section(dsc, "%%BeginSetup", CDSC_BEGINSETUP, CDSC_SECTION_PRE_PAGE,
                            CDSC_SECTION_SETUP, dsc->beginsetup, dsc->endsetup);
    }
    if (!dsc_is_dsc_line(dsc) || accepted_start(dsc, true, true)) {
        // part of the setup
    } else if (dsc_is_section(dsc)) {
        dsc->endsetup = dsc_line_start(dsc);
        dsc->scan_section = CDSC_SECTION_PRE_PAGE;
        return after_check(dsc, CDSC_SCAN_RESCAN);
    } else if (dsc_line_is(dsc, "%%EndSetup")) {
        dsc->id = CDSC_ENDSETUP;
        dsc->endsetup = dsc_line_end(dsc);
        dsc->scan_section = CDSC_SECTION_PRE_PAGE;
        return after_check(dsc, CDSC_SCAN_OK);
    } else if (dsc_line_is(dsc, "%%BeginFeature:")) {
        dsc->id = CDSC_BEGINFEATURE;
        // Counted here because this branch comes before resource_bracket, which still handles the
        // matching %%EndFeature and brings the counter back down.
        dsc->begin_feature_count++;
        if (dsc_parse_feature(dsc) != 0)
            return CDSC_SCAN_FAILED;
    } else if (dsc_line_is(dsc, "%%Feature:")) {
        dsc->id = CDSC_FEATURE;
    } else if (dsc_line_is(dsc, "%%PaperColor:")) {
        dsc->id = CDSC_PAPERCOLOR;
    } else if (dsc_line_is(dsc, "%%PaperForm:")) {
        dsc->id = CDSC_PAPERFORM;
    } else if (dsc_line_is(dsc, "%%PaperWeight:")) {
        dsc->id = CDSC_PAPERWEIGHT;
    } else if (dsc_line_is(dsc, "%%PaperSize:")) {
        dsc->id = CDSC_PAPERSIZE;
        dsc_parse_paper_size(dsc, &dsc->page_media);
    } else if (!resource_bracket(dsc, false, false)) {
        // Fonts and procsets are not counted here; %%BeginFeature: was handled above.
        unknown(dsc);
    }
    dsc->endsetup = dsc_line_end(dsc);
    return CDSC_SCAN_OK;
}

int dsc_scan_page(CDSC* dsc) {
    dsc->id = CDSC_COMMENT_NONE;
    if (dsc->scan_section == CDSC_SECTION_PRE_PAGE) {
        if (dsc_line_is(dsc, "%%Page:")) {
            // No return here: the same line goes on to page_dsc_line below, which creates the
            // page.
            dsc->scan_section = CDSC_SECTION_PAGE;
        } else {
            // Code between sections belongs to the most recent one.
            unsigned int* end = latest_section_end(dsc);
            // The section in front ends before the trailer line, and dsc_scan_trailer takes that
            // line on the rescan, with or without any pages having been found.
            if (dsc_line_is(dsc, "%%Trailer") || dsc_line_is(dsc, "%%EOF")) {
                if (end)
                    *end = dsc_line_start(dsc);
                dsc->scan_section = CDSC_SECTION_PRE_TRAILER;
                return CDSC_SCAN_RESCAN;
            }
            if (end)
                *end = dsc_line_end(dsc);
            return CDSC_SCAN_OK;
        }
    }
    if (dsc_is_dsc_line(dsc)) {
        int rc = page_dsc_line(dsc);
        if (rc != GO_ON)
            return rc;
    }
    // Reached by ordinary page content and by DSC lines that gave GO_ON. It also undoes the
    // provisional cut that page_trailer or page_eof made.
    end_last_page(dsc, dsc_line_end(dsc));
    return CDSC_SCAN_OK;
}

int dsc_scan_trailer(CDSC* dsc) {
    dsc->id = CDSC_COMMENT_NONE;
    if (dsc->scan_section == CDSC_SECTION_PRE_TRAILER) {
        // %%EOF opens the trailer too, so a document without %%Trailer still gets a trailer range,
        // beginning at its %%EOF line.
        if (dsc_line_is(dsc, "%%Trailer") || dsc_line_is(dsc, "%%EOF")) {
            dsc->id = dsc_line_is(dsc, "%%Trailer") ? CDSC_TRAILER : CDSC_EOF;
            dsc->begintrailer = dsc_line_start(dsc);
            dsc->endtrailer = dsc_line_end(dsc);
            dsc->scan_section = CDSC_SECTION_TRAILER;
        } else if (dsc->endsetup != 0) {
            dsc->endsetup = dsc_line_end(dsc);
        } else if (dsc->endprolog != 0) {
            dsc->endprolog = dsc_line_end(dsc);
        }
        return CDSC_SCAN_OK;
    }
    if (dsc_is_dsc_line(dsc)) {
        bool continued = false;
        const char* kw = dsc_comment_keyword(dsc, &continued);
        int rc = trailer_comment(dsc, kw, continued);
        if (rc != GO_ON)
            return rc;
    }
    // Passed over when trailer_comment returns a result of its own, so a %%Page: line that goes
    // back to the page scanner is not counted in the trailer.
    dsc->endtrailer = dsc_line_end(dsc);
    return CDSC_SCAN_OK;
}
