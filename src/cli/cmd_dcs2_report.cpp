// --dcs2-report, the tab-separated summary of a document's separations, and the file check
// that runs before a DCS 2.0 copy.
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "app/named_file.h"
#include "cli/commands.h"
#include "dcs2/dcs2.h"
#include "doc/doc.h"
#include "dsc/dsc.h"

namespace {

// Prints a tab-separated summary of a scanned document to standard output, and separately checks
// before a copy that its separations have data. The report issues range warnings first, then the
// type, preview and box rows, then one row per page with its length and, where the name resolves,
// its CMYK ink. Page 0 is taken as the composite, so plate files are looked up from page 1 on.
// Both entry points find plates through dsc_find_platefile and named_file_open, and both treat a
// refused name as a failure, not as a missing file.
const char* report_type(const Doc* doc) {
    const CDSC* dsc = doc->dsc;
    if (dsc == nullptr)
        return doc->doctype == DOC_PDF ? "PDF" : "Unknown";
    // Tested before epsf, so a document with separation data that also claims EPSF is reported as
    // DCS.
    if (dsc->dcs2 != nullptr)
        return dsc->dcs1 ? "DCS1.0" : "DCS2.0";
    if (dsc->epsf)
        return "EPSF";
    return dsc->pdf ? "PDF" : "DSC";
}

const char* preview_name(unsigned int preview) {
    switch (preview) {
    case CDSC_PREVIEW_INTERCHANGE:
        return "Interchange";
    case CDSC_PREVIEW_TIFF:
        return "TIFF";
    case CDSC_PREVIEW_METAFILE:
        return "WMF";
    case CDSC_PREVIEW_PICT:
        return "PICT";
    default:
        return "None";
    }
}

// Warnings about separations that cannot be where the header says. Returns 2 when one was
// printed, else 0.
int check_ranges(Doc* doc) {
    CDSC* dsc = doc->dsc;
    int result = 0;
    // The count comes first, so page[0] is not read when there are no pages.
    if (dsc->page_count == 0 || dsc->page[0].begin == dsc->page[0].end) {
        app_msgf(doc->app, "WARNING: Missing composite, so a separation offset is probably "
                           "wrong.\n");
        result = 2;
    }
    // Stays 0 if the document cannot be reopened, and then each page with a nonzero offset is
    // warned about.
    uint64_t length = 0;
    if (GFilePtr f{gfile_open(doc_name(doc), GFILE_READ)})
        length = static_cast<uint64_t>(gfile_get_length(f.get()));
    for (unsigned int i = 0; i < dsc->page_count; i++) {
        // An offset equal to the length is accepted: in a 5000-byte file an end of 5000 passes and
        // 5001 warns.
        if (dsc->page[i].begin > length || dsc->page[i].end > length) {
            app_msgf(doc->app, "WARNING: separation %s extends beyond EOF\n",
                     dsc->page[i].label ? dsc->page[i].label : "Unknown");
            result = 2;
        }
    }
    return result;
}

// A separation kept in a file of its own is as long as that file; the others span their
// declared range, so that both forms of one document report the same lengths.
// A refused plate name sets *refused.
unsigned long page_length(Doc* doc, unsigned int i, bool* refused) {
    CDSC* dsc = doc->dsc;
    if (i != 0) {
        if (const char* plate = dsc_find_platefile(dsc, static_cast<int>(i))) {
            GFilePtr f;
            if (named_file_open(doc->app, doc->name, plate, &f, nullptr) == NamedFile::refused)
                *refused = true;
            // A plate that could not be opened, whether missing or refused, counts as 0 bytes.
            return f ? static_cast<unsigned long>(gfile_get_length(f.get())) : 0;
        }
    }
    const CDSCPAGE& p = dsc->page[i];
    // Begin 1000 and end 5000 give 4000; an empty or reversed range gives 0.
    return p.end > p.begin ? p.end - p.begin : 0;
}

} // namespace

