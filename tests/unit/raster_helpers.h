// Helpers shared by the raster and bitmap tests: a scratch directory, running real programs
// (Ghostscript, netpbm, ImageMagick, libtiff tools) without a shell, and a small independent
// decoder of binary PPM/PGM so that pictures can be compared with what those programs write.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "scratch_dir.h"
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace raster_test {

struct ScratchDir : scratch::ScratchDir {
    ScratchDir() : scratch::ScratchDir("rastertest") {}
};

inline std::string read_file(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::string& name, const std::string& data) {
    std::ofstream out(name, std::ios::binary);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

struct RunResult {
    int status = -1;
    std::string out; // standard output and standard error together
};

// Runs argv[0] found on PATH with standard input from input; standard output goes to
// output, or (when that is empty) together with standard error into the result.
inline RunResult run(const std::vector<std::string>& args, const ScratchDir& dir,
                     const std::string& input = "/dev/null", const std::string& output = "") {
    RunResult r;
    const std::string messages = dir.file("run-output.txt");
    const std::string capture = output.empty() ? messages : output;
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, capture.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (output.empty())
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
    else
        posix_spawn_file_actions_addopen(&fa, 2, messages.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
    posix_spawn_file_actions_addopen(&fa, 0, input.c_str(), O_RDONLY, 0);
    pid_t pid;
    const bool started = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) == 0;
    if (started) {
        int status = 0;
        waitpid(pid, &status, 0);
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&fa);
    r.out = read_file(messages);
    // A tool that is not installed fails the test by its name, not as a mismatch further on.
    if (!started)
        ADD_FAILURE() << "cannot start " << args[0]
                      << " (scripts/setup-deps installs the test tools)";
    return r;
}

// Renders PostScript with Ghostscript to outfile at 72 dpi on a width x height page.
inline RunResult gs_render(const ScratchDir& dir, const std::string& ps, const std::string& device,
                           int width, int height, const std::string& outfile) {
    const std::string src = dir.file("page.ps");
    write_file(src, ps);
    return run({"gs", "-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-sDEVICE=" + device, "-r72",
                "-g" + std::to_string(width) + "x" + std::to_string(height),
                "-sOutputFile=" + outfile, src},
               dir);
}

// A decoded picture: top row first, channels bytes a pixel (1 grey, 3 RGB).
struct Picture {
    int width = 0, height = 0, channels = 0;
    std::vector<unsigned char> pixels;
    unsigned char at(int x, int y, int c) const {
        return pixels[(static_cast<size_t>(y) * width + x) * channels + c];
    }
};

// Binary P5 or P6 with maxval 255, as ImageMagick and netpbm write them.
inline bool parse_pnm(const std::string& data, Picture* pic) {
    std::istringstream in(data);
    std::string magic;
    in >> magic;
    if (magic != "P5" && magic != "P6")
        return false;
    int values[3];
    for (int& v : values) {
        in >> std::ws;
        while (in.peek() == '#') {
            std::string comment;
            std::getline(in, comment);
            in >> std::ws;
        }
        in >> v;
    }
    if (values[2] != 255)
        return false;
    in.get();
    pic->width = values[0];
    pic->height = values[1];
    pic->channels = magic == "P5" ? 1 : 3;
    pic->pixels.resize(static_cast<size_t>(pic->width) * pic->height * pic->channels);
    in.read(reinterpret_cast<char*>(pic->pixels.data()),
            static_cast<std::streamsize>(pic->pixels.size()));
    return static_cast<size_t>(in.gcount()) == pic->pixels.size();
}

// Any file ImageMagick reads, as 8-bit RGB.
inline bool magick_rgb(const ScratchDir& dir, const std::string& file, Picture* pic) {
    const std::string out = dir.file("magick-out.ppm");
    RunResult r = run({"convert", file, "-depth", "8", "ppm:" + out}, dir);
    return r.status == 0 && parse_pnm(read_file(out), pic);
}

// A small test page: coloured boxes, a grey ramp and pure black and white areas.
inline std::string test_page_ps() {
    return "%!PS\n"
           "1 1 1 setrgbcolor 0 0 40 40 rectfill\n"
           "1 0 0 setrgbcolor 0 0 8 8 rectfill\n"
           "0 1 0 setrgbcolor 8 0 8 8 rectfill\n"
           "0 0 1 setrgbcolor 16 0 8 8 rectfill\n"
           "0 0 0 setrgbcolor 0 16 13 5 rectfill\n"
           "0 1 12 { dup 21 div setgray 2 mul 24 2 9 rectfill } for\n"
           "0.2 0.6 0.4 setrgbcolor 3 9 9 5 rectfill\n"
           "showpage\n";
}

} // namespace raster_test
