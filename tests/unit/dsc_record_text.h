// The DSC record as text, field by field, so that two scans of one document can be compared
// whole: by the block-size fuzzer, the fast-pass fuzz mode and the differential unit test.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>

#include "dsc/dsc.h"

namespace dsc_record_text {

// Caller data of one scan: scan_with passes its address to dsc_new, the callbacks get it back as
// caller_data, and questions, debug text, result and record are appended to the same string. Two
// logs are therefore equal only when the order of events agrees as well as their text. The Run has
// to live as long as the record that points to it.
struct Run {
    int answer = 0;
    std::string log; // questions, debug text and the final record
};

// Logs a question as its number, the line count at that moment and the line: number 3 at line
// count 12 gives "Q3@12:" followed by the text. With the count in the log, the same question asked
// at another point of the document shows up as a difference.
inline int answer_fn(void* caller_data, CDSC* dsc, unsigned int explanation, const char* line,
                     unsigned int line_len) {
    auto* run = static_cast<Run*>(caller_data);
    run->log += "Q" + std::to_string(explanation) + "@" + std::to_string(dsc->line_count) + ":";
    // A question without a line still leaves its number and count in the log.
    if (line != nullptr) {
        // The line is taken by its length, so no terminating zero is needed.
        run->log.append(line, line_len);
    }
    run->log += "\n";
    return run->answer;
}

inline void debug_fn(void* caller_data, const char* text) {
    static_cast<Run*>(caller_data)->log += text;
}

// The wide parameter takes signed and unsigned fields alike, so a large unsigned offset is printed
// as it is and not as a negative number. The blank at the end keeps neighbouring fields apart.
inline void add(std::string& out, const char* name, long long v) {
    out += name;
    out += '=';
    out += std::to_string(v);
    out += ' ';
}

// A null pointer is written as "<null>", so a missing string and an empty one give different text.
inline void add_text(std::string& out, const char* name, const char* s) {
    out += name;
    out += '=';
    out += s != nullptr ? s : "<null>";
    out += ' ';
}

// A missing box adds nothing, not even its name, which keeps it distinct from a box of zeros,
// printed as "0,0,0,0".
inline void add_bbox(std::string& out, const char* name, const CDSCBBOX* b) {
    if (b != nullptr) {
        out += std::string(name) + "=" + std::to_string(b->llx) + "," + std::to_string(b->lly) +
               "," + std::to_string(b->urx) + "," + std::to_string(b->ury) + " ";
    }
}

inline void add_floats(std::string& out, const char* name, std::initializer_list<float> values) {
    char buf[64];
    out += name;
    out += '=';
    for (float v : values) {
        // The %a format writes the exact value in hexadecimal, so floats that differ only in the
        // last bit still give different text; 0.5 becomes "0x1p-1,". Decimal output with few
        // digits could hide such a difference.
        std::snprintf(buf, sizeof buf, "%a,", static_cast<double>(v));
        out += buf;
    }
    out += ' ';
}

inline void add_fbox(std::string& out, const char* name, const CDSCFBBOX* b) {
    if (b != nullptr) {
        add_floats(out, name, {b->fllx, b->flly, b->furx, b->fury});
    }
}

inline void add_ctm(std::string& out, const char* name, const CDSCCTM* c) {
    if (c != nullptr) {
        add_floats(out, name, {c->xx, c->xy, c->yx, c->yy});
    }
}

// Every field that depends on the document, not on how it was cut into blocks or on which
// path of the scanner took its lines in.
inline std::string describe(const CDSC* d) {
    // Pointers are followed and what they point to is printed, never the address, which would
    // differ between two records of the same document.
    std::string out;
    add(out, "dsc", d->dsc);
    add(out, "ctrld", d->ctrld);
    add(out, "pjl", d->pjl);
    add(out, "epsf", d->epsf);
    add(out, "pdf", d->pdf);
    add(out, "preview", d->preview);
    add_text(out, "version", d->dsc_version);
    add(out, "level", d->language_level);
    add(out, "data", d->document_data);
    // These offsets all go out under the name "r", so only their position in this list tells which
    // one differs.
    const unsigned int ranges[] = {d->begincomments, d->endcomments,   d->beginpreview,
                                   d->endpreview,    d->begindefaults, d->enddefaults,
                                   d->beginprolog,   d->endprolog,     d->beginsetup,
                                   d->endsetup,      d->begintrailer,  d->endtrailer};
    for (unsigned int r : ranges) {
        add(out, "r", r);
    }
    add(out, "pages", d->page_pages);
    add(out, "order", d->page_order);
    add(out, "orient", d->page_orientation);
    add(out, "count", d->page_count);
    for (unsigned int i = 0; i < d->page_count; i++) {
        const CDSCPAGE& p = d->page[i];
        out += "\n page ";
        add(out, "ord", p.ordinal);
        add_text(out, "label", p.label);
        add(out, "b", p.begin);
        add(out, "e", p.end);
        add(out, "o", p.orientation);
        add_text(out, "media", p.media != nullptr ? p.media->name : "<none>");
        add_bbox(out, "bbox", p.bbox);
        add_ctm(out, "ctm", p.viewing_orientation);
        add_fbox(out, "crop", p.crop_box);
    }
    out += "\n";
    for (unsigned int i = 0; i < d->media_count; i++) {
        const CDSCMEDIA* m = d->media[i];
        add_text(out, "medium", m->name);
        add_floats(out, "size", {m->width, m->height, m->weight});
        add_text(out, "colour", m->colour);
        add_text(out, "type", m->type);
    }
    add_text(out, "default_media", d->page_media != nullptr ? d->page_media->name : "<none>");
    add_bbox(out, "bbox", d->bbox);
    add_bbox(out, "page_bbox", d->page_bbox);
    add_fbox(out, "hires", d->hires_bbox);
    add_fbox(out, "crop", d->crop_box);
    add_ctm(out, "ctm", d->viewing_orientation);
    // The fields of this header appear only when the record has one, so its presence is compared
    // too.
    if (d->doseps != nullptr) {
        add(out, "ps", d->doseps->ps_begin);
        add(out, "psl", d->doseps->ps_length);
        add(out, "tiff", d->doseps->tiff_begin);
        add(out, "wmf", d->doseps->wmf_begin);
    }
    if (d->macbin != nullptr) {
        add(out, "db", d->macbin->data_begin);
        add(out, "dl", d->macbin->data_length);
        add(out, "rb", d->macbin->resource_begin);
        add(out, "rl", d->macbin->resource_length);
    }
    add_text(out, "title", d->dsc_title);
    add_text(out, "creator", d->dsc_creator);
    add_text(out, "date", d->dsc_date);
    add_text(out, "for", d->dsc_for);
    // The list is walked in link order, so the same entries in another order count as a
    // difference.
    for (const CDCS2* s = d->dcs2; s != nullptr; s = s->next) {
        add_text(out, "sep", s->colourname);
        add_text(out, "ft", s->filetype);
        add_text(out, "loc", s->location);
        add_text(out, "file", s->filename);
        add(out, "b", s->begin);
        add(out, "e", s->end);
    }
    for (const CDSCCOLOUR* c = d->colours; c != nullptr; c = c->next) {
        add_text(out, "colour", c->name);
        add(out, "t", c->type);
        add(out, "c", c->custom);
        add_floats(out, "v", {c->red, c->green, c->blue, c->cyan, c->magenta, c->yellow, c->black});
    }
    add(out, "dcs1", d->dcs1);
    add(out, "scan_section", d->scan_section);
    add(out, "doseps_end", d->doseps_end);
    add(out, "file_length", d->file_length);
    add(out, "skip", d->skip_document);
    add(out, "skipb", d->skip_bytes);
    add(out, "skipl", d->skip_lines);
    add(out, "eof", d->eof);
    add(out, "lines", d->line_count);
    add(out, "long", d->long_line);
    add(out, "worst", d->worst_error);
    return out;
}

// Scans the document through feed(dsc, data, length), which returns the last result, with the
// plain-line pass on or off. Returns the questions, the debug text and the record.
template <typename Feed>
std::string scan_with(const uint8_t* data, size_t size, int answer, bool set_length,
                      bool plain_pass, Feed feed) {
    Run run;
    run.answer = answer;
    CDSC* dsc = dsc_new(&run);
    if (dsc == nullptr) {
        return "no record";
    }
    // Both callbacks are in place before the first byte is fed, so the log also holds what the
    // first block causes.
    dsc_set_error_function(dsc, answer_fn);
    dsc_set_debug_function(dsc, debug_fn);
    dsc_set_plain_line_pass(dsc, plain_pass ? 1 : 0);
    if (set_length) {
        // Without this call the parser has to work without knowing the length, a case the caller
        // can choose to compare.
        dsc_set_length(dsc, static_cast<unsigned int>(size));
    }
    const int result = feed(dsc, reinterpret_cast<const char*>(data), size);
    // Only the two results that stop a scan are kept; any other becomes 0, so scans that end on
    // different ordinary results still compare equal.
    run.log +=
        "\nresult " +
        std::to_string(result == CDSC_SCAN_FAILED || result == CDSC_SCAN_NOT_DSC ? result : 0);
    if (result != CDSC_SCAN_FAILED && result != CDSC_SCAN_NOT_DSC) {
        // dsc_fixup runs before the append, so whatever the callbacks log during it stands ahead
        // of the word "fixup".
        run.log += " fixup " + std::to_string(dsc_fixup(dsc));
    }
    // The record is described after a stopped scan too, and has to be read before dsc_unref gives
    // it up.
    run.log += "\n" + describe(dsc);
    dsc_unref(dsc);
    return run.log;
}

// Scans the document in the blocks given by next_block, one dsc_scan_data call each.
template <typename NextBlock>
std::string scan(const uint8_t* data, size_t size, int answer, bool set_length, bool plain_pass,
                 NextBlock next_block) {
    return scan_with(data, size, answer, set_length, plain_pass,
                     [&next_block](CDSC* dsc, const char* bytes, size_t length) {
                         int result = 0;
                         for (size_t pos = 0; pos < length;) {
                             // A size of 0 makes an empty call and leaves pos where it is, so
                             // next_block has to return something larger sooner or later for the
                             // loop to end.
                             size_t n = next_block();
                             // The last block is cut to what remains: 10 bytes in blocks of 4 are
                             // fed as 4, 4 and 2.
                             if (n > length - pos) {
                                 n = length - pos;
                             }
                             result = dsc_scan_data(dsc, bytes + pos, static_cast<int>(n));
                             pos += n;
                             if (result == CDSC_SCAN_FAILED || result == CDSC_SCAN_NOT_DSC) {
                                 break;
                             }
                         }
                         return result;
                     });
}

// Scans the document the way the program reads it: pieces of read_size bytes (a multiple of
// block) handed to dsc_scan_blocks, with the plain-line pass on.
inline std::string scan_in_reads(const uint8_t* data, size_t size, int answer, bool set_length,
                                 size_t read_size, unsigned int block) {
    return scan_with(data, size, answer, set_length, true,
                     [read_size, block](CDSC* dsc, const char* bytes, size_t length) {
                         // An empty document never enters the loop, so the result stays 0 and
                         // scan_with goes on to the fixup.
                         int result = 0;
                         for (size_t pos = 0; pos < length; pos += read_size) {
                             // Since pos is below length here, the subtraction cannot wrap. With
                             // 10000 bytes and a read_size of 4096 the pieces are 4096, 4096 and
                             // 1808; read_size must not be 0, or pos would never advance.
                             const size_t n = length - pos < read_size ? length - pos : read_size;
                             result = dsc_scan_blocks(dsc, bytes + pos, n, block);
                             if (result == CDSC_SCAN_FAILED || result == CDSC_SCAN_NOT_DSC) {
                                 break;
                             }
                         }
                         return result;
                     });
}

} // namespace dsc_record_text
