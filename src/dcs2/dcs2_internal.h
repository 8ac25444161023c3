// What the DCS 2.0 module's own files share: the colour comment entries and lines built as
// text, so that the copy can count them before writing them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct Doc;

// Longest comment line written, without its CR LF.
constexpr size_t DCS2_LINE_MAX = 255;

// " name" (process) or " (name)" (custom) for each present separation of that kind, in order.
std::vector<std::string> colour_name_entries(Doc* doc, const char* const* renamed, bool process);

// Appends to lines the CMYK (or RGB) custom colour lines of the document, each ending in
// CR LF; returns count plus the lines added.
int custom_colour_lines(Doc* doc, const char* const* renamed, int count, bool cmyk,
                        std::string& lines);
