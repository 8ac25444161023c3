// The DCS 2.0 copy: plate offsets of the single-file form checked against the bytes they point
// at, the header rewritten with CR LF and without old plate comments or their continuations,
// separations cut to the file, colour comments rebuilt, and the multi-file form's plate files
// kept inside the output's directory.
#include "dcs2_test_util.h"

#include "app/output.h"
#include "dcs2/dcs2.h"
#include "eps/copy.h"

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

using namespace epstest;
using namespace dcs2test;

namespace {

// A DCS 2.0 copy into out, as the command runs it.
int copy_to(Doc* doc, const std::string& out, bool multi, int missing = 0,
            const RENAME_SEPARATION* rs = nullptr, Doc* doc2 = nullptr, int offset = 0) {
    // The request holds plain pointers, so these owners have to stay alive until dcs2_copy
    // returns. The same goes for the output name, whose characters belong to out.
    GFilePtr in(gfile_open(doc_name(doc), GFILE_READ));
    GFilePtr in2(doc2 ? gfile_open(doc_name(doc2), GFILE_READ) : nullptr);
    Dcs2CopyRequest request;
    request.doc = doc;
    request.docfile = in.get();
    request.doc2 = doc2;
    request.docfile2 = in2.get();
    request.epsname = out.c_str();
    request.offset = offset;
    request.multi = multi;
    request.missing_separations = missing != 0;
    request.rename = rs;
    OutputFile o;
    // The output is opened by dcs2_copy through this callback rather than beforehand. It fills o,
    // which the commit below then uses.
    int code = dcs2_copy(request, [&] { return output_open(doc->app, o, out.c_str()); });
    // A failed copy returns its own code and does not reach the commit, so an incomplete result is
    // not put in place as the output.
    if (code != 0)
        return code;
    return output_commit(doc->app, o);
}

// Every plate comment of a single-file output points at exactly its separation's bytes;
// offsets count from base bytes before the start of file.
void expect_plates(const std::string& file, const std::vector<Sep>& seps, size_t base = 0) {
    // Expects the separations back to back in the given order, with the last one ending the file.
    // The list must not be empty, since the first body is searched for to find where they start.
    std::vector<Plate> plates = plates_of(file);
    ASSERT_EQ(plates.size(), seps.size()) << file;
    // Positions are found from the bytes themselves and not from the comments under test. With
    // base 30, a body at file position 400 has to be announced as offset 430.
    size_t expected_at = file.find(seps[0].body) + base;
    for (size_t i = 0; i < seps.size(); i++) {
        EXPECT_EQ(plates[i].name, seps[i].name);
        EXPECT_EQ(plates[i].offset, expected_at);
        EXPECT_EQ(plates[i].length, seps[i].body.size());
        // Subtracting base turns the announced offset back into a position in this file.
        EXPECT_EQ(file.substr(plates[i].offset - base, plates[i].length), seps[i].body);
        expected_at += seps[i].body.size();
    }
    // Nothing may follow the last separation, neither a trailer nor padding.
    EXPECT_EQ(expected_at - base, file.size());
}

// The const_casts are needed because the structure has plain char pointers. The entry owns neither
// the strings nor the next entry, so both must outlive it.
RENAME_SEPARATION rename_entry(const char* from, const char* to, RENAME_SEPARATION* next) {
    return RENAME_SEPARATION{const_cast<char*>(from), const_cast<char*>(to), next};
}

} // namespace

