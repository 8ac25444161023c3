// The fix-up after the last block: close a section cut short by the end of input, make the
// section and page ranges meet, reconcile page counts, the EPS claim and the default media,
// turn DCS separations into pages and label unlabelled pages.
#include <cstdio>
#include <cstring>

#include "dsc/dsc_internal.h"

namespace {

// Input ended inside skipped data: the current section runs to the end of what was read, but
// not past the PostScript of a container, whose preview is read after it.
void dsc_end_cut_section(CDSC* dsc) {
    if (!dsc->eof || (dsc->skip_lines == 0 && dsc->skip_bytes == 0 && dsc->skip_document == 0)) {
        return;
    }
    unsigned int end = dsc->data_offset + dsc->data_index;
    if (dsc->doseps_end != 0 && end > dsc->doseps_end) {
        end = dsc->doseps_end;
    }
    switch (dsc->scan_section) {
    case CDSC_SECTION_COMMENTS:
        dsc->endcomments = end;
        break;
    case CDSC_SECTION_PREVIEW:
        dsc->endpreview = end;
        break;
    case CDSC_SECTION_DEFAULTS:
        dsc->enddefaults = end;
        break;
    case CDSC_SECTION_PROLOG:
        dsc->endprolog = end;
        break;
    case CDSC_SECTION_SETUP:
        dsc->endsetup = end;
        break;
    case CDSC_SECTION_PAGE:
        if (dsc->page_count > 0) {
            dsc->page[dsc->page_count - 1].end = end;
        }
        break;
    case CDSC_SECTION_TRAILER:
    case CDSC_SECTION_EOF:
        dsc->endtrailer = end;
        break;
    default:
        break;
    }
}

// A %%BoundingBox: of real numbers gives the fine box when the document has none.
void dsc_fine_box_from_reals(CDSC* dsc) {
    // The flag alone is not enough: a later deferred box comment drops dsc->bbox but leaves the
    // flag set. A fine box that the document gave itself is kept.
    if (!dsc->bbox_reals_set || dsc->bbox == nullptr || dsc->hires_bbox != nullptr)
        return;
    void* block = dsc_memalloc(dsc, sizeof(CDSCFBBOX));
    if (block == nullptr)
        return;
    CDSCFBBOX* box = static_cast<CDSCFBBOX*>(block);
    box->fllx = dsc->bbox_reals[0];
    box->flly = dsc->bbox_reals[1];
    box->furx = dsc->bbox_reals[2];
    box->fury = dsc->bbox_reals[3];
    dsc->hires_bbox = box;
}

// Every present section and page reaches up to the start of the next one.
void dsc_join_sections(CDSC* dsc) {
    if (dsc->page_count > 0) {
        CDSCPAGE& first = dsc->page[0];
        // An empty setup section is left alone. A setup of 500 to 700 before a page that begins at
        // 720 is stretched to 720.
        if (first.begin != dsc->endsetup && dsc->beginsetup != dsc->endsetup) {
            dsc->endsetup = first.begin;
            dsc_debug_print(dsc, "Warning: code included between setup and first page\n");
        }
        CDSCPAGE& last = dsc->page[dsc->page_count - 1];
        if (dsc->begintrailer != 0 && last.end != dsc->begintrailer) {
            dsc_debug_print(dsc, "Ignoring earlier misplaced trailer\n");
            dsc_debug_print(dsc, "and extending last page to start of trailer\n");
            last.end = dsc->begintrailer;
        }
    }
    // Points at the end field of the latest section that has any content. Each join may move that
    // end and then hand the role to its own section.
    unsigned int* last_end = &dsc->endcomments;
    auto join = [&last_end](unsigned int begin, unsigned int* end) {
        // A begin of 0 means the section is absent. With endcomments 300 and a prolog of 320 to
        // 900, endcomments becomes 320 and endprolog is the next end to move. An empty section
        // moves the earlier end but does not take over.
        if (begin != 0) {
            *last_end = begin;
        }
        if (begin < *end) {
            last_end = end;
        }
    };
    // The joins must run in input order, since each one overwrites the end before it; defaults
    // found ahead of the preview are therefore joined first.
    if (dsc->beginpreview != 0 && dsc->begindefaults != 0 &&
        dsc->begindefaults < dsc->beginpreview) {
        join(dsc->begindefaults, &dsc->enddefaults);
        join(dsc->beginpreview, &dsc->endpreview);
    } else {
        join(dsc->beginpreview, &dsc->endpreview);
        join(dsc->begindefaults, &dsc->enddefaults);
    }
    join(dsc->beginprolog, &dsc->endprolog);
    join(dsc->beginsetup, &dsc->endsetup);
    for (unsigned int i = 0; i < dsc->page_count; i++) {
        join(dsc->page[i].begin, &dsc->page[i].end);
    }
    if (dsc->begintrailer != 0) {
        *last_end = dsc->begintrailer;
    }
}

// The questions about the whole document. Returns -1 to go on, else the fix-up's result.
int dsc_fixup_questions(CDSC* dsc) {
    // A single page without a declared count is no mismatch, so it is settled without a question.
    if (dsc->page_pages == 0 && dsc->page_count == 1) {
        dsc->page_pages = 1;
    }
    if (dsc->page_count != dsc->page_pages) {
        int answer = dsc_error(dsc, CDSC_MSG_PAGE_COUNT_MISMATCH, nullptr, 0);
        if (answer == CDSC_ANSWER_OK) {
            // Settled before the EPS checks below, which read the declared count as well as the
            // found one.
            dsc->page_pages = dsc->page_count;
        } else if (answer == CDSC_ANSWER_IGNORE_ALL) {
            // The caller hands this result straight back, so the DCS, media and label steps are
            // skipped.
            return 1;
        }
    }
    if (dsc->epsf && dsc->bbox == nullptr) {
        int answer = dsc_error(dsc, CDSC_MSG_EPS_NO_BBOX, nullptr, 0);
        if (answer == CDSC_ANSWER_IGNORE_ALL) {
            return 1;
        }
        if (answer != CDSC_ANSWER_OK) {
            dsc->epsf = 0;
            return 1;
        }
    }
    if (dsc->epsf && (dsc->page_count > 1 || dsc->page_pages > 1)) {
        int answer = dsc_error(dsc, CDSC_MSG_EPS_MANY_PAGES, nullptr, 0);
        if (answer == CDSC_ANSWER_IGNORE_ALL) {
            return 1;
        }
        // Here a refusal only drops the EPS claim; the rest of the fix-up still runs.
        if (answer != CDSC_ANSWER_OK) {
            dsc->epsf = 0;
        }
    }
    return -1;
}

} // namespace

