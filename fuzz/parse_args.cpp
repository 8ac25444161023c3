// Fuzzes the command-line grammar: the input is split at NUL bytes into arguments. Whatever
// they are, parsing must stop inside argv, leave every text field terminated within its
// size, and build a rename list that can be freed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli/opt.h"

namespace {

template <size_t N> void check_field(const char (&field)[N]) {
    if (!std::memchr(field, '\0', N))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> words{"ombrask"};
    std::string current;
    for (size_t i = 0; i < size; i++) {
        if (data[i] == 0) {
            words.push_back(current);
            current.clear();
        } else {
            current.push_back(static_cast<char>(data[i]));
        }
    }
    words.push_back(current);
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());

    OPT opt;
    const int error = parse_args(opt, argc, argv.data());
    if (error < 0 || error > argc)
        std::abort();
    check_field(opt.device);
    check_field(opt.gs);
    check_field(opt.gsargs);
    check_field(opt.input);
    check_field(opt.output);
    check_field(opt.user_preview);
    check_field(opt.custom_colours);
    check_field(opt.combine);
    if (opt.image_encode < 0 || opt.image_encode > 1 || opt.image_compress < 0 ||
        opt.image_compress > 2 || opt.page < 0)
        std::abort();
    for (const RENAME_SEPARATION* rs = opt.rename_sep; rs; rs = rs->next)
        if (std::strlen(rs->oldname) >= 255 || std::strlen(rs->newname) >= 255)
            std::abort();
    rename_separation_free(opt);
    return 0;
}