TEST(CopyDcs2, SingleFileOffsetsPointAtTheirSeparations) {
    const std::vector<Sep> seps = {{"Cyan", plate_body("Cyan", 897)},
                                   {"Spot Red", plate_body("Spot Red", 1893)}};
    // Fixes the two lengths at 1000 and 2000 bytes, so a change in plate_body shows up here and
    // not as a puzzling offset failure later.
    ASSERT_EQ(seps[0].body.size(), 1000u);
    ASSERT_EQ(seps[1].body.size(), 2000u);
    struct Case {
        bool through_copy_eps;
        int offset;
    };
    // Covers the direct call and the route through copy_eps, the latter also with an offset of 30
    // bytes ahead of the document.
    for (const Case c : {Case{false, 0}, Case{true, 0}, Case{true, 30}}) {
        SCOPED_TRACE(std::to_string(c.offset) + (c.through_copy_eps ? " copy_eps" : ""));
        Scratch s;
        // The input sits one level above the output directory, so a listing of that directory
        // shows just what the copy produced.
        std::string in = s.path("../in.eps");
        write_file(in, single_file("", seps, "0 0 moveto 10 10 lineto stroke\n"));
        OpenDoc d(in);
        ASSERT_EQ(d.result(), 0);
        std::string out = s.path("out.eps");
        if (c.through_copy_eps)
            ASSERT_EQ(copy_eps(d.doc(), out.c_str(), nullptr, nullptr, c.offset, 0), 0) << d.log();
        else
            ASSERT_EQ(copy_to(d.doc(), out, false), 0) << d.log();
        const std::string file = read_file(out);
        expect_plates(file, seps, static_cast<size_t>(c.offset));
        // With an offset the comments count from a point before this file begins, so the file on
        // its own cannot be parsed back to the right positions.
        if (c.offset != 0)
            continue;
        // The parser finds the same separations in the copy.
        OpenDoc back(out);
        ASSERT_EQ(back.result(), 0);
        // Page 0 is the composite picture, and the two separations are pages 1 and 2. That is why
        // the loop starts at 1 and compares with seps[i - 1].
        ASSERT_EQ(back.doc()->dsc->page_count, 3u);
        for (unsigned int i = 1; i < 3; i++) {
            const CDSCPAGE& p = back.doc()->dsc->page[i];
            EXPECT_EQ(file.substr(p.begin, p.end - p.begin), seps[i - 1].body);
        }
    }
}

TEST(CopyDcs2, HeaderIsRewrittenAndBodyCopiedVerbatim) {
    const std::vector<Sep> seps = {{"Cyan", plate_body("Cyan")}, {"Black", plate_body("Black")}};
    const std::string extra = "%%Title: lf header\n"
                              "%%DocumentCustomColors: (Spot A)\n"
                              "%%+ (Spot B)\n";
    // Mixes LF and CR LF on purpose. The header lines are rewritten with CR LF, while these bytes
    // must come through with both kinds of ending unchanged.
    const std::string body = "%%BeginProlog\n/x 1 def\r\n%%EndProlog\n0 0 moveto\n";
    Scratch s;
    std::string in = s.path("../in.eps");
    // The second plate comment is a continuation of the first: both go with their line.
    write_file(in, single_file(extra, seps, body, 0, true));
    OpenDoc d(in);
    ASSERT_EQ(d.result(), 0);
    ASSERT_EQ(d.doc()->dsc->page_count, 3u);
    std::string out = s.path("out.eps");
    ASSERT_EQ(copy_to(d.doc(), out, false), 0) << d.log();
    const std::string file = read_file(out);
    std::vector<Plate> plates = plates_of(file);
    ASSERT_EQ(plates.size(), 2u);
    // The offsets depend on the length of the header that contains them, so they are taken from
    // the output here. Their correctness is checked separately by expect_plates at the end of the
    // test.
    const std::string expected_header = "%!PS-Adobe-3.0 EPSF-3.0\r\n"
                                        "%%BoundingBox: 0 0 10 10\r\n"
                                        "%%Title: lf header\r\n"
                                        "%%DocumentCustomColors: (Spot A)\r\n"
                                        "%%+ (Spot B)\r\n" +
                                        plate_line("Cyan", plates[0].offset, plates[0].length) +
                                        plate_line("Black", plates[1].offset, plates[1].length) +
                                        "%%EndComments\n";
    // The # before an offset occurs in the plate lines alone, so it serves to find them. From each
    // # the next LF is replaced by CR LF, and the search resumes one character after the #, which
    // the replacement has not moved.
    std::string header = expected_header;
    // plate_line ends in LF; the writer uses CR LF for every header comment.
    for (size_t at = header.find("#"); at != std::string::npos; at = header.find("#", at + 1)) {
        size_t eol = header.find('\n', at);
        header.replace(eol, 1, "\r\n");
    }
    // The last character is the LF of %%EndComments, which no # leads to, so it is converted
    // separately.
    header.replace(header.size() - 1, 1, "\r\n");
    EXPECT_EQ(file.substr(0, header.size()), header);
    EXPECT_EQ(file.substr(header.size(), body.size()), body);
    expect_plates(file, seps);
}

