// The DCS 2.0 copy: the composite's header with new plate comments (and, when separations are
// renamed, dropped or combined, new colour comments), the composite body, and the separations
// appended (single-file form) or written to files of their own (multi-file form).
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "app/app.h"
#include "app/named_file.h"
#include "app/output.h"
#include "dcs2/dcs2.h"
#include "dcs2/dcs2_internal.h"
#include "doc/doc.h"

namespace {

// Ten decimal digits hold every offset the plate comments can describe.
constexpr uint64_t TEN_DIGITS_MAX = 9999999999ULL;

// The output of one pass. Without a file only the bytes are counted (the measuring pass), so a
// copy to standard output never writes its measurement into the output.
struct Out {
    GFile* f = nullptr;
    uint64_t n = 0;

    void put(const char* s, size_t len) {
        if (f != nullptr)
            gfile_write(f, s, len);
        n += len;
    }
    void put(std::string_view s) { put(s.data(), s.size()); }
    // A comment line of the new header: its own line ending replaced by CR LF.
    void line(std::string_view s) {
        size_t len = static_cast<size_t>(without_eol(s.data(), static_cast<int>(s.size())));
        put(s.data(), len);
        put("\r\n", 2);
    }
};

bool starts(std::string_view line, std::string_view prefix) {
    return line.substr(0, prefix.size()) == prefix;
}

// Copies the bytes begin to end of in, end first cut to the file's length. False when fewer
// bytes than that could be read.
bool copy_range(Out& out, GFile* in, uint64_t begin, uint64_t end) {
    uint64_t length = static_cast<uint64_t>(gfile_get_length(in));
    if (end > length)
        end = length;
    if (begin >= end)
        return true;
    if (out.f == nullptr) {
        out.n += end - begin;
        return true;
    }
    int64_t got = gfile_seek(in, static_cast<int64_t>(begin), 0) == 0
                      ? gfile_copy(out.f, in, end - begin)
                      : -1;
    if (got > 0)
        out.n += static_cast<uint64_t>(got);
    return got == static_cast<int64_t>(end - begin);
}

// Reads one whole line ending before limit, with its line ending; empty at the end. Lines
// longer than the line buffer are joined again, so that a long comment is never split into a
// comment and a line of PostScript.
std::string read_line(GFile* in, uint64_t limit) {
    std::string line;
    char buf[256];
    for (;;) {
        int64_t pos = gfile_get_position(in);
        if (pos < 0 || static_cast<uint64_t>(pos) >= limit)
            break;
        uint64_t room = limit - static_cast<uint64_t>(pos);
        if (room > 255)
            room = 255;
        int got = ps_fgets(buf, static_cast<int>(room), in);
        if (got <= 0)
            break;
        line.append(buf, static_cast<size_t>(got));
        char last = buf[got - 1];
        if (last == '\n')
            break;
        if (last == '\r') {
            // A CR that filled the buffer may still have its LF behind it.
            if (static_cast<uint64_t>(got) == room && static_cast<uint64_t>(pos) + room < limit) {
                char next = 0;
                if (gfile_read(in, &next, 1) == 1) {
                    if (next == '\n')
                        line.push_back(next);
                    else
                        gfile_seek(in, -1, 1);
                }
            }
            break;
        }
    }
    return line;
}

bool ends_header(std::string_view line) {
    if (line.size() <= 1 || line[0] != '%')
        return true;
    char c = line[1];
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || starts(line, "%%EndComments") ||
           starts(line, "%%Begin");
}

bool is_plate_comment(std::string_view line) {
    for (std::string_view k :
         {"%%PlateFile:", "%%CyanPlate:", "%%MagentaPlate:", "%%YellowPlate:", "%%BlackPlate:"})
        if (starts(line, k))
            return true;
    return false;
}

bool is_colour_comment(std::string_view line) {
    for (std::string_view k : {"%%DocumentCustomColors:", "%%DocumentProcessColors:",
                               "%%CMYKCustomColor:", "%%RGBCustomColor:"})
        if (starts(line, k))
            return true;
    return false;
}

// One document taking part in the copy, with the output names of its separations.
struct Source {
    Doc* doc = nullptr;
    GFile* file = nullptr;
    std::vector<const char*> renamed;
};

// What both passes share.
struct Copy {
    Tallix* app = nullptr;
    Out out;
    const char* epsname = "";
    uint64_t offset = 0;
    bool multi = false;
    bool write_all = false;
    bool missing_separations = false;
    bool some_renamed = false;
    // Plate files of the multi-file form, put in place only when the whole copy worked.
    std::vector<std::unique_ptr<OutputFile>> plates;
};

std::string plate_file_name(const char* epsname, const char* name) {
    char narrow[1024];
    size_t len = std::strlen(epsname);
    std::string base = epsname;
    if (len < sizeof narrow && cs_to_narrow(narrow, sizeof narrow, epsname,
                                            static_cast<int>(len)) == static_cast<int>(len))
        base.assign(narrow, len);
    return base + "." + plate_name_component(name);
}

// True when separation i is left out of the comments and the output.
bool skipped(const Copy& c, Source& s, unsigned int i, bool missing) {
    if (!missing || !(c.missing_separations || c.some_renamed))
        return false;
    if (debug & DEBUG_TRACE)
        app_msgf(c.app, "Skipping missing separation page %u \"%s\"\n", i,
                 s.doc->dsc->page[i].label ? s.doc->dsc->page[i].label : "");
    return true;
}

// Writes one separation into a new plate file of the multi-file form.
int write_plate_file(Copy& c, Source& s, const std::string& name, const char* fname, uint64_t begin,
                     uint64_t end) {
    char cs_name[1024];
    if (name.size() >= sizeof cs_name ||
        narrow_to_cs(cs_name, sizeof cs_name, name.c_str(), static_cast<int>(name.size() + 1)) == 0)
        return -1;
    auto plate = std::make_unique<OutputFile>();
    if (output_open(c.app, *plate, cs_name) == nullptr) {
        app_csmsgf(c.app, "Can't create separation file \"%s\"\n", cs_name);
        return -1;
    }
    Out pout;
    pout.f = plate->file;
    bool ok = true;
    if (fname != nullptr) {
        GFilePtr own;
        if (named_file_open(c.app, s.doc->name, fname, &own, nullptr) == NamedFile::found)
            ok = copy_range(pout, own.get(), begin, end);
    } else if (begin < end) {
        ok = copy_range(pout, s.file, begin, end);
    }
    if (!ok) {
        app_csmsgf(c.app, "Failed to read separation of \"%s\"\n", doc_name(s.doc));
        return -1;
    }
    c.plates.push_back(std::move(plate));
    return 0;
}

// The plate comments of one document; returns the summed length of the separations described
// (single-file form), or -1.
int64_t write_platefile_comments(Copy& c, Source& s, uint64_t file_offset) {
    CDSC* dsc = s.doc->dsc;
    uint64_t file_length = static_cast<uint64_t>(gfile_get_length(s.file));
    uint64_t total = 0;
    for (unsigned int i = 1; i < dsc->page_count; i++) {
        const char* fname = nullptr;
        uint64_t begin = 0, end = 0;
        int missing =
            dcs2_separation(s.doc, static_cast<int>(i), file_length, &fname, &begin, &end);
        if (missing < 0)
            return -1;
        if (skipped(c, s, i, missing != 0))
            continue;
        const char* name = s.renamed[i] ? s.renamed[i] : "";
        char line[DCS2_LINE_MAX + 1024];
        if (!c.multi) {
            uint64_t at = c.offset + file_offset + total;
            uint64_t length = end - begin;
            if (at > TEN_DIGITS_MAX || length > TEN_DIGITS_MAX) {
                app_msgf(c.app, "DCS 2.0 output too large for its plate offsets\n");
                return -1;
            }
            std::snprintf(line, sizeof line, "%%%%PlateFile: (%s) EPS #%010" PRIu64 " %010" PRIu64,
                          name, at, length);
            c.out.line(line);
            total += length;
            continue;
        }
        // Each plate is named relative to the main file's own directory, where it is written,
        // so that the set stays whole when read from elsewhere or moved.
        std::string plate = plate_file_name(c.epsname, name);
        const size_t slash = plate.rfind('/');
        const std::string local = slash == std::string::npos ? plate : plate.substr(slash + 1);
        std::snprintf(line, sizeof line, "%%%%PlateFile: (%s) EPS Local %s", name, local.c_str());
        c.out.line(line);
        if (c.write_all && write_plate_file(c, s, plate, fname, begin, end) != 0)
            return -1;
    }
    return static_cast<int64_t>(total);
}

// Appends the separations of one document (single-file form, real pass only).
int write_singlefile_separations(Copy& c, Source& s) {
    if (!c.write_all || c.multi)
        return 0;
    CDSC* dsc = s.doc->dsc;
    uint64_t file_length = static_cast<uint64_t>(gfile_get_length(s.file));
    for (unsigned int i = 1; i < dsc->page_count; i++) {
        const char* fname = nullptr;
        uint64_t begin = 0, end = 0;
        int missing =
            dcs2_separation(s.doc, static_cast<int>(i), file_length, &fname, &begin, &end);
        if (missing < 0)
            return -1;
        if (skipped(c, s, i, missing != 0) || missing)
            continue;
        bool ok = true;
        if (fname != nullptr) {
            if (debug & DEBUG_TRACE)
                app_msgf(c.app, "Copying page %u from \"%s\"  %ld %ld\n", i, fname, 0L,
                         static_cast<long>(end));
            GFilePtr own;
            ok = named_file_open(c.app, s.doc->name, fname, &own, nullptr) == NamedFile::found &&
                 copy_range(c.out, own.get(), begin, end);
        } else {
            if (debug & DEBUG_TRACE)
                app_msgf(c.app, "Copying page %u  %ld %ld\n", i, static_cast<long>(begin),
                         static_cast<long>(end));
            ok = copy_range(c.out, s.file, begin, end);
        }
        // A short copy would leave every later offset pointing at the wrong bytes.
        if (!ok) {
            app_csmsgf(c.app, "Failed to copy separation \"%s\" of \"%s\"\n",
                       dsc->page[i].label ? dsc->page[i].label : "", doc_name(s.doc));
            return -1;
        }
    }
    return 0;
}

// Packs colour name entries into a comment line and "%%+" continuations, none longer than a
// DSC line.
void write_name_lines(Out& out, std::string_view keyword, const std::vector<std::string>& names) {
    if (names.empty())
        return;
    std::string line(keyword);
    bool has_entry = false;
    for (const std::string& entry : names) {
        if (has_entry && line.size() + entry.size() > DCS2_LINE_MAX) {
            out.line(line);
            line = "%%+";
            has_entry = false;
        }
        line += entry;
        has_entry = true;
    }
    if (line.size() > DCS2_LINE_MAX)
        line.resize(DCS2_LINE_MAX);
    out.line(line);
}

void write_colour_comments(Copy& c, Source& s1, Source* s2) {
    Doc* d2 = s2 ? s2->doc : nullptr;
    const char* const* r2 = s2 ? s2->renamed.data() : nullptr;
    for (bool process : {true, false}) {
        std::vector<std::string> names = colour_name_entries(s1.doc, s1.renamed.data(), process);
        std::vector<std::string> more = colour_name_entries(d2, r2, process);
        names.insert(names.end(), more.begin(), more.end());
        write_name_lines(c.out,
                         process ? "%%DocumentProcessColors:" : "%%DocumentCustomColors:", names);
    }
    for (bool cmyk : {true, false}) {
        std::string lines;
        int count = custom_colour_lines(s1.doc, s1.renamed.data(), 0, cmyk, lines);
        custom_colour_lines(d2, r2, count, cmyk, lines);
        c.out.put(lines);
    }
}

// The multi-file form names its plate files after the output and the separations: refuse,
// before anything is written, what cannot name a file beside the output or would make two
// separations share one file.
int check_plate_names(Copy& c, std::vector<Source*>& sources, const RENAME_SEPARATION* rs) {
    if (output_is_stdout(c.epsname)) {
        app_msgf(c.app, "The multi-file DCS 2.0 form needs an output file name to name its "
                        "separation files\n");
        return -1;
    }
    std::vector<std::pair<std::string, const char*>> names;
    for (Source* s : sources) {
        CDSC* dsc = s->doc->dsc;
        for (unsigned int i = 1; i < dsc->page_count; i++) {
            const char* label = dsc->page[i].label;
            const char* name = s->renamed[i];
            bool missing = !dcs2_separation_present(s->doc, static_cast<int>(i));
            if (missing && (c.missing_separations || c.some_renamed))
                continue;
            // A name given by --rename-separation is the user's own: say so rather than
            // change it.
            if (name != nullptr && name != label && separation_name(rs, label) == name &&
                (std::strchr(name, '/') != nullptr || std::strcmp(name, "") == 0 ||
                 std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)) {
                app_msgf(c.app, "Separation name \"%s\" can't be used in a file name\n", name);
                return -1;
            }
            std::string file = plate_file_name(c.epsname, name ? name : "");
            for (const auto& [other, other_name] : names) {
                if (other == file) {
                    app_msgf(c.app, "Separations \"%s\" and \"%s\" would share the file \"%s\"\n",
                             other_name, name ? name : "", file.c_str());
                    return -1;
                }
            }
            names.emplace_back(file, name ? name : "");
        }
    }
    return 0;
}

// A separation renamed to nothing could not be found again by its plate comment.
bool names_nonempty(Copy& c, const std::vector<Source*>& sources) {
    for (const Source* s : sources) {
        for (unsigned int i = 1; i < s->renamed.size(); i++) {
            if (s->renamed[i] != nullptr && s->renamed[i][0] == '\0') {
                app_msgf(c.app, "Separation \"%s\" can't be renamed to an empty name\n",
                         s->doc->dsc->page[i].label ? s->doc->dsc->page[i].label : "");
                return false;
            }
        }
    }
    return true;
}

// Reads and writes the composite's header up to the line that ends it, which is returned
// (empty when the header ran to the end of the composite).
std::string copy_header(Copy& c, GFile* in, uint64_t comp_end, bool rebuild) {
    bool dropping = false;
    for (;;) {
        std::string line = read_line(in, comp_end);
        if (line.empty() || ends_header(line))
            return line;
        if (starts(line, "%%+")) {
            // A continuation belongs to the line before it, kept or dropped with it.
            if (!dropping)
                c.out.line(line);
            continue;
        }
        dropping = is_plate_comment(line) || (rebuild && is_colour_comment(line));
        if (!dropping)
            c.out.line(line);
    }
}

bool copy_composite_file(Copy& c, GFile* composite, bool one_page) {
    if (one_page)
        c.out.line("%%Page: 1 1");
    c.out.line("%%BeginDocument: composite");
    uint64_t length = static_cast<uint64_t>(gfile_get_length(composite));
    bool ok = copy_range(c.out, composite, 0, length);
    if (length != 0) {
        // The wrapper's closing comments must start a line of their own.
        char last = 0;
        if (gfile_seek(composite, static_cast<int64_t>(length - 1), 0) == 0 &&
            gfile_read(composite, &last, 1) == 1 && last != '\n' && last != '\r')
            c.out.put("\r\n", 2);
    }
    c.out.line("%%EndDocument");
    c.out.line("%%Trailer");
    return ok;
}

int copy_dcs2_sources(Copy& c, Source& s1, Source* s2, uint32_t* complen, GFile* composite,
                      bool rebuild) {
    CDSC* dsc = s1.doc->dsc;
    const uint64_t comp_begin = dsc->page[0].begin;
    uint64_t comp_end = dsc->page[0].end;
    if (comp_end < comp_begin)
        comp_end = comp_begin;
    GFile* in = s1.file;
    if (gfile_seek(in, static_cast<int64_t>(comp_begin), 0) != 0) {
        app_csmsgf(c.app, "Failed to read document file \"%s\"\n", doc_name(s1.doc));
        return -1;
    }
    std::string first = read_line(in, comp_end);
    if (!first.empty())
        c.out.line(first);
    std::string held = first.empty() ? std::string() : copy_header(c, in, comp_end, rebuild);
    int64_t after_header = gfile_get_position(in);
    if (after_header < 0) {
        app_csmsgf(c.app, "Failed to read document file \"%s\"\n", doc_name(s1.doc));
        return -1;
    }
    if (rebuild)
        write_colour_comments(c, s1, s2);
    const uint64_t measured = *complen;
    int64_t length1 = write_platefile_comments(c, s1, measured);
    if (length1 < 0)
        return -1;
    if (s2 && write_platefile_comments(c, *s2, measured + static_cast<uint64_t>(length1)) < 0)
        return -1;
    if (starts(held, "%%EndComments"))
        c.out.line(held);
    else
        c.out.put(held);
    bool ok = composite ? copy_composite_file(c, composite, dsc->page_pages == 1)
                        : copy_range(c.out, in, static_cast<uint64_t>(after_header), comp_end);
    if (!ok || gfile_failed(in)) {
        app_csmsgf(c.app, "Failed to read document file \"%s\"\n", doc_name(s1.doc));
        return -1;
    }
    if (c.out.n > UINT32_MAX) {
        app_msgf(c.app, "DCS 2.0 output too large for its plate offsets\n");
        return -1;
    }
    // Both passes write a header of the same length; anything else means the input changed
    // under us, and the offsets already written would be wrong.
    if (!c.multi && c.write_all && measured != 0 && c.out.n != measured) {
        app_csmsgf(c.app, "DCS 2.0 composite of \"%s\" changed length while being copied\n",
                   doc_name(s1.doc));
        return -1;
    }
    *complen = static_cast<uint32_t>(c.out.n);
    if (write_singlefile_separations(c, s1) != 0 || (s2 && write_singlefile_separations(c, *s2)))
        return -1;
    return 0;
}

bool fill_names(Source& s, Doc* doc, GFile* file, const RENAME_SEPARATION* rs) {
    s.doc = doc;
    s.file = file;
    s.renamed.assign(doc->dsc->page_count, nullptr);
    if (rename_separations(doc->dsc, rs, s.renamed.data()) == 0)
        return true;
    app_msgf(doc->app, "Duplicate separations are not permitted.\n");
    return false;
}

// True when every byte written to f so far has reached its file.
bool flushed(GFile* f) {
    return std::fflush(f->m_file) == 0 && !gfile_failed(f);
}

} // namespace

