// Separation output names, the colour comments rebuilt from them, the combine check, colour
// values of separations and the custom colours file.
#include "dcs2_test_util.h"

#include <cmath>

#include "dcs2/dcs2.h"

using namespace epstest;
using namespace dcs2test;

namespace {

// A scanned single-file document with the given separations and extra header comments.
struct Dcs2Doc {
    Scratch scratch;
    // Declared after scratch and therefore destroyed before it, so the document is let go while
    // the scratch object still exists.
    std::unique_ptr<OpenDoc> open;
    Dcs2Doc(const std::vector<std::string>& names, const std::string& extra = "",
            const std::string& box = "0 0 10 10") {
        std::vector<Sep> seps;
        for (const std::string& n : names)
            seps.push_back({n, plate_body(n)});
        std::string text = single_file(extra, seps, "");
        // single_file writes the bounding box ahead of the extra comments and the plates, so the
        // first match is the header's own box and the plate bodies keep theirs. The plate offsets
        // were computed before this replacement, so box must also be nine characters long, as "2
        // -2 12 8" is; another length would shift the separations away from their declared
        // offsets.
        text.replace(text.find("0 0 10 10"), 9, box);
        std::string path = scratch.path("../in.eps");
        write_file(path, text);
        open = std::make_unique<OpenDoc>(path);
    }
    Doc* doc() const { return open->doc(); }
    CDSC* dsc() const { return open->doc()->dsc; }
};

// Each next pointer refers to the neighbouring element in the vector's own storage, so the vector
// must not grow or be destroyed while the list is in use. Returning it by value keeps the pointers
// good, because a vector move hands over the same buffer. The strings are borrowed from the pairs.
// An empty vector has no head element, so callers that may have no renames pass nullptr instead.
std::vector<RENAME_SEPARATION>
rename_list(const std::vector<std::pair<const char*, const char*>>& pairs) {
    std::vector<RENAME_SEPARATION> rs(pairs.size());
    for (size_t i = 0; i < rs.size(); i++)
        rs[i] =
            RENAME_SEPARATION{const_cast<char*>(pairs[i].first), const_cast<char*>(pairs[i].second),
                              i + 1 < rs.size() ? &rs[i + 1] : nullptr};
    return rs;
}

// The file is gone after this call, so its text can be fetched only once.
std::string written(const std::string& path) {
    std::string s = read_file(path);
    std::remove(path.c_str());
    return s;
}

} // namespace

