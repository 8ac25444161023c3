// PDF structure, upper half: the catalog, the page count, finding a page in the page tree and
// its rotation and boxes (inherited from parent nodes), and the scanner's public life cycle.
#include <memory>
#include <new>
#include <set>
#include <vector>

#include "pdf/pdf_scan_internal.h"

// Turns the catalog's object number into answers about pages. Opening runs pdf_scan_read_catalog,
// pdf_scan_read_page_count and pdf_scan_page_media in that order: the first sets ps->pages, the
// second needs it to set ps->page_count, and the third checks page numbers against that. Objects
// are read onto the operand stack, queried there with dict_get and popped on success. Arrays taken
// from them point into scanner memory, so they outlive the pop but not pdf_scan_cleanup. The media
// of one page is cached in the record; pdf_scan_each_page neither uses nor changes that cache.
int pdf_scan_read_catalog(PDFSCAN* ps) {
    if (pdf_scan_read_object(ps, ps->root)) {
        pdf_scan_msgf(ps, "Didn't find Root object\n");
        return -1;
    }
    if (!nameref_equals(dict_get(ps, "Type"), "Catalog")) {
        pdf_scan_msgf(ps, "Root object didn't have /Type /Catalog\n");
        return -1;
    }
    ref pages = dict_get(ps, "Pages");
    // A missing key comes back as invalidref, so this one test covers an absent /Pages as well as
    // one that is a direct object.
    if (pages.type != objtype) {
        pdf_scan_msgf(ps, "Root object didn't indirect reference to /Pages\n");
        return -1;
    }
    ps->pages = pages.value.objval;
    pop_stack(ps);
    return 0;
}

// Needs ps->pages from pdf_scan_read_catalog. The root's /Count becomes the upper limit for page
// numbers in pdf_scan_find_page and for the walk in walk_tree.
int pdf_scan_read_page_count(PDFSCAN* ps) {
    if (pdf_scan_read_object(ps, ps->pages)) {
        pdf_scan_msgf(ps, "Didn't find Pages object\n");
        return -1;
    }
    if (!nameref_equals(dict_get(ps, "Type"), "Pages")) {
        pdf_scan_msgf(ps, "Pages object didn't have /Type /Pages\n");
        return -1;
    }
    ref count = dict_get(ps, "Count");
    if (count.type != integertype) {
        pdf_scan_msgf(ps, "Pages object didn't integer /Count\n");
        return -1;
    }
    ps->page_count = count.value.intval;
    pop_stack(ps);
    return 0;
}

namespace {

// The /Kids array of the page tree's root.
int read_root_kids(PDFSCAN* ps, ref* kids) {
    if (pdf_scan_read_object(ps, ps->pages)) {
        pdf_scan_msgf(ps, "Didn't find Pages object\n");
        return -1;
    }
    *kids = dict_get(ps, "Kids");
    if (kids->type != arraytype) {
        pdf_scan_msgf(ps, "/Pages object %d must contain /Kids array\n", ps->pages);
        return -1;
    }
    pop_stack(ps);
    return 0;
}

} // namespace

