// Shared by the harnesses that work on files: one private directory per fuzzing process, made
// on first use in $TMPDIR (else /tmp) and removed with everything in it when the process exits
// (libFuzzer ends a timed run with exit(), so static destructors run). After a crash it stays;
// scripts/fuzz points TMPDIR at a directory of its own and removes that too.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

// The directory, named ombrask-fuzz-TAG.XXXXXX; the process aborts if it cannot be made.
inline const std::string& scratch_dir(const char* tag) {
    struct Dir {
        std::string path;
        explicit Dir(const char* t) {
            const char* base = std::getenv("TMPDIR");
            if (base == nullptr || *base == '\0')
                base = "/tmp";
            std::string pattern = std::string(base) + "/ombrask-fuzz-" + t + ".XXXXXX";
            if (mkdtemp(pattern.data()) == nullptr)
                std::abort();
            path = pattern;
        }
        ~Dir() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    static const Dir dir(tag);
    return dir.path;
}