int dsc_fixup(CDSC* dsc) {
    if (dsc == nullptr) {
        return -1;
    }
    if (dsc->id == CDSC_SCAN_NOT_DSC) {
        return 0;
    }
    // A call without data lets the scanner finish what is still buffered. It comes first because
    // the steps below work on the offsets and skip state it leaves.
    dsc_scan_data(dsc, nullptr, 0);
    // The cut section needs its end before the join, which takes a section whose end is not past
    // its begin for empty.
    dsc_end_cut_section(dsc);
    dsc_join_sections(dsc);
    dsc_fine_box_from_reals(dsc);
    int result = dsc_fixup_questions(dsc);
    if (result >= 0) {
        return result;
    }
    // Runs after the page count question, so separations are not held against the declared count,
    // and before the labels, so that pages it adds without one are labelled too.
    dsc_dcs2_fixup(dsc);

    if (dsc->media_count == 1 && dsc->page_media == nullptr) {
        dsc->page_media = dsc->media[0];
    }
    // Several media and no default: OK takes the first one, and an answer other than OK or
    // ignore-all leaves the default unset.
    if (dsc->media_count > 0 && dsc->page_media == nullptr) {
        int answer = dsc_error(dsc, CDSC_MSG_NO_DEFAULT_MEDIA, nullptr, 0);
        if (answer == CDSC_ANSWER_OK) {
            dsc->page_media = dsc->media[0];
        } else if (answer == CDSC_ANSWER_IGNORE_ALL) {
            return 1;
        }
    }
    for (unsigned int i = 0; i < dsc->page_count; i++) {
        CDSCPAGE& page = dsc->page[i];
        if (page.label == nullptr || page.label[0] == '\0') {
            char label[16];
            // Labels count from 1, so the page at index 2 becomes "3". Sixteen bytes hold any
            // 32-bit int with its sign and NUL.
            int n = std::snprintf(label, sizeof label, "%d", static_cast<int>(i + 1));
            page.label = dsc_alloc_string(dsc, label, static_cast<unsigned int>(n));
            if (page.label == nullptr) {
                return -1;
            }
        }
    }
    return 0;
}
