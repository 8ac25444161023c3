// Macintosh EPS with a PICT preview: a bounding-box-corrected copy of the document and a PICT
// file of the preview go to two temporary files, which the container writers assemble.
#include "eps/preview_pict.h"

#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

#include "app/output.h"
#include "bitmap/pict.h"
#include "doc/doc.h"
#include "eps/copy.h"

namespace {

// Wraps a document and its PICT preview in one of four Macintosh containers, chosen from the
// output's name when the caller does not fix it. make_eps_pict runs the steps in order: PostScript
// copy, size check, PICT file, and only then the output, so an earlier failure never opens it.
// write_container then joins the temporary files, which it receives by name. The choice of
// container and the Macintosh file name both rest on last_component and on this suffix test, which
// lowers only s, so tail must be given in lower case.
bool ends_with_nocase(std::string_view s, std::string_view tail) {
    if (s.size() < tail.size())
        return false;
    s.remove_prefix(s.size() - tail.size());
    for (size_t i = 0; i < tail.size(); i++)
        if (tolower(static_cast<unsigned char>(s[i])) != tail[i])
            return false;
    return true;
}

// Cuts behind the last slash, backslash or colon: "Disk:art/logo.eps" gives "logo.eps", and a path
// ending in a separator gives an empty name. The result points into path and must not outlive it.
std::string_view last_component(std::string_view path) {
    size_t cut = path.find_last_of("/\\:");
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

int write_container(GFile* f, CMAC_TYPE type, const char* macname, const char* psname,
                    const char* pictname) {
    // The AppleDouble and resource forms take only the PICT, so the PostScript copy does not reach
    // the output with them.
    switch (type) {
    case CMAC_TYPE_SINGLE:
        return write_applesingle(f, psname, pictname);
    case CMAC_TYPE_DOUBLE:
        return write_appledouble(f, pictname);
    case CMAC_TYPE_RSRC:
        // Only a negative result is a failure here; it becomes 1, and a positive result must not
        // pass for an error code.
        return write_resource_pict(f, pictname) < 0 ? 1 : 0;
    default:
        return write_macbin(f, macname, psname, pictname);
    }
}

} // namespace

CMAC_TYPE pict_container_for(const char* epsname) {
    std::string_view path = epsname ? epsname : "";
    std::string_view name = last_component(path);
    // Tested first, so a leading dot wins over any suffix: "._logo.as" is AppleDouble.
    if (!name.empty() && name[0] == '.')
        return CMAC_TYPE_DOUBLE;
    if (name.size() > 3 && ends_with_nocase(name, ".as"))
        return CMAC_TYPE_SINGLE;
    // "/rsrc" is looked for in the whole path, because last_component has already cut the slash
    // from name.
    if ((name.size() > 5 && ends_with_nocase(name, ".rsrc")) ||
        (path.size() > 5 && ends_with_nocase(path, "/rsrc")))
        return CMAC_TYPE_RSRC;
    return CMAC_TYPE_MACBIN;
}

void pict_mac_name(const char* epsname, char* name, int len) {
    std::string_view base = last_component(epsname ? epsname : "");
    char narrow[256] = {};
    int n = cs_to_narrow(narrow, sizeof narrow - 1, base.data(), static_cast<int>(base.size()));
    std::string_view mac(narrow, static_cast<size_t>(n));
    // "logo.eps.bin" becomes "logo.eps", while a bare ".bin" is kept so that the name does not end
    // up empty.
    if (mac.size() > 4 && ends_with_nocase(mac, ".bin"))
        mac.remove_suffix(4);
    // The trimmed view is not terminated where it ends; the string supplies the terminator that
    // copy_text gets.
    std::string text(mac);
    copy_text(name, static_cast<size_t>(len), text.c_str());
}

int make_eps_pict(Doc* doc, IMAGE* img, const CDSCBBOX* bbox, const CDSCFBBOX* hires_bbox,
                  float xdpi, float ydpi, CMAC_TYPE mac_type, const char* epsname) {
    Tallix* app = doc->app;
    CMAC_TYPE type = mac_type != CMAC_TYPE_NONE ? mac_type : pict_container_for(epsname);
    TempName psname;
    if (!psname.create(app)) {
        app_csmsgf(app, "Can't create temporary EPS file \"%s\"\n", psname.name);
        return -1;
    }
    if (copy_eps(doc, psname.name, bbox, hires_bbox, 0, 0) != 0)
        return -1;
    // Opens the copy and closes it again at once, to find an unreadable file before the container
    // writers are given its name.
    if (!GFilePtr(gfile_open(psname.name, GFILE_READ))) {
        app_csmsgf(app, "Can't open temporary EPS file \"%s\"\n", psname.name);
        return -1;
    }
    // Either side alone can exceed its limit, and the test comes before any PICT data is written.
    if (img->width > PICT_MAX_WIDTH || img->height > PICT_MAX_HEIGHT) {
        app_csmsgf(app,
                   "A PICT preview holds at most %u x %u pixels; this one is %u x %u (a lower "
                   "--dpi makes it smaller)\n",
                   PICT_MAX_WIDTH, PICT_MAX_HEIGHT, img->width, img->height);
        return -1;
    }
    TempName pictname;
    if (!pictname.create(app)) {
        app_csmsgf(app, "Can't create temporary PICT file \"%s\"\n", pictname.name);
        return -1;
    }
    if (image_to_pictfile(img, pictname.name, xdpi, ydpi) != 0) {
        app_csmsgf(app, "Can't write temporary PICT file \"%s\"\n", pictname.name);
        return -1;
    }
    OutputFile out;
    if (output_open(app, out, epsname) == nullptr) {
        app_csmsgf(app, "Can't open output EPS file \"%s\"\n", epsname);
        return -1;
    }
    char macname[256];
    pict_mac_name(epsname, macname, sizeof macname);
    int code = write_container(out.file, type, macname, psname.name, pictname.name);
    // Any nonzero code, positive ones included, discards the output and is passed on unchanged.
    if (code != 0) {
        output_abort(out);
        return code;
    }
    return output_commit(app, out);
}