int dcs2_separation(Doc* doc, int pagenum, uint64_t file_length, const char** fname,
                    uint64_t* pbegin, uint64_t* pend) {
    *fname = nullptr;
    *pbegin = 0;
    *pend = 0;
    CDSC* dsc = doc != nullptr ? doc->dsc : nullptr;
    if (dsc == nullptr || pagenum < 1 || static_cast<unsigned int>(pagenum) >= dsc->page_count)
        return 0;
    if (const char* plate = dsc_find_platefile(dsc, pagenum)) {
        *fname = plate;
        GFilePtr own;
        const NamedFile found = named_file_open(doc->app, doc->name, plate, &own, nullptr);
        if (found != NamedFile::found)
            return found == NamedFile::refused ? -1 : 1;
        *pend = static_cast<uint64_t>(gfile_get_length(own.get()));
        return 0;
    }
    uint64_t begin = dsc->page[pagenum].begin;
    uint64_t end = dsc->page[pagenum].end;
    // Only what the file holds can be described and copied.
    if (end > file_length)
        end = file_length;
    if (begin > end)
        begin = end;
    *pbegin = begin;
    *pend = end;
    return 0;
}

bool dcs2_separation_present(Doc* doc, int pagenum) {
    const char* plate = dsc_find_platefile(doc->dsc, pagenum);
    if (plate == nullptr)
        return true;
    return named_file_open(doc->app, doc->name, plate, nullptr, nullptr) == NamedFile::found;
}

