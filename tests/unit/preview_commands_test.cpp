// The table of preview commands: every row is reachable by its option names, the driver's
// preview dispatch and the add-preview command agree on what a preview command is, and a
// command that is not one is refused rather than answered with success and no output.
#include <set>

#include "cli/commands.h"
#include "cli/opt.h"
#include "eps_test_util.h"

using namespace epstest;

TEST(PreviewCommands, EveryRowIsParsedFromItsOptionNames) {
    std::set<int> seen;
    for (const PreviewCommand& p : preview_commands()) {
        SCOPED_TRACE(p.long_form);
        EXPECT_TRUE(seen.insert(p.cmd).second) << "two rows for one command";
        EXPECT_EQ(preview_command(p.cmd), &p);
        EXPECT_NE(p.write, nullptr);
        // A render needs a device unless --device must give one to a device-file command.
        if (p.source == PreviewSource::render) {
            EXPECT_NE(p.device, nullptr);
        }
        std::vector<const char*> forms = {p.long_form};
        if (p.short_form)
            forms.push_back(p.short_form);
        for (const char* form : forms) {
            std::vector<std::string> words = {"ombrask", form};
            if (p.source == PreviewSource::user_file)
                words.push_back("preview.tif");
            words.push_back("in.eps");
            words.push_back("out.eps");
            std::vector<char*> argv;
            for (std::string& w : words)
                argv.push_back(w.data());
            OPT opt;
            EXPECT_EQ(parse_args(opt, static_cast<int>(argv.size()), argv.data()), 0) << form;
            EXPECT_EQ(opt.cmd, p.cmd) << form;
            EXPECT_STREQ(opt.output, "out.eps") << form;
        }
    }
    // The preview commands are exactly those from TIFF 4 to the user preview.
    for (int cmd = CMD_UNKNOWN; cmd <= CMD_VERSION; cmd++)
        EXPECT_EQ(preview_command(static_cast<CMD>(cmd)) != nullptr,
                  cmd >= CMD_TIFF4 && cmd <= CMD_USER)
            << cmd;
}

TEST(PreviewCommands, ACommandOutsideTheTableFailsAndWritesNothing) {
    for (CMD cmd : {CMD_UNKNOWN, CMD_DCS2_SINGLE, CMD_COPY, CMD_DUMP, CMD_VERSION}) {
        SCOPED_TRACE(cmd);
        Scratch s;
        OpenDoc d(fixture("crlf.eps"));
        ASSERT_EQ(d.result(), 0);
        OPT opt;
        opt.cmd = cmd;
        const std::string out = s.path("out.eps");
        copy_text(opt.output, sizeof opt.output, out.c_str());
        EXPECT_NE(ombrask_add_preview(d.doc(), opt), 0);
        EXPECT_NE(d.log().find("Not a preview command\n"), std::string::npos) << d.log();
        EXPECT_TRUE(Scratch::listing(s.out()).empty());
        EXPECT_TRUE(Scratch::listing(s.temp()).empty());
    }
}

TEST(PreviewCommands, ADeviceFileCommandWithoutADeviceFails) {
    Scratch s;
    OpenDoc d(fixture("crlf.eps"));
    ASSERT_EQ(d.result(), 0);
    OPT opt;
    opt.cmd = CMD_TIFF;
    const std::string out = s.path("out.eps");
    copy_text(opt.output, sizeof opt.output, out.c_str());
    EXPECT_NE(ombrask_add_preview(d.doc(), opt), 0);
    EXPECT_NE(d.log().find("--add-tiff-preview requires a device to be specified with --device\n"),
              std::string::npos)
        << d.log();
    EXPECT_TRUE(Scratch::listing(s.out()).empty());
}