TEST(Dcs2Names, RenamingAndDuplicates) {
    struct Case {
        const char* what;
        std::vector<std::string> separations;
        std::vector<std::pair<const char*, const char*>> renames;
        // Reports duplicates among the output names. The names are filled in even when it is -1:
        // renaming Spot1 to Spot2 beside an existing Spot2 leaves both slots reading Spot2.
        int result;
        std::vector<std::string> names; // output names of the separations
        // Process names are recognised in either case and written bare; other names go to the
        // custom list in parentheses. The output name decides, so Cyan renamed to Process Cyan
        // moves from the first list to the second.
        std::string process, custom;    // what fix_process and fix_custom append
    };
    const Case cases[] = {
        {"no renaming",
         {"Cyan", "black", "Spot 1"},
         {},
         0,
         {"Cyan", "black", "Spot 1"},
         " Cyan black",
         " (Spot 1)"},
        {"process name made custom",
         {"Cyan", "Black"},
         {{"Cyan", "Process Cyan"}},
         0,
         {"Process Cyan", "Black"},
         " Black",
         " (Process Cyan)"},
        {"first matching entry wins",
         {"Spot1"},
         {{"Spot1", "A"}, {"Spot1", "B"}},
         0,
         {"A"},
         "",
         " (A)"},
        {"old names match exactly",
         {"Spot1"},
         {{"spot1", "A"}, {"Nothing", "B"}},
         0,
         {"Spot1"},
         "",
         " (Spot1)"},
        {"renamed onto another",
         {"Spot1", "Spot2"},
         {{"Spot1", "Spot2"}},
         -1,
         {"Spot2", "Spot2"},
         "",
         " (Spot2) (Spot2)"},
        {"same name twice",
         {"Spot1", "Cyan", "Spot1"},
         {},
         -1,
         {"Spot1", "Cyan", "Spot1"},
         " Cyan",
         " (Spot1) (Spot1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Dcs2Doc d(c.separations);
        ASSERT_EQ(d.open->result(), 0);
        // The composite comes first, followed by one page per separation: three separations give a
        // page_count of 4, and separation i has its name in slot i + 1.
        ASSERT_EQ(d.dsc()->page_count, c.separations.size() + 1);
        std::vector<RENAME_SEPARATION> rs = rename_list(c.renames);
        std::vector<const char*> renamed(d.dsc()->page_count);
        EXPECT_EQ(rename_separations(d.dsc(), rs.empty() ? nullptr : rs.data(), renamed.data()),
                  c.result);
        EXPECT_STREQ(renamed[0], "Composite");
        std::vector<std::string> names(renamed.begin() + 1, renamed.end());
        EXPECT_EQ(names, c.names);
        // fix_process and fix_custom append to what the buffer holds, so it must start with the
        // terminated keyword. The size passed is that of the whole buffer, keyword included.
        char buf[256] = "%%DocumentProcessColors:";
        fix_process(d.doc(), buf, sizeof buf, renamed.data());
        EXPECT_EQ(std::string(buf), "%%DocumentProcessColors:" + c.process);
        char cbuf[256] = "%%DocumentCustomColors:";
        fix_custom(d.doc(), cbuf, sizeof cbuf, renamed.data());
        EXPECT_EQ(std::string(cbuf), "%%DocumentCustomColors:" + c.custom);
    }
}

TEST(Dcs2Names, ColourListsKeepWholeEntriesWithinTheBuffer) {
    Dcs2Doc d({"Spot Alpha", "Spot Beta", "Cyan"});
    std::vector<const char*> renamed(d.dsc()->page_count);
    ASSERT_EQ(rename_separations(d.dsc(), nullptr, renamed.data()), 0);
    // Room for the keyword and one entry: the second is left out whole, not cut.
    char buf[40] = "%%DocumentCustomColors:";
    // The keyword takes 23 characters and " (Spot Alpha)" 13, so 36 plus the terminator fit in 40.
    // " (Spot Beta)" would need 12 more. The result is 1 although the document has two custom
    // separations.
    EXPECT_EQ(fix_custom(d.doc(), buf, sizeof buf, renamed.data()), 1);
    EXPECT_STREQ(buf, "%%DocumentCustomColors: (Spot Alpha)");
    char pbuf[40] = "%%DocumentProcessColors:";
    // " Cyan" brings the 24-character keyword to 29, so nothing is dropped for lack of room here.
    EXPECT_EQ(fix_process(d.doc(), pbuf, sizeof pbuf, renamed.data()), 1);
}

TEST(Dcs2Names, CustomColourLinesContinueAcrossDocuments) {
    Dcs2Doc a({"Spot A", "Cyan", "Plain"}, "%%CMYKCustomColor: 0 0.25 1 0 (Spot A)\n"
                                           "%%RGBCustomColor: 0.5 0 1 (Other)\n");
    Dcs2Doc b({"Spot B", "Spot C"}, "%%CMYKCustomColor: 0.1 0.2 0.3 0.4 (Spot B)\n"
                                    "%%RGBCustomColor: 1 0.5 0 (Spot C)\n");
    std::vector<const char*> ra(a.dsc()->page_count), rb(b.dsc()->page_count);
    // The colour record is found under the old name, Spot B, but the line is written under the new
    // one.
    std::vector<RENAME_SEPARATION> rs = rename_list({{"Spot B", "Spot B2"}});
    ASSERT_EQ(rename_separations(a.dsc(), nullptr, ra.data()), 0);
    ASSERT_EQ(rename_separations(b.dsc(), rs.data(), rb.data()), 0);
    std::string path = a.scratch.path("lines");
    GFile* f = gfile_open(path.c_str(), GFILE_WRITE_CREATE);
    // The last argument is the number of lines already written for this keyword, and the result is
    // the running total. With 0 the first line carries the keyword; with more it becomes a "%%+"
    // continuation, so the total has to be handed from one document to the next.
    int n = write_cmyk_custom(f, a.doc(), ra.data(), 0);
    EXPECT_EQ(n, 1);
    // The second document adds one line to the earlier one, hence 2. Spot C has only an RGB record
    // and is passed over.
    EXPECT_EQ(write_cmyk_custom(f, b.doc(), rb.data(), n), 2);
    // The count restarts at 0 for the new keyword; carrying the CMYK total over would turn the
    // first RGB line into a continuation of the CMYK comment.
    n = write_rgb_custom(f, a.doc(), ra.data(), 0);
    EXPECT_EQ(n, 0); // "Other" is no separation, "Plain" has no colour record
    // No RGB line has been written yet, so the count is still 0 and this document's line opens
    // with the keyword.
    EXPECT_EQ(write_rgb_custom(f, b.doc(), rb.data(), n), 1);
    gfile_close(f);
    EXPECT_EQ(written(path), "%%CMYKCustomColor: 0 0.25 1 0 (Spot A)\r\n"
                             "%%+ 0.1 0.2 0.3 0.4 (Spot B2)\r\n"
                             "%%RGBCustomColor: 1 0.5 0 (Spot C)\r\n");
}

// The result can stand as a single path component. Slashes, the newline and the DEL character
// become underscores one for one, so "/etc/passwd" gives "_etc_passwd". "." and ".." would name a
// directory and get an underscore in front, while "..." is an ordinary name and passes unchanged.
TEST(Dcs2Names, PlateNameComponent) {
    const std::pair<const char*, const char*> cases[] = {
        {"Cyan", "Cyan"},     {"Spot Orange", "Spot Orange"},
        {"../x", ".._x"},     {"/etc/passwd", "_etc_passwd"},
        {"a\nb\x7f", "a_b_"}, {"", "_"},
        {".", "_."},          {"..", "_.."},
        {"...", "..."},
    };
    for (const auto& [name, safe] : cases)
        EXPECT_EQ(plate_name_component(name), safe) << name;
}

TEST(Dcs2Combine, BoxesWithinToleranceAndNoSharedSeparation) {
    struct Case {
        const char* what;
        std::vector<std::string> first, second;
        std::string box2;
        // The largest difference allowed per coordinate, inclusive: "2 -2 12 8" is off by exactly
        // 2 in all four and passes at 2, while "0 0 13 10" is off by 3 in one and fails.
        int tolerance;
        std::vector<std::pair<const char*, const char*>> renames; // applied to the second
        int result;
        const char* message;
    };
    // Names are compared exactly and after renaming, so Spot1 renamed to Cyan clashes with the
    // other file's Cyan, but cyan does not.
    const Case cases[] = {
        {"same box", {"Cyan"}, {"Spot1"}, "0 0 10 10", 0, {}, 0, nullptr},
        {"within tolerance", {"Cyan"}, {"Spot1"}, "2 -2 12 8", 2, {}, 0, nullptr},
        {"beyond tolerance",
         {"Cyan"},
         {"Spot1"},
         "0 0 13 10",
         2,
         {},
         -1,
         "Bounding Boxes don't match\n"},
        {"shared, not first",
         {"Cyan", "Spot1"},
         {"Black", "Spot1"},
         "0 0 10 10",
         0,
         {},
         -1,
         "Separation \"Spot1\" appears in both files\n"},
        {"shared after renaming",
         {"Cyan"},
         {"Spot1"},
         "0 0 10 10",
         0,
         {{"Spot1", "Cyan"}},
         -1,
         "Separation \"Cyan\" appears in both files\n"},
        {"only the same in another case", {"Cyan"}, {"cyan"}, "0 0 10 10", 0, {}, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Dcs2Doc a(c.first);
        Dcs2Doc b(c.second, "", c.box2);
        std::vector<RENAME_SEPARATION> rs = rename_list(c.renames);
        std::vector<const char*> ra(a.dsc()->page_count), rb(b.dsc()->page_count);
        rename_separations(a.dsc(), nullptr, ra.data());
        rename_separations(b.dsc(), rs.empty() ? nullptr : rs.data(), rb.data());
        // Both arrays hold "Composite" in slot 0. That must not count as a shared separation, or
        // no two documents could be combined.
        EXPECT_EQ(check_dcs2_combine(a.doc(), b.doc(), ra.data(), rb.data(), c.tolerance),
                  c.result);
        std::string log = a.open->log();
        if (c.message)
            EXPECT_NE(log.find(c.message), std::string::npos) << log;
        else
            EXPECT_EQ(log.find("Separation \""), std::string::npos) << log;
    }
}

TEST(Dcs2Colours, SeparationColours) {
    struct Case {
        const char* name;
        int result;
        float c, m, y, k;
    };
    // Spot Teal has a colour record but is absent from the DocumentCustomColors list, so the
    // lookup must not depend on that list.
    Dcs2Doc d({"Cyan"}, "%%DocumentCustomColors: (Spot Orange) (Grey)\n"
                        "%%RGBCustomColor: 1 0 0 (Spot Orange)\n"
                        "%%RGBCustomColor: 0.5 0.5 0.5 (Grey)\n"
                        "%%CMYKCustomColor: 0.1 0.2 0.3 0.4 (Spot Teal)\n");
    // An RGB colour is complemented and the part common to all three inks moves into black: 1 0 0
    // becomes 0 1 1 with no black, and 0.5 0.5 0.5 becomes pure black of 0.5. Names match in any
    // case, and the four process colours need no record.
    const Case cases[] = {
        {"Spot Orange", 0, 0, 1, 1, 0},   {"spot orange", 0, 0, 1, 1, 0},
        {"Grey", 0, 0, 0, 0, 0.5f},       {"Spot Teal", 0, 0.1f, 0.2f, 0.3f, 0.4f},
        {"cyan", 0, 1, 0, 0, 0},          {"MAGENTA", 0, 0, 1, 0, 0},
        {"Yellow", 0, 0, 0, 1, 0},        {"black", 0, 0, 0, 0, 1},
        {"Spot Unknown", -1, 9, 9, 9, 9}, {"Composite", -1, 9, 9, 9, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 9 lies outside the range of the expected colours, so finding it again after a -1 shows
        // that a failed lookup leaves the outputs untouched.
        float v[4] = {9, 9, 9, 9};
        EXPECT_EQ(colour_to_cmyk(d.dsc(), c.name, &v[0], &v[1], &v[2], &v[3]), c.result);
        const float expected[4] = {c.c, c.m, c.y, c.k};
        for (int i = 0; i < 4; i++)
            EXPECT_NEAR(v[i], expected[i], 1e-6);
    }
    float v[4];
    EXPECT_EQ(colour_to_cmyk(d.dsc(), nullptr, &v[0], &v[1], &v[2], &v[3]), -1);
}

TEST(Dcs2Colours, CustomColourLines) {
    struct Case {
        const char* line;
        // When this is false, the fields after it are fillers and are not compared.
        bool colour;
        CUSTOM_TYPE type;
        const char* name;
        float v[4];
    };
    // A name in parentheses runs to the closing one, or to the line end if that is missing; a bare
    // name stops at the first blank. Numbers such as .5 and -0.25e1 are read and not clamped, so
    // -2.5 stays, but hexadecimal and inf are refused. The keyword must start the line in its
    // exact case, and a line short of a number or a name is no colour.
    const Case cases[] = {
        {"%%CMYKCustomColor: 0 0.3 1 0 (Spot Orange)\n",
         true,
         CUSTOM_CMYK,
         "Spot Orange",
         {0, 0.3f, 1, 0}},
        {"%%RGBCustomColor: 1 0 0 Red\n", true, CUSTOM_RGB, "Red", {1, 0, 0, 0}},
        {"%%RGBCustomColor:\t.5 -0.25e1 1 Red trailing words\r\n",
         true,
         CUSTOM_RGB,
         "Red",
         {0.5f, -2.5f, 1, 0}},
        {"%%CMYKCustomColor: 0 0 0 1 (Open paren to the end\n",
         true,
         CUSTOM_CMYK,
         "Open paren to the end",
         {0, 0, 0, 1}},
        {"%%CMYKCustomColor: 0 1 1\n", false, CUSTOM_CMYK, "", {}},
        {"%%CMYKCustomColor: 0 1 1 0\n", false, CUSTOM_CMYK, "", {}},
        {"%%CMYKCustomColor: 0 1 1 0x1 Name\n", false, CUSTOM_CMYK, "", {}},
        {"%%RGBCustomColor: inf 0 0 Name\n", false, CUSTOM_CMYK, "", {}},
        {"%%rgbcustomcolor: 1 0 0 Red\n", false, CUSTOM_CMYK, "", {}},
        {" %%RGBCustomColor: 1 0 0 Red\n", false, CUSTOM_CMYK, "", {}},
        {"", false, CUSTOM_CMYK, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        CUSTOM_COLOUR colour{};
        ASSERT_EQ(custom_colour_parse(c.line, &colour), c.colour);
        if (!c.colour)
            continue;
        EXPECT_EQ(colour.type, c.type);
        EXPECT_STREQ(colour.name, c.name);
        // The type selects which members hold the values. RGB has no fourth value, so 0 stands in
        // to match the four-wide table.
        const float got[4] = {c.type == CUSTOM_CMYK ? colour.cyan : colour.red,
                              c.type == CUSTOM_CMYK ? colour.magenta : colour.green,
                              c.type == CUSTOM_CMYK ? colour.yellow : colour.blue,
                              c.type == CUSTOM_CMYK ? colour.black : 0};
        for (int i = 0; i < 4; i++)
            EXPECT_FLOAT_EQ(got[i], c.v[i]);
    }
    // A name is cut to 255 characters.
    CUSTOM_COLOUR colour{};
    // An overlong name is shortened and does not make the line invalid.
    std::string long_line = "%%RGBCustomColor: 1 0 0 " + std::string(300, 'n');
    ASSERT_TRUE(custom_colour_parse(long_line.c_str(), &colour));
    EXPECT_EQ(std::string(colour.name), std::string(255, 'n'));
}

TEST(Dcs2Colours, CustomColoursFile) {
    Scratch s;
    std::string path = s.path("colours.txt");
    write_file(path, "%%CMYKCustomColor: 0 1 1 0 (Spot Red)\n"
                     "%%CMYKCustomColor: 0 1 1\n"
                     "%%RGBCustomColor: 0.5 0.5 0.5 Grey\n"
                     "%%CMYKCustomColor: 1 1 1 1 (Spot Red)\n");
    // The file name and the list, as the command line keeps them.
    struct {
        char custom_colours[256] = {};
        CUSTOM_COLOUR* colours = nullptr;
    } opt;
    copy_text(opt.custom_colours, sizeof opt.custom_colours, path.c_str());
    // A bad line changes the result to 1 but does not stop the reading: the second line lacks a
    // number and is skipped, and the two after it still reach the list.
    EXPECT_EQ(custom_colours_read(opt.custom_colours, &opt.colours), 1);
    std::vector<std::string> names;
    for (const CUSTOM_COLOUR* c = opt.colours; c != nullptr; c = c->next)
        names.push_back(c->name);
    // File order and repeated names are both kept, so custom_colours_find settles a repeat by
    // taking the earliest entry.
    EXPECT_EQ(names, (std::vector<std::string>{"Spot Red", "Grey", "Spot Red"}));
    const CUSTOM_COLOUR* red = custom_colours_find(opt.colours, "Spot Red");
    ASSERT_NE(red, nullptr);
    EXPECT_EQ(red->cyan, 0.0f); // the first entry of the name
    // This search is exact, unlike colour_to_cmyk, which accepts "spot orange" for Spot Orange.
    EXPECT_EQ(custom_colours_find(opt.colours, "spot red"), nullptr);
    const CUSTOM_COLOUR* grey = custom_colours_find(opt.colours, "Grey");
    ASSERT_NE(grey, nullptr);
    float c, m, y, k;
    rgb_to_cmyk(grey->red, grey->green, grey->blue, &c, &m, &y, &k);
    EXPECT_FLOAT_EQ(c, 0);
    EXPECT_FLOAT_EQ(m, 0);
    EXPECT_FLOAT_EQ(y, 0);
    EXPECT_FLOAT_EQ(k, 0.5f);
    // Takes the address of the head so that it can reset it to null, leaving the list ready for
    // the next read.
    custom_colours_free(&opt.colours);
    EXPECT_EQ(opt.colours, nullptr);
    // Every line a colour line; then a file that cannot be opened; then no file at all.
    write_file(path, "%%RGBCustomColor: 1 0 0 Red\n");
    EXPECT_EQ(custom_colours_read(opt.custom_colours, &opt.colours), 0);
    custom_colours_free(&opt.colours);
    copy_text(opt.custom_colours, sizeof opt.custom_colours, s.path("missing").c_str());
    // A file that cannot be opened gives -1, distinct from the 1 of a file that was read but held
    // a bad line.
    EXPECT_EQ(custom_colours_read(opt.custom_colours, &opt.colours), -1);
    opt.custom_colours[0] = '\0';
    EXPECT_EQ(custom_colours_read(opt.custom_colours, &opt.colours), 0);
    EXPECT_EQ(opt.colours, nullptr);
}