int copy_dcs2(const Dcs2CopyRequest& r, GFile* epsfile, int write_all, uint32_t* complen) {
    Doc* doc = r.doc;
    Doc* doc2 = r.doc2;
    const RENAME_SEPARATION* rs = r.rename;
    if (doc == nullptr || doc->dsc == nullptr || r.docfile == nullptr || complen == nullptr ||
        doc->dsc->page_count == 0)
        return -1;
    if (doc2 != nullptr && (doc2->dsc == nullptr || doc2->dsc->page_count == 0 || !r.docfile2))
        return -1;
    Copy c;
    c.app = doc->app;
    c.out.f = write_all ? epsfile : nullptr;
    if (write_all && epsfile == nullptr)
        return -1;
    c.epsname = r.epsname ? r.epsname : "";
    c.offset = r.offset > 0 ? static_cast<uint64_t>(r.offset) : 0;
    c.multi = r.multi;
    c.write_all = write_all != 0;
    c.missing_separations = r.missing_separations;
    c.some_renamed = rs != nullptr;
    Source s1, s2;
    if (!fill_names(s1, doc, r.docfile, rs))
        return -1;
    if (doc2 != nullptr) {
        if (!fill_names(s2, doc2, r.docfile2, rs))
            return -1;
        if (check_dcs2_combine(doc, doc2, s1.renamed.data(), s2.renamed.data(), r.tolerance) != 0)
            return -1;
    }
    Source* second = doc2 ? &s2 : nullptr;
    std::vector<Source*> sources{&s1};
    if (second)
        sources.push_back(second);
    if (!c.multi && !names_nonempty(c, sources))
        return -1;
    if (c.multi && check_plate_names(c, sources, rs) != 0)
        return -1;
    const bool rebuild = rs != nullptr || r.missing_separations || doc2 != nullptr;
    if (copy_dcs2_sources(c, s1, second, complen, r.composite, rebuild) != 0)
        return -1;
    // The plates go into place only once the main output has taken all its bytes: flushed
    // here, so that a full disk is seen before any plate file is left behind.
    if (c.out.f != nullptr && !flushed(c.out.f)) {
        app_csmsgf(c.app, "Failed to write \"%s\"\n", c.epsname);
        return -1;
    }
    if (r.plates != nullptr) {
        *r.plates = std::move(c.plates);
        return 0;
    }
    return dcs2_place_outputs(c.app, c.plates, nullptr);
}

