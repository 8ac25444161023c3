// The one scratch directory of the unit tests: made fresh under the system's temporary
// directory for one test (or one helper run) and removed with everything in it afterwards, so
// that tests running at the same time never share a path.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace scratch {

struct ScratchDir {
    std::filesystem::path path; // empty when no directory could be made

    explicit ScratchDir(const std::string& prefix = "ombrask-test") {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (prefix + ".XXXXXX")).string();
        if (mkdtemp(pattern.data()) != nullptr)
            path = pattern;
    }
    ~ScratchDir() {
        std::error_code ec;
        if (!path.empty())
            std::filesystem::remove_all(path, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    bool made() const { return !path.empty(); }
    std::string file(const std::string& name) const { return (path / name).string(); }
};

} // namespace scratch