// The plate files are named relative to the document's directory.
TEST(CopyDcs2, Dcs1PlateCommentsBecomePlateFiles) {
    // The plates lie beside the input and the output goes to a different directory, so resolving
    // their names against the output would not find them. Different body sizes make a swap of the
    // two visible.
    Scratch s;
    write_file(s.path("../c.eps"), plate_body("Cyan"));
    write_file(s.path("../k.eps"), plate_body("Black", 7));
    std::string in = s.path("../in.eps");
    write_file(in, "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n%%CyanPlate: c.eps"
                   "\n%%BlackPlate: k.eps\n%%EndComments\n1 0 0 0 setcmykcolor\n");
    OpenDoc d(in);
    ASSERT_EQ(d.result(), 0);
    std::string out = s.path("out.eps");
    ASSERT_EQ(copy_to(d.doc(), out, false), 0) << d.log();
    const std::string file = read_file(out);
    // The old comments %%CyanPlate: and %%BlackPlate: contain this text, whereas the new
    // %%PlateFile: does not, because File stands between Plate and the colon.
    EXPECT_EQ(file.find("Plate: "), std::string::npos);
    expect_plates(file, {{"Cyan", plate_body("Cyan")}, {"Black", plate_body("Black", 7)}});
}

TEST(CopyDcs2, SeparationPastTheEndIsCutToTheFile) {
    const std::vector<Sep> seps = {{"Cyan", plate_body("Cyan")}, {"Black", plate_body("Black")}};
    Scratch s;
    std::string in = s.path("../in.eps");
    // The 500 makes the last plate comment claim 500 bytes more than the file holds. The assertion
    // on the page range below confirms that the parser passes the excess on, leaving the copy to
    // deal with it.
    write_file(in, single_file("", seps, "", 500));
    OpenDoc d(in);
    ASSERT_EQ(d.result(), 0);
    const CDSCPAGE& last = d.doc()->dsc->page[2];
    ASSERT_EQ(last.end - last.begin, seps[1].body.size() + 500);
    const char* fname = "x";
    // Starting values that differ from the expected results, so the test would notice an output
    // that was left unset.
    uint64_t begin = 1, end = 1;
    EXPECT_EQ(dcs2_separation(d.doc(), 2, read_file(in).size(), &fname, &begin, &end), 0);
    // A null name means the separation lies in the document itself and not in a plate file of its
    // own.
    EXPECT_EQ(fname, nullptr);
    EXPECT_EQ(end - begin, seps[1].body.size());
    std::string out = s.path("out.eps");
    ASSERT_EQ(copy_to(d.doc(), out, false), 0) << d.log();
    expect_plates(read_file(out), seps);
}

