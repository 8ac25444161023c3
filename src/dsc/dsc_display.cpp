// The DSC dump: a readable account of a CDSC record, written piece by piece through the
// caller's output function. Texts, order and number formats are the program's output format.
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "dsc/dsc_internal.h"

namespace {

// Turns a CDSC record into text by handing one string after another to a callback. dsc_display
// rejects null arguments, binds the record and the callback in a Dump, and passes that to the
// dump_ helpers in output order; they share no other state and take the record as const. Fixed
// texts go straight to put, formatted ones through putf, and page lines through a hand-built
// buffer, but all of them reach the callback in put. A null pointer or a zero value in the record
// usually means its line is left out.
struct Dump {
    CDSC* dsc;
    CDSC_DISPLAY_FN dfn;

    // Several callers pass a local buffer here, so the text is valid only during the call; a
    // callback that wants to keep it must copy it.
    void put(const char* text) const { dfn(dsc->caller_data, text); }

    // The attribute counts the hidden this pointer as argument 1, so the format is 2 and the
    // values start at 3.
    void putf(const char* fmt, ...) const __attribute__((format(printf, 2, 3))) {
        char small[512];
        va_list args;
        va_start(args, fmt);
        int n = std::vsnprintf(small, sizeof small, fmt, args);
        va_end(args);
        // A formatting error drops this piece silently and the dump goes on.
        if (n < 0) {
            return;
        }
        // The count n leaves out the terminating null: 511 characters just fit in 512 bytes, while
        // 512 need the larger buffer.
        if (static_cast<size_t>(n) < sizeof small) {
            put(small);
            return;
        }
        std::string big(static_cast<size_t>(n) + 1, '\0');
        // The first vsnprintf used up the argument list, so it has to be started afresh before the
        // second pass.
        va_start(args, fmt);
        std::vsnprintf(big.data(), big.size(), fmt, args);
        va_end(args);
        put(big.c_str());
    }
};

// Passing null to a %s conversion is undefined, so optional strings go through here first.
const char* text_or_empty(const char* s) {
    return s != nullptr ? s : "";
}

// "page %.20s %d  %lu %lu\n" without the cost of a formatted print: a long document has a
// line for each of tens of thousands of pages.
void put_page_line(const Dump& out, const CDSCPAGE& p) {
    char line[96] = "page ";
    char* at = line + 5;
    const char* label = text_or_empty(p.label);
    // Stops after 20 characters, as %.20s would; the index is tested first, so label[20] is never
    // read.
    for (int i = 0; i < 20 && label[i] != '\0'; i++) {
        *at++ = label[i];
    }
    // Keeps two bytes back for the newline and the null. The longest line fits: 5 for the prefix,
    // 20 of label, 11 for a 32-bit ordinal, 20 for each 64-bit offset and 4 spaces make 80, plus
    // those two.
    char* const end = line + sizeof line - 2;
    *at++ = ' ';
    // to_chars writes no terminator and returns the position after the last digit, where the next
    // piece goes. Label "iv", ordinal 4 and range 1200 to 3400 give "page iv 4  1200 3400".
    at = std::to_chars(at, end, p.ordinal).ptr;
    *at++ = ' ';
    *at++ = ' ';
    at = std::to_chars(at, end, static_cast<unsigned long>(p.begin)).ptr;
    *at++ = ' ';
    at = std::to_chars(at, end, static_cast<unsigned long>(p.end)).ptr;
    *at++ = '\n';
    *at = '\0';
    out.put(line);
}

// The callers of this and the three lookups below skip zero, so "Unknown" in the dump stands for a
// nonzero value without a case here.
const char* orientation_name(unsigned int orientation) {
    switch (orientation) {
    case CDSC_ORIENTATION_PORTRAIT:
        return "Portrait";
    case CDSC_ORIENTATION_LANDSCAPE:
        return "Landscape";
    default:
        return "Unknown";
    }
}

const char* preview_name(unsigned int preview) {
    switch (preview) {
    case CDSC_PREVIEW_INTERCHANGE:
        return "Interchange";
    case CDSC_PREVIEW_TIFF:
        return "TIFF";
    case CDSC_PREVIEW_METAFILE:
        return "Windows MetaFile";
    case CDSC_PREVIEW_PICT:
        return "Mac PICT";
    default:
        return "Unknown";
    }
}

const char* data_name(unsigned int data) {
    switch (data) {
    case CDSC_DATA_CLEAN7BIT:
        return "Clean7Bit";
    case CDSC_DATA_CLEAN8BIT:
        return "Clean8Bit";
    case CDSC_DATA_BINARY:
        return "Binary";
    default:
        return "Unknown";
    }
}

const char* order_name(unsigned int order) {
    switch (order) {
    case CDSC_PAGE_ORDER_ASCEND:
        return "Ascend";
    case CDSC_PAGE_ORDER_DESCEND:
        return "Descend";
    case CDSC_PAGE_ORDER_SPECIAL:
        return "Special";
    default:
        return "Unknown";
    }
}

void dump_flags(const Dump& out, const CDSC* dsc) {
    const struct {
        bool set;
        const char* text;
    } flags[] = {
        {dsc->dsc != 0, "DSC "},
        {dsc->epsf != 0, "EPSF "},
        {dsc->doseps != nullptr, "DOSEPS "},
        {dsc->macbin != nullptr, "MacBinary "},
        {dsc->pdf != 0, "PDF "},
        {dsc->pjl != 0, "PJL "},
        {dsc->ctrld != 0, "CTRLD "},
        {dsc->dcs2 != nullptr, "DCS2.0 "},
    };
    for (const auto& flag : flags) {
        if (flag.set) {
            out.put(flag.text);
        }
    }
    // Ends the flag line even when no flag is set. With only dsc and epsf set the line is "DSC
    // EPSF " including the trailing space.
    out.put("\n");
    const struct {
        const char* label;
        const char* value;
    } strings[] = {
        {"version ", dsc->dsc_version}, {"title ", dsc->dsc_title}, {"creator ", dsc->dsc_creator},
        {"date ", dsc->dsc_date},       {"for ", dsc->dsc_for},
    };
    for (const auto& s : strings) {
        if (s.value != nullptr) {
            out.put(s.label);
            // Goes out through put, not as a format, so a percent sign in a title is printed as it
            // stands and the length is not limited.
            out.put(s.value);
            out.put("\n");
        }
    }
}

void dump_header_values(const Dump& out, const CDSC* dsc) {
    if (const CDSCDOSEPS* d = dsc->doseps) {
        out.putf("doseps: ps=%ld %ld  wmf=%ld %ld  tiff=%ld %ld\n", static_cast<long>(d->ps_begin),
                 static_cast<long>(d->ps_length), static_cast<long>(d->wmf_begin),
                 static_cast<long>(d->wmf_length), static_cast<long>(d->tiff_begin),
                 static_cast<long>(d->tiff_length));
    }
    if (const CDSCMACBIN* m = dsc->macbin) {
        out.putf("macbin ps=%ld %ld  resource=%ld %ld\n", static_cast<long>(m->data_begin),
                 static_cast<long>(m->data_length), static_cast<long>(m->resource_begin),
                 static_cast<long>(m->resource_length));
    }
    if (const CDSCBBOX* b = dsc->bbox) {
        out.putf("boundingbox %d %d %d %d\n", b->llx, b->lly, b->urx, b->ury);
    }
    // May hold values the document gave as a plain bounding box: dsc_fixup copies real-numbered
    // ones here when there is no fine box.
    if (const CDSCFBBOX* f = dsc->hires_bbox) {
        out.putf("hiresboundingbox %f %f %f %f\n", static_cast<double>(f->fllx),
                 static_cast<double>(f->flly), static_cast<double>(f->furx),
                 static_cast<double>(f->fury));
    }
    if (const CDSCFBBOX* f = dsc->crop_box) {
        out.putf("cropbox %f %f %f %f\n", static_cast<double>(f->fllx),
                 static_cast<double>(f->flly), static_cast<double>(f->furx),
                 static_cast<double>(f->fury));
    }
    if (dsc->language_level != 0) {
        out.putf("language level %d\n", static_cast<int>(dsc->language_level));
    }
    if (dsc->preview != 0) {
        out.putf("preview type %s\n", preview_name(dsc->preview));
    }
    if (dsc->document_data != 0) {
        out.putf("document data %s\n", data_name(dsc->document_data));
    }
    if (dsc->page_order != 0) {
        out.putf("page order %s\n", order_name(dsc->page_order));
    }
    if (dsc->page_orientation != 0) {
        out.putf("page orientation %s\n", orientation_name(dsc->page_orientation));
    }
    if (const CDSCBBOX* b = dsc->page_bbox) {
        out.putf("default page boundingbox %d %d %d %d\n", b->llx, b->lly, b->urx, b->ury);
    }
}

void dump_media(const Dump& out, const CDSC* dsc) {
    for (unsigned int i = 0; i < dsc->media_count; i++) {
        const CDSCMEDIA* m = dsc->media[i];
        if (m == nullptr) {
            // A null entry prints nothing but still uses up its index, so the printed numbers
            // match positions in the array.
            continue;
        }
        out.putf("media %d   (%.50s) %g %g %g (%.50s) (%.50s)\n", static_cast<int>(i),
                 text_or_empty(m->name), static_cast<double>(m->width),
                 static_cast<double>(m->height), static_cast<double>(m->weight),
                 text_or_empty(m->colour), text_or_empty(m->type));
        if (const CDSCBBOX* b = m->mediabox) {
            out.putf("  mediabox %d %d %d %d\n", b->llx, b->lly, b->urx, b->ury);
        }
    }
}

// The format must take exactly four doubles, printed in the order xx, xy, yx, yy.
void dump_ctm(const Dump& out, const char* fmt, const CDSCCTM* c) {
    out.putf(fmt, static_cast<double>(c->xx), static_cast<double>(c->xy),
             static_cast<double>(c->yx), static_cast<double>(c->yy));
}

void dump_sections(const Dump& out, const CDSC* dsc) {
    const struct {
        const char* name;
        unsigned int begin;
        unsigned int end;
    } sections[] = {
        {"comments", dsc->begincomments, dsc->endcomments},
        {"preview", dsc->beginpreview, dsc->endpreview},
        {"defaults", dsc->begindefaults, dsc->enddefaults},
        {"prolog", dsc->beginprolog, dsc->endprolog},
        {"setup", dsc->beginsetup, dsc->endsetup},
    };
    // Sections are printed without a presence test, so one with both offsets zero shows as "setup
    // 0 0". The order is fixed and need not follow the offsets, since defaults may come before the
    // preview.
    for (const auto& s : sections) {
        out.putf("%s %lu %lu\n", s.name, static_cast<unsigned long>(s.begin),
                 static_cast<unsigned long>(s.end));
    }
    // This is page_pages, while the loop below runs over page_count; the two can still differ
    // after dsc_fixup, depending on the answer to its mismatch question.
    out.putf("pages %d\n", static_cast<int>(dsc->page_pages));
    for (unsigned int i = 0; i < dsc->page_count; i++) {
        const CDSCPAGE& p = dsc->page[i];
        // dsc_fixup gives unlabelled pages their position counted from 1, so a dump made after it
        // succeeds shows a label for each page.
        put_page_line(out, p);
        if (p.media != nullptr) {
            out.putf("  page media %s\n", text_or_empty(p.media->name));
        }
        if (p.orientation != 0) {
            out.putf("  page orientation %s\n", orientation_name(p.orientation));
        }
        if (p.viewing_orientation != nullptr) {
            dump_ctm(out, "  viewing orientation %f %f %f %f\n", p.viewing_orientation);
        }
        if (const CDSCFBBOX* f = p.crop_box) {
            out.putf("pagecropbox %f %f %f %f\n", static_cast<double>(f->fllx),
                     static_cast<double>(f->flly), static_cast<double>(f->furx),
                     static_cast<double>(f->fury));
        }
    }
    out.putf("trailer %lu %lu\n", static_cast<unsigned long>(dsc->begintrailer),
             static_cast<unsigned long>(dsc->endtrailer));
}

void dump_separations(const Dump& out, const CDSC* dsc) {
    if (dsc->dcs2 != nullptr) {
        out.put(dsc->dcs1 ? "DCS 1.0 separations\n" : "DCS 2.0 separations\n");
        for (const CDCS2* s = dsc->dcs2; s != nullptr; s = s->next) {
            // A "Local" separation is shown by its file name; others, including those with no
            // location, by their offsets, as in " Cyan #5000 9000".
            if (s->location != nullptr && dsc_stricmp(s->location, "Local") == 0) {
                out.putf(" %s %s\n", text_or_empty(s->colourname), text_or_empty(s->filename));
            } else {
                out.putf(" %s #%lu %lu\n", text_or_empty(s->colourname),
                         static_cast<unsigned long>(s->begin), static_cast<unsigned long>(s->end));
            }
        }
    }
    if (dsc->colours != nullptr) {
        out.put("colours\n");
        for (const CDSCCOLOUR* c = dsc->colours; c != nullptr; c = c->next) {
            const char* type = c->type == CDSC_COLOUR_PROCESS  ? "Process"
                               : c->type == CDSC_COLOUR_CUSTOM ? "Custom"
                                                               : "Unknown";
            // The line is left open here; each branch below must end it, with or without colour
            // values.
            out.putf(" %s %s", text_or_empty(c->name), type);
            if (c->custom == CDSC_CUSTOM_COLOUR_RGB) {
                out.putf(" RGB %g %g %g\n", static_cast<double>(c->red),
                         static_cast<double>(c->green), static_cast<double>(c->blue));
            } else if (c->custom == CDSC_CUSTOM_COLOUR_CMYK) {
                out.putf(" CMYK %g %g %g %g\n", static_cast<double>(c->cyan),
                         static_cast<double>(c->magenta), static_cast<double>(c->yellow),
                         static_cast<double>(c->black));
            } else {
                out.put("\n");
            }
        }
    }
}

} // namespace

void dsc_display(CDSC* dsc, CDSC_DISPLAY_FN dfn) {
    if (dsc == nullptr || dfn == nullptr) {
        return;
    }
    const Dump out{dsc, dfn};
    out.put("== DSC dump ==\n");
    dump_flags(out, dsc);
    dump_header_values(out, dsc);
    dump_media(out, dsc);
    // With a single medium and no default, dsc_fixup points this at that medium, so the line can
    // appear though the document named no default.
    if (dsc->page_media != nullptr) {
        out.putf("default page media %.50s\n", text_or_empty(dsc->page_media->name));
    }
    if (dsc->viewing_orientation != nullptr) {
        dump_ctm(out, "default viewing orientation %f %f %f %f\n", dsc->viewing_orientation);
    }
    dump_sections(out, dsc);
    dump_separations(out, dsc);
    // Repeats the media lines written before the sections; dropping either call changes the
    // output.
    dump_media(out, dsc);
    out.put("== END DSC dump ==\n");
}