int dcs2_place_outputs(Tallix* app, DCS2_PLATES& plates, OutputFile* main) {
    std::vector<OutputFile*> all;
    for (auto& plate : plates)
        all.push_back(plate.get());
    if (main != nullptr)
        all.push_back(main);
    auto abandon = [&all] {
        for (OutputFile* o : all)
            output_abort(*o);
    };
    for (OutputFile* o : all) {
        if (o->file == nullptr || !flushed(o->file)) {
            debug |= DEBUG_CONSOLE;
            app_csmsgf(app, "Failed to write \"%s\"\n", o->to_stdout ? "-" : o->name);
            abandon();
            return -1;
        }
    }
    // Files renamed into place so far; a special file written in place cannot be taken back.
    std::vector<std::string> placed;
    for (OutputFile* o : all) {
        const bool renamed = o->tname[0] != '\0';
        if (output_commit(app, *o) != 0) {
            for (const std::string& name : placed)
                unlink(name.c_str());
            abandon();
            return -1;
        }
        if (renamed)
            placed.push_back(o->name);
    }
    return 0;
}

int dcs2_copy(const Dcs2CopyRequest& request, const std::function<GFile*()>& open_output) {
    uint32_t complen = 0;
    if (!request.multi) {
        // Measuring pass: nothing is written, the composite's length is counted.
        if (copy_dcs2(request, nullptr, 0, &complen) != 0)
            return -1;
        for (GFile* f : {request.docfile, request.docfile2, request.composite}) {
            if (f != nullptr && gfile_seek(f, 0, 0) != 0) {
                app_csmsgf(request.doc->app, "Failed to read document file \"%s\"\n",
                           doc_name(request.doc));
                return -1;
            }
        }
    }
    GFile* out = open_output();
    if (out == nullptr)
        return -1;
    return copy_dcs2(request, out, 1, &complen);
}