int pdf_scan_find_page(PDFSCAN* ps, int pagenum) {
    // With a /Count of zero or less even page 0 fails here, and since pdf_scan_open asks for page
    // 0, such a file does not open.
    if (pagenum < 0 || pagenum >= ps->page_count) {
        pdf_scan_msgf(ps, "Not that many pages\n");
        return -1;
    }
    ref kids;
    if (read_root_kids(ps, &kids))
        return -1;
    // A page tree may loop back on itself: each node is descended into once, to a bounded depth.
    std::set<int> visited{ps->pages};
    int depth = 0;
    // Number of pages that come before kids[i] in page order; 64 bits wide because it sums 32-bit
    // counts.
    int64_t count_base = 0;
    for (int i = 0; i < kids.rsize; i++) {
        const ref kid = kids.value.arrayval[i];
        if (kid.type != objtype) {
            pdf_scan_msgf(ps, "pdf_scan_find_page: /Kids entry isn't an indirect reference\n");
            return -1;
        }
        if (pdf_scan_read_object(ps, kid.value.objval))
            return -1;
        ref type = dict_get(ps, "Type");
        if (nameref_equals(type, "Page")) {
            if (pagenum == count_base) {
                pop_stack(ps);
                return kid.value.objval;
            }
            count_base++;
        } else if (nameref_equals(type, "Pages")) {
            ref count = dict_get(ps, "Count");
            if (count.type != integertype) {
                pdf_scan_msgf(ps, "/Pages /Count must be integer\n");
                return -1;
            }
            // Skips whole subtrees by their /Count. For page 4 under nodes of 3 and 4 pages: 4 < 0
            // + 3 fails and count_base becomes 3, then 4 < 3 + 4 holds and the second node is
            // entered; its first page is number 3, its second is the one wanted.
            if (pagenum < count_base + count.value.intval) {
                ref sub = dict_get(ps, "Kids");
                if (sub.type != arraytype) {
                    pdf_scan_msgf(ps, "/Pages object %d must contain /Kids array\n",
                                  kid.value.objval);
                    return -1;
                }
                // Leaving the loop here ends in the "Failed to find page" message below.
                if (!visited.insert(kid.value.objval).second || ++depth > PDF_MAX_TREE_DEPTH)
                    break;
                pop_stack(ps);
                kids = sub;
                // The loop's increment makes this 0, the first entry of sub. count_base stays,
                // since the pages before the node also come before its kids. The parent's
                // remaining kids are dropped because /Count placed the page in this subtree.
                i = -1;
                continue;
            }
            count_base += count.value.intval;
        } else {
            pdf_scan_msgf(ps, "pdf_scan_find_page: object %d isn't Pages or Page\n",
                          kid.value.objval);
            return -1;
        }
        pop_stack(ps);
    }
    pdf_scan_msgf(ps, "Failed to find page %d\n", pagenum + 1);
    return -1;
}

// Accepts exactly four direct numbers, integer or real, and keeps them in file order. The box is
// written only after all four have passed, so on failure the caller's box is unchanged and
// gather_media can go on to look for one in an ancestor.
int pdf_scan_read_bbox(const ref& r, PDFBBOX* box) {
    if (r.type != arraytype || r.rsize != 4)
        return -1;
    float v[4];
    for (int i = 0; i < 4; i++) {
        const ref& e = r.value.arrayval[i];
        if (e.type == integertype)
            v[i] = static_cast<float>(e.value.intval);
        else if (e.type == realtype)
            v[i] = e.value.realval;
        else
            return -1;
    }
    box->llx = v[0];
    box->lly = v[1];
    box->urx = v[2];
    box->ury = v[3];
    return 0;
}

namespace {

// The flags tell an entry that was found from a default: a /Rotate of 0 on the page itself must
// still stop the search from taking an ancestor's value.
struct PageMedia {
    bool has_rotate = false;
    bool has_media = false;
    bool has_crop = false;
    int rotate = 0;
    PDFBBOX mediabox;
    PDFBBOX cropbox;
};

// Gathers the page's entries from the dictionary on top of the stack and then from its
// ancestors, each entry from the nearest node that has it.
void gather_media(PDFSCAN* ps, int objnum, PageMedia* m) {
    std::set<int> visited{objnum};
    // Depth 0 is the page itself, so at most 256 ancestors are examined.
    for (int depth = 0;; depth++) {
        if (!m->has_rotate) {
            ref r = dict_get(ps, "Rotate");
            if (r.type == integertype) {
                m->rotate = r.value.intval;
                m->has_rotate = true;
            }
        }
        if (!m->has_media)
            m->has_media = pdf_scan_read_bbox(dict_get(ps, "MediaBox"), &m->mediabox) == 0;
        if (!m->has_crop)
            m->has_crop = pdf_scan_read_bbox(dict_get(ps, "CropBox"), &m->cropbox) == 0;
        if (m->has_rotate && m->has_media && m->has_crop)
            return;
        ref parent = dict_get(ps, "Parent");
        // A /Parent chain that loops or runs too deep ends the search like a missing one.
        if (parent.type != objtype || !visited.insert(parent.value.objval).second ||
            depth >= PDF_MAX_TREE_DEPTH)
            return;
        // The child is popped before its parent is read, so the stack does not grow with the depth
        // of the tree and dict_get sees the parent on top.
        ref node = pop_stack(ps);
        if (pdf_scan_read_object(ps, parent.value.objval)) {
            // The caller pops once after gather_media, whichever way it ended, so an object has to
            // be back on the stack.
            push_stack(ps, node);
            return;
        }
    }
}

// The file is closed between operations; each operation opens it again.
int reopen_file(PDFSCAN* ps) {
    if (!ps->file) {
        ps->file.reset(fopen(ps->filename, "rb"));
        if (!ps->file) {
            pdf_scan_msgf(ps, "Couldn't open PDF file\n");
            return -1;
        }
    }
    return 0;
}

} // namespace