int ombrask_dcs2_report(Doc* doc) {
    CDSC* dsc = doc->dsc;
    int result = 0;
    if (dsc != nullptr && dsc->dcs2 != nullptr)
        result = check_ranges(doc);
    std::printf("Type\t%s\n", report_type(doc));
    if (dsc == nullptr)
        return 1;
    std::printf("Preview\t%s\n", preview_name(dsc->preview));
    if (dsc->bbox)
        std::printf("BoundingBox\t%d\t%d\t%d\t%d\n", dsc->bbox->llx, dsc->bbox->lly, dsc->bbox->urx,
                    dsc->bbox->ury);
    else
        std::printf("BoundingBox\n");
    if (dsc->hires_bbox)
        std::printf("HiBoundingBox\t%g\t%g\t%g\t%g\n", static_cast<double>(dsc->hires_bbox->fllx),
                    static_cast<double>(dsc->hires_bbox->flly),
                    static_cast<double>(dsc->hires_bbox->furx),
                    static_cast<double>(dsc->hires_bbox->fury));
    else
        std::printf("HiResBoundingBox\n");
    // Without separation data the rows above are the whole report, and the result is 1.
    if (dsc->dcs2 == nullptr)
        return 1;
    bool refused = false;
    for (unsigned int i = 0; i < dsc->page_count; i++) {
        const char* label = dsc->page[i].label ? dsc->page[i].label : "Unknown";
        float c = 0, m = 0, y = 0, k = 0;
        // A composite is not an ink, so its row ends after the length, as does that of an unknown
        // colour.
        bool known = std::string_view(label) != "Composite" &&
                     colour_to_cmyk(dsc, label, &c, &m, &y, &k) == 0;
        if (known)
            std::printf("%s\t%lu\t%g\t%g\t%g\t%g\n", label, page_length(doc, i, &refused),
                        static_cast<double>(c), static_cast<double>(m), static_cast<double>(y),
                        static_cast<double>(k));
        else
            std::printf("%s\t%lu\n", label, page_length(doc, i, &refused));
    }
    // A refused plate name outranks a range warning: with both, the result is 1 and not 2.
    return refused ? 1 : result;
}

// Keeps going after a failure, so one run reports each faulty separation; the result is -1 if
// anything failed, else 0. The quiet option silences messages here without changing the result.
int ombrask_dcs2_check_files(Doc* doc, OPT& opt) {
    CDSC* dsc = doc->dsc;
    if (dsc == nullptr)
        return -1;
    int result = 0;
    for (unsigned int i = 1; i < dsc->page_count; i++) {
        const char* label = dsc->page[i].label ? dsc->page[i].label : "";
        if (const char* plate = dsc_find_platefile(dsc, static_cast<int>(i))) {
            // A name that is refused is no missing separation: it fails the run whatever
            // --missing-separations says.
            const NamedFile found = named_file_open(doc->app, doc->name, plate, nullptr, nullptr);
            if (found == NamedFile::refused) {
                result = -1;
            } else if (found == NamedFile::missing) {
                if (!opt.quiet)
                    app_msgf(doc->app, "Separation \"%s\" is missing file \"%s\"\n", label, plate);
                if (!opt.missing_separations)
                    result = -1;
            }
        } else if (dsc->page[i].begin >= dsc->page[i].end) {
            // With no plate file the data must lie in the document itself, and a range such as 800
            // to 800 holds none.
            if (!opt.quiet)
                app_msgf(doc->app, "Separation \"%s\" is empty\n", label);
            if (!opt.missing_separations)
                result = -1;
        }
    }
    // One slot per page for the new names, which are discarded on return; only the status of the
    // renaming matters here.
    std::vector<const char*> renamed(dsc->page_count, nullptr);
    if (rename_separations(dsc, opt.rename_sep, renamed.data()) != 0) {
        result = -1;
        if (!opt.quiet)
            app_msgf(doc->app, "Duplicate separations are not permitted.\n");
    }
    return result;
}
