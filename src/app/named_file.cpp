// Opening files named inside a document, confined to the document's own directory.
#include "app/named_file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "app/app.h"

namespace {

// Turns a name found inside a document into an open file, or a verdict of missing or refused. The
// name is split into components and checked as text, then joined to the document's directory as
// one or more candidates. A candidate is resolved with realpath and compared with the resolved
// directory before it is opened. One that doesn't exist gives way to the next, while a failed
// check ends the search at once. The set of refusals already reported is the only state kept
// between calls.
std::vector<std::string> components(std::string_view name) {
    std::vector<std::string> parts;
    size_t at = 0;
    while (at <= name.size()) {
        size_t slash = name.find('/', at);
        if (slash == std::string_view::npos)
            slash = name.size();
        // Empty pieces are dropped, so "a//b/" gives just "a" and "b", and "/" gives nothing.
        if (slash > at)
            parts.emplace_back(name.substr(at, slash - at));
        at = slash + 1;
    }
    return parts;
}

// "back/out.eps" gives "back", "/out.eps" gives "/", and a bare or null name gives ".".
std::string directory_of(const char* docname) {
    std::string_view doc = docname != nullptr ? docname : "";
    size_t slash = doc.rfind('/');
    if (slash == std::string_view::npos)
        return ".";
    if (slash == 0)
        return "/";
    return std::string(doc.substr(0, slash));
}

std::string join(const std::vector<std::string>& parts, size_t from) {
    std::string s;
    for (size_t i = from; i < parts.size(); i++)
        s += (s.empty() ? "" : "/") + parts[i];
    return s;
}

// Each refusal is said once, however often the plate is looked at.
void refuse(Tallix* app, const char* name, const char* why) {
    // The key holds name and reason, so the same name refused for another reason is still
    // reported.
    static std::set<std::string> said;
    if (!said.insert(std::string(name) + '\n' + why).second)
        return;
    app_msg(app, "Refusing separation file \"");
    app_csmsg(app, name);
    app_msg(app, "\": ");
    app_msg(app, why);
    app_msg(app, "\n");
}

// Compares text, so both paths must come from realpath. The slash test after the prefix keeps
// "/a/bc/x" out of "/a/b"; "/" needs its own branch because it already ends in that slash.
bool inside(const std::string& real, const std::string& dir) {
    if (dir == "/")
        return real.size() > 1 && real.front() == '/';
    return real.size() > dir.size() + 1 && real.compare(0, dir.size(), dir) == 0 &&
           real[dir.size()] == '/';
}

} // namespace

NamedFile named_file_open(Tallix* app, const char* docname, const char* name, GFilePtr* file,
                          std::string* path) {
    // Cleared first, so that missing and refused leave the caller with no file from an earlier
    // call.
    if (file != nullptr)
        file->reset();
    if (name == nullptr || name[0] == '\0')
        return NamedFile::missing;
    if (name[0] == '/') {
        refuse(app, name,
               "an absolute name (separation files are looked up beside the document that "
               "names them)");
        return NamedFile::refused;
    }
    const std::vector<std::string> parts = components(name);
    for (const std::string& p : parts) {
        if (p == "..") {
            refuse(app, name, "a name with \"..\" could leave the document's directory");
            return NamedFile::refused;
        }
    }
    if (parts.empty())
        return NamedFile::missing;
    const std::string dir = directory_of(docname);
    char real_dir[PATH_MAX];
    if (realpath(dir.c_str(), real_dir) == nullptr)
        return NamedFile::missing;
    const std::vector<std::string> dir_parts = components(real_dir);

    // The name as written, then without leading directories that end the document's own path.
    std::vector<std::string> candidates{join(parts, 0)};
    // For "back/out.eps.Cyan" in "/home/u/back", k = 1 matches "back" and adds "out.eps.Cyan".
    // Stopping below parts.size() leaves at least the file name.
    for (size_t k = 1; k < parts.size() && k <= dir_parts.size(); k++) {
        bool same = true;
        for (size_t i = 0; i < k && same; i++)
            same = parts[i] == dir_parts[dir_parts.size() - k + i];
        if (same)
            candidates.push_back(join(parts, k));
    }
    for (const std::string& candidate : candidates) {
        const std::string full = dir == "/" ? "/" + candidate : dir + "/" + candidate;
        struct stat st;
        if (stat(full.c_str(), &st) != 0)
            continue;
        if (!S_ISREG(st.st_mode)) {
            refuse(app, name, "not a regular file");
            return NamedFile::refused;
        }
        char real[PATH_MAX];
        if (realpath(full.c_str(), real) == nullptr)
            continue;
        if (!inside(real, real_dir)) {
            refuse(app, name, "it leads outside the document's directory");
            return NamedFile::refused;
        }
        // Opened without waiting, and checked again: the name may have changed since.
        int fd = open(real, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            close(fd);
            refuse(app, name, "not a regular file");
            return NamedFile::refused;
        }
        // O_NONBLOCK was wanted only for the open; later reads get an ordinary descriptor.
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        if (file != nullptr) {
            file->reset(gfile_open_handle(fd, GFILE_READ));
            if (!*file) {
                close(fd);
                continue;
            }
        } else {
            // Without a file pointer the call is only a probe: it still returns found and sets the
            // path.
            close(fd);
        }
        if (path != nullptr)
            *path = real;
        return NamedFile::found;
    }
    return NamedFile::missing;
}