// Answers from the cached page when the same number is asked for again, without opening the file.
// Otherwise it finds the page, gathers its media and replaces the cache, but only after everything
// has succeeded; a failed request leaves the earlier page cached.
int pdf_scan_page_media(PDFSCAN* ps, int pagenum, int* rotate, PDFBBOX* mediabox,
                        PDFBBOX* cropbox) {
    if (!ps)
        return -1;
    // Before the first success the cached number is -1. The second test keeps a request for page
    // -1 from matching it, so that pdf_scan_find_page rejects the number.
    if (pagenum != ps->pagenum || ps->pagenum < 0) {
        if (reopen_file(ps))
            return -1;
        pdf_scan_start_reading(ps);
        int objnum = pdf_scan_find_page(ps, pagenum);
        if (objnum < 0 || pdf_scan_read_object(ps, objnum)) {
            pdf_scan_cleanup(ps);
            return -1;
        }
        PageMedia m;
        gather_media(ps, objnum, &m);
        pop_stack(ps);
        // PageMedia holds plain numbers and no pointers into scanner memory, so m can still be
        // used after the cleanup.
        pdf_scan_cleanup(ps);
        if (!m.has_media) {
            pdf_scan_msgf(ps, "Page %d has no /MediaBox\n", pagenum + 1);
            return -1;
        }
        ps->pagenum = pagenum;
        ps->rotate = m.rotate;
        ps->mediabox = m.mediabox;
        ps->cropbox = m.has_crop ? m.cropbox : m.mediabox;
    }
    // Each output may be null; pdf_scan_open passes three nulls just to check page 0 and fill the
    // cache.
    if (rotate)
        *rotate = ps->rotate;
    if (mediabox)
        *mediabox = ps->mediabox;
    if (cropbox)
        *cropbox = ps->cropbox;
    return 0;
}

