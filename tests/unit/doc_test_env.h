// Shared set-up of the document-layer tests: a fresh application record, a private
// directory for temporary files (TEMP) and helpers to write inputs and read the log.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/app.h"
#include "doc/doc.h"
#include "scratch_dir.h"

class DocTest : public ::testing::Test {
  public:
    static std::string read_file(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    static std::string fixture(const std::string& name) {
        return std::string(OMBRASK_FIXTURES) + "/doc/" + name;
    }

  protected:
    void SetUp() override {
        ASSERT_TRUE(scratch.made());
        dir = scratch.path;
        tempdir = dir / "temp";
        std::filesystem::create_directory(tempdir);
        const char* old = std::getenv("TEMP");
        saved_temp = old ? old : "";
        had_temp = old != nullptr;
        setenv("TEMP", tempdir.c_str(), 1);
        saved_debug = debug;
        debug = 0;
        app = app_new(nullptr, 0);
        ASSERT_NE(app, nullptr);
    }

    void TearDown() override {
        if (app)
            app_unref(app);
        debug = saved_debug;
        if (had_temp)
            setenv("TEMP", saved_temp.c_str(), 1);
        else
            unsetenv("TEMP");
    }

    std::string write_file(const std::string& name, const std::string& data) {
        const auto path = dir / name;
        std::ofstream(path, std::ios::binary) << data;
        return path.string();
    }

    // Files below TEMP; the private directory they are made in goes only at exit.
    int temp_count() const {
        int n = 0;
        for (const auto& e : std::filesystem::recursive_directory_iterator(tempdir))
            if (!e.is_directory())
                n++;
        return n;
    }

    // The message log keeps each line feed as CR LF; give it back with plain line feeds.
    std::string log() const {
        std::string text(app->twbuf, static_cast<size_t>(app->twend));
        std::string out;
        for (size_t i = 0; i < text.size(); i++)
            if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
                out += text[i];
        return out;
    }

    void clear_log() {
        app->twend = 0;
        app->twbuf[0] = '\0';
    }

    scratch::ScratchDir scratch{"ombrask-doc-test"};
    std::filesystem::path dir;
    std::filesystem::path tempdir;
    std::string saved_temp;
    bool had_temp = false;
    unsigned saved_debug = 0;
    Tallix* app = nullptr;
};