TEST(CopyDcs2, ColourCommentsRebuiltFromTheSeparationsWritten) {
    struct Case {
        const char* what;
        // Pairs of old and new name, turned into a linked list below. The pair for "Nothing"
        // matches no separation and must leave no trace in the output.
        std::vector<std::pair<const char*, const char*>> renames;
        int missing;
        std::string colours; // the rebuilt colour comments, "" when copied unchanged
    };
    // Same comments as in the input but with CR LF endings. Expecting these lines one for one
    // shows that a plain copy keeps the continuation line, while the rebuilt form joins both spot
    // colours on one line.
    const std::string original = "%%DocumentProcessColors: Cyan Black\r\n"
                                 "%%DocumentCustomColors: (Spot A)\r\n"
                                 "%%+ (Spot B)\r\n"
                                 "%%CMYKCustomColor: 0 0.5 1 0 (Spot A)\r\n"
                                 "%%RGBCustomColor: 1 0 0 (Spot B)\r\n";
    const Case cases[] = {
        {"plain copy", {}, 0, ""},
        {"missing plate left out",
         {},
         1,
         "%%DocumentProcessColors: Cyan\r\n"
         "%%DocumentCustomColors: (Spot A) (Spot B)\r\n"
         "%%CMYKCustomColor: 0 0.5 1 0 (Spot A)\r\n"
         "%%RGBCustomColor: 1 0 0 (Spot B)\r\n"},
        // Black is missing: renaming leaves it out, so no process colour is left to list.
        {"renamed",
         {{"Cyan", "Process Cyan"}, {"Spot B", "Spot C"}, {"Nothing", "x"}},
         0,
         "%%DocumentCustomColors: (Process Cyan) (Spot A) (Spot C)\r\n"
         // Cyan's process colour record still describes it under its new custom name.
         "%%CMYKCustomColor: 1 0 0 0 (Process Cyan)\r\n"
         "%%+ 0 0.5 1 0 (Spot A)\r\n"
         "%%RGBCustomColor: 1 0 0 (Spot C)\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch s;
        std::string dir = s.path("..");
        // No file is written for Black although the header names one, which makes Black the
        // missing plate in the three cases.
        for (const char* n : {"Cyan", "Spot A", "Spot B"})
            write_file(dir + "/in.eps." + n, plate_body(n));
        std::string in = dir + "/in.eps";
        write_file(in, "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n"
                       "%%DocumentProcessColors: Cyan Black\n"
                       "%%DocumentCustomColors: (Spot A)\n%%+ (Spot B)\n"
                       "%%CMYKCustomColor: 0 0.5 1 0 (Spot A)\n"
                       "%%RGBCustomColor: 1 0 0 (Spot B)\n"
                       "%%PlateFile: (Cyan) EPS Local in.eps.Cyan\n"
                       "%%PlateFile: (Black) EPS Local in.eps.Black\n"
                       "%%PlateFile: (Spot A) EPS Local (in.eps.Spot A)\n"
                       "%%PlateFile: (Spot B) EPS Local (in.eps.Spot B)\n"
                       "%%EndComments\n");
        OpenDoc d(in);
        ASSERT_EQ(d.result(), 0);
        // The vector gets its full size at once, because the entries point at each other and a
        // later reallocation would leave those pointers dangling.
        std::vector<RENAME_SEPARATION> rs(c.renames.size());
        // Builds the list from the back, linking each entry to the one after it and ending with
        // null. The test before the decrement keeps the unsigned index from wrapping and also
        // handles an empty list.
        for (size_t i = rs.size(); i-- > 0;)
            rs[i] = rename_entry(c.renames[i].first, c.renames[i].second,
                                 i + 1 < rs.size() ? &rs[i + 1] : nullptr);
        std::string out = s.path("out.eps");
        // An empty list is passed as null, which stands for no renaming at all. This matters
        // because renaming also leaves out missing plates.
        ASSERT_EQ(copy_to(d.doc(), out, false, c.missing, rs.empty() ? nullptr : rs.data()), 0)
            << d.log();
        const std::string file = read_file(out);
        const std::string head = "%!PS-Adobe-3.0 EPSF-3.0\r\n%%BoundingBox: 0 0 10 10\r\n";
        const std::string colours = c.colours.empty() ? original : c.colours;
        // Compares the output from its first byte, so an additional or reordered header comment
        // ahead of the colour comments would fail as well.
        EXPECT_EQ(file.substr(0, head.size() + colours.size()), head + colours);
        std::vector<Plate> plates = plates_of(file);
        std::vector<std::string> names;
        for (const Plate& p : plates)
            names.push_back(p.name);
        // A missing plate is left out when asked and whenever renaming; otherwise it is
        // described as empty.
        std::vector<std::string> expected =
            c.renames.empty() ? std::vector<std::string>{"Cyan", "Black", "Spot A", "Spot B"}
                              : std::vector<std::string>{"Process Cyan", "Spot A", "Spot C"};
        // Applies to the case without renames, where Black would otherwise be expected as an empty
        // plate.
        if (c.missing)
            expected = {"Cyan", "Spot A", "Spot B"};
        EXPECT_EQ(names, expected);
    }
}

TEST(CopyDcs2, MultiFilePlatesStayBesideTheOutput) {
    struct Case {
        const char* what;
        const char* separation; // name of the second separation in the input
        const char* rename_to;  // --rename-separation Cyan <rename_to>, or none
        const char* output;     // output name inside the scratch directory, "" for stdout
        // Names that come from the input are made fit for a file name, while a name given by
        // renaming is refused if unfit.
        int result;
        const char* second_file; // plate file of the second separation
    };
    // A slash or tab becomes an underscore, so ../../evil gives .._.._evil after the prefix
    // out.eps., and a lone dot gets an underscore in front. In the two-names case a/b turns into
    // a_b, which is also the new name of Cyan, so both plates would land in one file.
    const Case cases[] = {
        {"plain", "Black", nullptr, "out.eps", 0, "out.eps.Black"},
        {"input name with a path", "../../evil", nullptr, "out.eps", 0, "out.eps..._.._evil"},
        {"input name that is a dot", ".", nullptr, "out.eps", 0, "out.eps._."},
        {"input name with a tab", "a\tb", nullptr, "out.eps", 0, "out.eps.a_b"},
        {"renamed into a path", "Black", "sub/x", "out.eps", -1, nullptr},
        {"renamed to dot-dot", "Black", "..", "out.eps", -1, nullptr},
        {"renamed to nothing", "Black", "", "out.eps", -1, nullptr},
        {"two names, one file", "a/b", "a_b", "out.eps", -1, nullptr},
        {"standard output", "Black", nullptr, "", -1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch s;
        // The second body does not contain the separation's name, so the unusual names affect the
        // plate comment and the file name but not the bytes compared.
        const std::vector<Sep> seps = {{"Cyan", plate_body("Cyan")},
                                       {c.separation, plate_body("second")}};
        std::string in = s.path("../in.eps");
        write_file(in, single_file("", seps, ""));
        OpenDoc d(in);
        ASSERT_EQ(d.result(), 0);
        // The entry is built even without a rename, but the request below refers to it only if
        // rename_to is set. An empty string is thus a real rename to nothing and differs from
        // null.
        RENAME_SEPARATION rs = rename_entry("Cyan", c.rename_to ? c.rename_to : "", nullptr);
        std::string out = c.output[0] ? s.path(c.output) : std::string();
        GFilePtr docfile(gfile_open(doc_name(d.doc()), GFILE_READ));
        uint32_t complen = 0;
        GFilePtr o;
        // The main file is written under a temporary name and renamed afterwards by the test
        // itself. For standard output no file is opened and copy_dcs2 gets null.
        if (!out.empty())
            o.reset(gfile_open((out + ".tmp").c_str(), GFILE_WRITE_CREATE));
        Dcs2CopyRequest request;
        request.doc = d.doc();
        request.docfile = docfile.get();
        request.epsname = out.c_str();
        request.multi = true;
        request.rename = c.rename_to ? &rs : nullptr;
        int code = copy_dcs2(request, o ? o.get() : nullptr, 1, &complen);
        EXPECT_EQ(code, c.result) << d.log();
        // Closes the main output before it is renamed and read, so that buffered bytes are in the
        // file by then.
        o.reset();
        if (!out.empty())
            std::rename((out + ".tmp").c_str(), out.c_str());
        if (c.result != 0) {
            // Refused before anything was written.
            EXPECT_EQ(read_file(out), "");
            std::remove(out.c_str());
            // With the empty main file removed, the directory must be bare. A plate or temporary
            // file left by the refused copy would show here.
            EXPECT_TRUE(Scratch::listing(s.out()).empty());
            continue;
        }
        // Sorted to match the order of the listing. Comparing whole lists also catches leftover
        // temporary files and plates written under another name.
        std::vector<std::string> files = {"out.eps", "out.eps.Cyan", c.second_file};
        std::sort(files.begin(), files.end());
        EXPECT_EQ(Scratch::listing(s.out()), files);
        const std::string file = read_file(out);
        std::vector<Plate> plates = plates_of(file);
        ASSERT_EQ(plates.size(), 2u);
        // The comment keeps the name and names the file relative to the main file's
        // directory; the file holds exactly the separation.
        EXPECT_EQ(plates[1].name, c.separation);
        // For the tab case the comment still says a, tab, b as the name, while the file it points
        // to is out.eps.a_b.
        EXPECT_EQ(plates[1].where, c.second_file);
        EXPECT_EQ(read_file(s.path(plates[0].where)), seps[0].body);
        EXPECT_EQ(read_file(s.path(plates[1].where)), seps[1].body);
    }
}

// The multi-file form is placed all or nothing: a main output whose rename fails (its name has
// become a non-empty directory meanwhile) takes the plates already placed with it, and a plate
// that cannot take its bytes keeps every file out.
TEST(CopyDcs2, MultiFileOutputsArePlacedAllOrNothing) {
    enum class Break { nothing, main_rename, plate_write };
    for (Break what : {Break::nothing, Break::main_rename, Break::plate_write}) {
        SCOPED_TRACE(static_cast<int>(what));
        Scratch s;
        const std::vector<Sep> seps = {{"Cyan", plate_body("Cyan")},
                                       {"Black", plate_body("Black")}};
        std::string in = s.path("../in.eps");
        write_file(in, single_file("", seps, ""));
        OpenDoc d(in);
        ASSERT_EQ(d.result(), 0);
        std::string out = s.path("out.eps");
        // Writes to /dev/full fail with a full-disk error on Linux. Linking the plate's name to it
        // beforehand breaks that one plate and leaves the main file and the Cyan plate able to
        // succeed.
        if (what == Break::plate_write) {
            ASSERT_EQ(symlink("/dev/full", s.path("out.eps.Black").c_str()), 0);
        }
        GFilePtr docfile(gfile_open(doc_name(d.doc()), GFILE_READ));
        uint32_t complen = 0;
        OutputFile main;
        ASSERT_NE(output_open(d.doc()->app, main, out.c_str()), nullptr);
        DCS2_PLATES plates;
        Dcs2CopyRequest request;
        request.doc = d.doc();
        request.docfile = docfile.get();
        request.epsname = out.c_str();
        request.multi = true;
        // Passing a list makes copy_dcs2 hand back the finished plates for dcs2_place_outputs to
        // put in place together with the main file.
        request.plates = &plates;
        // The copy is expected to succeed in all three cases, including the one with the full
        // device, whose failure surfaces at placement.
        ASSERT_EQ(copy_dcs2(request, main.file, 1, &complen), 0) << d.log();
        ASSERT_EQ(plates.size(), 2u);
        // Nothing is in place before the outputs are placed together.
        std::vector<std::string> before = Scratch::listing(s.out());
        // Looks for Cyan alone, because in the plate_write case the link named out.eps.Black is
        // already in the directory.
        EXPECT_EQ(std::count(before.begin(), before.end(), "out.eps.Cyan"), 0);
        if (what == Break::main_rename) {
            // Done after the copy has opened its output, so the failure strikes the final rename.
            // A file cannot be renamed onto a directory, and the file inside lets the test see
            // that the directory was left alone.
            ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
            write_file(out + "/keep", "x");
        }
        int code = dcs2_place_outputs(d.doc()->app, plates, &main);
        std::vector<std::string> after = Scratch::listing(s.out());
        switch (what) {
        case Break::nothing:
            EXPECT_EQ(code, 0) << d.log();
            // The complete listing also shows that no temporary file remains after a successful
            // placement.
            EXPECT_EQ(after,
                      (std::vector<std::string>{"out.eps", "out.eps.Black", "out.eps.Cyan"}));
            EXPECT_EQ(read_file(s.path("out.eps.Black")), seps[1].body);
            break;
        case Break::main_rename:
            EXPECT_EQ(code, -1);
            // The one remaining name is the directory made above, so both plates are gone again
            // although their own placement could succeed.
            EXPECT_EQ(after, std::vector<std::string>{"out.eps"}) << d.log();
            EXPECT_EQ(read_file(out + "/keep"), "x");
            // The directory has to be emptied first, since rmdir removes empty directories only.
            std::remove((out + "/keep").c_str());
            rmdir(out.c_str());
            break;
        case Break::plate_write:
            EXPECT_EQ(code, -1);
            // What remains is the link made by the test. Neither the main file nor the intact Cyan
            // plate may appear when another plate fails.
            EXPECT_EQ(after, std::vector<std::string>{"out.eps.Black"}) << d.log();
            // The message names the target of the link and not out.eps.Black, so the plate was
            // written through the link instead of replacing it.
            EXPECT_NE(d.log().find("Failed to write \"/dev/full\""), std::string::npos) << d.log();
            // Removes the link itself and leaves the device it points to.
            std::remove(s.path("out.eps.Black").c_str());
            break;
        }
    }
}