namespace {

// One page of the walk, the page dictionary on top of the stack: its media, handed to fn.
int walk_page(PDFSCAN* ps, int objnum, int pagenum, PDFSCAN_PAGE_FN fn, void* data) {
    PageMedia m;
    gather_media(ps, objnum, &m);
    pop_stack(ps);
    if (!m.has_media) {
        pdf_scan_msgf(ps, "Page %d has no /MediaBox\n", pagenum + 1);
        return -1;
    }
    // The callback must not ask this scanner for another page's media: pdf_scan_page_media would
    // run pdf_scan_cleanup and release the /Kids arrays that the walk still reads.
    return fn(data, pagenum, m.rotate, m.mediabox, m.has_crop ? m.cropbox : m.mediabox) ? -1 : 0;
}

// A node whose kids are being visited, and the index of the next one, so the walk can resume there
// after a subtree is done.
struct WalkFrame {
    ref kids;
    int next = 0;
};

int walk_tree(PDFSCAN* ps, PDFSCAN_PAGE_FN fn, void* data) {
    ref kids;
    if (read_root_kids(ps, &kids))
        return -1;
    // As in finding one page: each node is descended into once, to a bounded depth.
    std::set<int> visited{ps->pages};
    std::vector<WalkFrame> frames{{kids, 0}};
    int pagenum = 0;
    // Only the root's count limits the walk; kids beyond it are not read, and the /Count of inner
    // nodes is not consulted.
    while (!frames.empty() && pagenum < ps->page_count) {
        WalkFrame& f = frames.back();
        if (f.next >= f.kids.rsize) {
            frames.pop_back();
            continue;
        }
        // The entry is copied and next advanced before anything is pushed, because push_back may
        // move the frames and leave f dangling.
        const ref kid = f.kids.value.arrayval[f.next++];
        if (kid.type != objtype) {
            pdf_scan_msgf(ps, "pdf_scan_find_page: /Kids entry isn't an indirect reference\n");
            return -1;
        }
        // Each page is read within a budget of its own, as when it is asked for alone.
        ps->read_total = 0;
        if (pdf_scan_read_object(ps, kid.value.objval))
            return -1;
        ref type = dict_get(ps, "Type");
        if (nameref_equals(type, "Page")) {
            if (walk_page(ps, kid.value.objval, pagenum++, fn, data))
                return -1;
        } else if (nameref_equals(type, "Pages")) {
            ref sub = dict_get(ps, "Kids");
            if (sub.type != arraytype) {
                pdf_scan_msgf(ps, "/Pages object %d must contain /Kids array\n", kid.value.objval);
                return -1;
            }
            pop_stack(ps);
            // The root's frame counts too, so nodes are entered at most 255 levels below it.
            // Breaking out leaves pagenum short of page_count, which is reported after the loop.
            if (!visited.insert(kid.value.objval).second ||
                frames.size() >= static_cast<size_t>(PDF_MAX_TREE_DEPTH))
                break;
            frames.push_back({sub, 0});
        } else {
            pdf_scan_msgf(ps, "pdf_scan_find_page: object %d isn't Pages or Page\n",
                          kid.value.objval);
            return -1;
        }
    }
    if (pagenum < ps->page_count) {
        pdf_scan_msgf(ps, "Failed to find page %d\n", pagenum + 1);
        return -1;
    }
    return 0;
}

} // namespace

int pdf_scan_each_page(PDFSCAN* ps, PDFSCAN_PAGE_FN fn, void* data) {
    if (!ps)
        return -1;
    if (reopen_file(ps))
        return -1;
    pdf_scan_start_reading(ps);
    // The result is held until pdf_scan_cleanup has run, so a failed or stopped walk is cleaned up
    // like a complete one.
    int rc = walk_tree(ps, fn, data);
    pdf_scan_cleanup(ps);
    return rc;
}

PDFSCAN* pdf_scan_open(const char* filename, void* handle, PDFSCAN_PRINT_FN fn) {
    std::unique_ptr<PDFSCAN> ps;
    try {
        ps = std::make_unique<PDFSCAN>();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    // The sink is set before the first step that can fail, so that its message reaches the caller.
    ps->handle = handle;
    ps->print_fn = fn;
    // The order matters and the first failure skips the rest: the cross-reference sections and
    // trailer must be read before the catalog object can be located.
    if (pdf_scan_init(ps.get(), filename) || pdf_scan_find_xref_offset(ps.get()) ||
        pdf_scan_read_xref_chain(ps.get()) || pdf_scan_read_catalog(ps.get()) ||
        pdf_scan_read_page_count(ps.get()) ||
        pdf_scan_page_media(ps.get(), 0, nullptr, nullptr, nullptr)) {
        // pdf_scan_close takes ownership, hence release(); with get() the record would be deleted
        // twice.
        pdf_scan_close(ps.release());
        return nullptr;
    }
    pdf_scan_cleanup(ps.get());
    return ps.release();
}

int pdf_scan_page_count(PDFSCAN* ps) {
    return ps ? ps->page_count : 0;
}

void pdf_scan_close(PDFSCAN* ps) {
    // Taking ownership first means the record is deleted when the function returns, after
    // pdf_scan_cleanup has finished with it.
    std::unique_ptr<PDFSCAN> owned(ps);
    pdf_scan_cleanup(ps);
}
