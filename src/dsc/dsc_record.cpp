// The CDSC record: creation, reference counting and release, the allocation hooks, the string
// pool, the page array and the media list, and the built-in media table.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "dsc/dsc_internal.h"

// Creates, fills and releases the CDSC record that the scanners work on. Both creation functions
// hand a zeroed record to dsc_init2, which sets the defaults through dsc_reset and allocates the
// first string block and the page array. Strings are carved from a chain of pool blocks and are
// released together, while pages, media and boxes are separate allocations that dsc_reset frees
// one by one. The allocation hooks must be in place before anything is allocated and must not
// change afterwards, because blocks go back through the same pair. The media table gives width and
// height in points and ends at the entry with a null name.
const CDSCMEDIA dsc_known_media[] = {
    {"11x17", 792, 1224, 0, nullptr, nullptr, nullptr},
    {"A3", 842, 1190, 0, nullptr, nullptr, nullptr},
    {"A4", 595, 842, 0, nullptr, nullptr, nullptr},
    {"A5", 421, 595, 0, nullptr, nullptr, nullptr},
    {"B4", 709, 1002, 0, nullptr, nullptr, nullptr},
    {"B5", 501, 709, 0, nullptr, nullptr, nullptr},
    {"Ledger", 1224, 792, 0, nullptr, nullptr, nullptr},
    {"Legal", 612, 1008, 0, nullptr, nullptr, nullptr},
    {"Letter", 612, 792, 0, nullptr, nullptr, nullptr},
    {"Note", 612, 792, 0, nullptr, nullptr, nullptr},
    {"A0", 2384, 3370, 0, nullptr, nullptr, nullptr},
    {"A1", 1684, 2384, 0, nullptr, nullptr, nullptr},
    {"A2", 1190, 1684, 0, nullptr, nullptr, nullptr},
    {"AnsiA", 612, 792, 0, nullptr, nullptr, nullptr},
    {"AnsiB", 792, 1224, 0, nullptr, nullptr, nullptr},
    {"AnsiC", 1224, 1584, 0, nullptr, nullptr, nullptr},
    {"AnsiD", 1584, 2448, 0, nullptr, nullptr, nullptr},
    {"AnsiE", 2448, 3168, 0, nullptr, nullptr, nullptr},
    {"ArchA", 648, 864, 0, nullptr, nullptr, nullptr},
    {"ArchB", 864, 1296, 0, nullptr, nullptr, nullptr},
    {"ArchC", 1296, 1728, 0, nullptr, nullptr, nullptr},
    {"ArchD", 1728, 2592, 0, nullptr, nullptr, nullptr},
    {"ArchE", 2592, 3456, 0, nullptr, nullptr, nullptr},
    {"ArchF", 2160, 3024, 0, nullptr, nullptr, nullptr},
    {nullptr, 0, 0, 0, nullptr, nullptr, nullptr},
};

// The memory is not cleared. A failure sets memory_exhausted, which stays set until dsc_reset
// wipes the record, so a caller can check once after many calls.
void* dsc_memalloc(CDSC* dsc, size_t size) {
    void* p =
        dsc->memalloc != nullptr ? dsc->memalloc(size, dsc->mem_closure_data) : std::malloc(size);
    // An allocator may answer a request for zero bytes with null, and that is not counted as
    // running out of memory.
    if (p == nullptr && size != 0) {
        dsc->memory_exhausted = 1;
    }
    return p;
}

// Takes only blocks that came from this record's allocator, because the hook or std::free is
// chosen by the record and not by the block.
void dsc_memfree(CDSC* dsc, void* block) {
    // Lets dsc_reset pass fields that were never filled, and keeps null away from the caller's
    // hook.
    if (block == nullptr) {
        return;
    }
    if (dsc->memfree != nullptr) {
        dsc->memfree(block, dsc->mem_closure_data);
    } else {
        std::free(block);
    }
}

namespace {

// No constructor runs, so T has to be a plain structure for which all zero bytes are a valid empty
// state.
template <typename T> T* dsc_new_zeroed(CDSC* dsc) {
    void* p = dsc_memalloc(dsc, sizeof(T));
    if (p != nullptr) {
        std::memset(p, 0, sizeof(T));
    }
    return static_cast<T*>(p);
}

// Releases everything the record owns and leaves its fields as a new record has them; the
// owner's settings (caller data, hooks, callbacks, reference count) are kept.
void dsc_reset(CDSC* dsc) {
    // The boxes are reachable only through the page array, so they go before it. Page labels live
    // in the string pool and are released with it further down.
    for (unsigned int i = 0; dsc->page != nullptr && i < dsc->page_count; i++) {
        dsc_memfree(dsc, dsc->page[i].bbox);
        dsc_memfree(dsc, dsc->page[i].viewing_orientation);
        dsc_memfree(dsc, dsc->page[i].crop_box);
    }
    dsc_memfree(dsc, dsc->page);
    // The media list is an array of pointers to separate objects, so each object and its box are
    // freed before the array.
    for (unsigned int i = 0; dsc->media != nullptr && i < dsc->media_count; i++) {
        if (dsc->media[i] != nullptr) {
            dsc_memfree(dsc, dsc->media[i]->mediabox);
            dsc_memfree(dsc, dsc->media[i]);
        }
    }
    dsc_memfree(dsc, dsc->media);
    dsc_memfree(dsc, dsc->bbox);
    dsc_memfree(dsc, dsc->page_bbox);
    dsc_memfree(dsc, dsc->hires_bbox);
    dsc_memfree(dsc, dsc->crop_box);
    dsc_memfree(dsc, dsc->viewing_orientation);
    dsc_memfree(dsc, dsc->doseps);
    dsc_memfree(dsc, dsc->macbin);
    // The link is read before its block is freed; reading s->next afterwards would touch released
    // memory. Block header and character data are two allocations.
    for (CDSCSTRING* s = dsc->string_head; s != nullptr;) {
        CDSCSTRING* next = s->next;
        dsc_memfree(dsc, s->data);
        dsc_memfree(dsc, s);
        s = next;
    }
    for (CDCS2* p = dsc->dcs2; p != nullptr;) {
        CDCS2* next = p->next;
        dsc_memfree(dsc, p);
        p = next;
    }
    for (CDSCCOLOUR* c = dsc->colours; c != nullptr;) {
        CDSCCOLOUR* next = c->next;
        dsc_memfree(dsc, c);
        c = next;
    }

    // These settings are saved across the wipe. The memory hooks matter most: dsc_free still needs
    // them after this function to release the record itself.
    void* caller_data = dsc->caller_data;
    CDSC_MEMALLOC_FN memalloc = dsc->memalloc;
    CDSC_MEMFREE_FN memfree = dsc->memfree;
    void* closure = dsc->mem_closure_data;
    CDSC_DEBUG_FN debug_fn = dsc->debug_print_fn;
    CDSC_ERROR_FN error_fn = dsc->dsc_error_fn;
    int ref_count = dsc->ref_count;
    int plain_pass_off = dsc->plain_pass_off;
    // Clears the pointers just freed, so resetting a record twice releases nothing twice. dsc_free
    // relies on this when dsc_init2 fails halfway.
    std::memset(static_cast<void*>(dsc), 0, sizeof(CDSC));
    dsc->caller_data = caller_data;
    dsc->memalloc = memalloc;
    dsc->memfree = memfree;
    dsc->mem_closure_data = closure;
    dsc->debug_print_fn = debug_fn;
    dsc->dsc_error_fn = error_fn;
    dsc->ref_count = ref_count;
    dsc->plain_pass_off = plain_pass_off;
    // Defaults that differ from zero. A severity table set by the caller is not among the saved
    // settings and gives way to the built-in one here. Line counting starts at 1.
    dsc->max_error = CDSC_MAX_ERROR;
    dsc->severity = dsc_severity;
    dsc->scan_section = CDSC_SECTION_TYPE;
    dsc->line_count = 1;
    dsc->worst_error = CDSC_ERROR_NONE;
}

// Yields a complete block or nothing: if the character data cannot be allocated, the header is
// freed again. Zeroing leaves index at 0 and next at null, as an unlinked empty block needs.
CDSCSTRING* dsc_new_string_block(CDSC* dsc) {
    auto* block = dsc_new_zeroed<CDSCSTRING>(dsc);
    if (block == nullptr) {
        return nullptr;
    }
    block->data = static_cast<char*>(dsc_memalloc(dsc, CDSC_STRING_CHUNK));
    if (block->data == nullptr) {
        dsc_memfree(dsc, block);
        return nullptr;
    }
    block->length = CDSC_STRING_CHUNK;
    return block;
}

// Creates the first pool block and the page array of a freshly reset record.
CDSC* dsc_init2(CDSC* dsc) {
    // On the zeroed record that both creation functions pass, this frees nothing and just fills in
    // the defaults.
    dsc_reset(dsc);
    dsc->string_head = dsc_new_string_block(dsc);
    dsc->string = dsc->string_head;
    dsc->page = static_cast<CDSCPAGE*>(dsc_memalloc(dsc, sizeof(CDSCPAGE) * CDSC_PAGE_CHUNK));
    // Both allocations are tried before this one check, since dsc_free copes with either being
    // null. On failure the record itself is gone too, so the caller must use only the returned
    // pointer.
    if (dsc->string_head == nullptr || dsc->page == nullptr) {
        dsc_free(dsc);
        return nullptr;
    }
    std::memset(static_cast<void*>(dsc->page), 0, sizeof(CDSCPAGE) * CDSC_PAGE_CHUNK);
    dsc->page_chunk_length = CDSC_PAGE_CHUNK;
    return dsc;
}

} // namespace

// The record comes from calloc because no hooks exist yet; dsc_free later returns it through
// std::free for the same reason. The caller starts with one reference.
CDSC* dsc_init(void* caller_data) {
    auto* dsc = static_cast<CDSC*>(std::calloc(1, sizeof(CDSC)));
    if (dsc == nullptr) {
        return nullptr;
    }
    dsc->caller_data = caller_data;
    dsc->ref_count = 1;
    return dsc_init2(dsc);
}

CDSC* dsc_new(void* caller_data) {
    return dsc_init(caller_data);
}

// With a null memalloc the other two memory arguments are ignored. With a null memfree the blocks
// go to std::free, so memalloc must then return memory that std::free accepts.
CDSC* dsc_init_with_alloc(void* caller_data, CDSC_MEMALLOC_FN memalloc, CDSC_MEMFREE_FN memfree,
                          void* closure_data) {
    if (memalloc == nullptr) {
        return dsc_init(caller_data);
    }
    auto* dsc = static_cast<CDSC*>(memalloc(sizeof(CDSC), closure_data));
    if (dsc == nullptr) {
        return nullptr;
    }
    // The hook may return memory with old contents, and dsc_reset would take leftover pointers for
    // owned blocks and free them.
    std::memset(static_cast<void*>(dsc), 0, sizeof(CDSC));
    dsc->caller_data = caller_data;
    dsc->memalloc = memalloc;
    dsc->memfree = memfree;
    dsc->mem_closure_data = closure_data;
    dsc->ref_count = 1;
    return dsc_init2(dsc);
}

int dsc_ref(CDSC* dsc) {
    return ++dsc->ref_count;
}

// Returns the references left, or -1 when the count was not positive. For example, a new record
// has 1, dsc_ref makes it 2, and two calls here return 1 and then 0, the second freeing the
// record.
int dsc_unref(CDSC* dsc) {
    if (dsc->ref_count <= 0) {
        return -1;
    }
    int count = --dsc->ref_count;
    if (count == 0) {
        dsc_free(dsc);
    }
    // Uses the local copy because the record may already have been freed.
    return count;
}

// Ignores the reference count, so holders of shared records should go through dsc_unref.
void dsc_free(CDSC* dsc) {
    if (dsc == nullptr) {
        return;
    }
    dsc_reset(dsc);
    dsc_memfree(dsc, dsc);
}

// The flag is stored inverted, so the zero of a new record means on. The setting survives
// dsc_reset.
void dsc_set_plain_line_pass(CDSC* dsc, int on) {
    dsc->plain_pass_off = on ? 0 : 1;
}

int dsc_set_length(CDSC* dsc, unsigned int len) {
    dsc->file_length = len;
    return 0;
}

// A null function is allowed; dsc_error then answers Cancel.
int dsc_set_error_function(CDSC* dsc, CDSC_ERROR_FN fn) {
    dsc->dsc_error_fn = fn;
    return 0;
}

int dsc_set_debug_function(CDSC* dsc, CDSC_DEBUG_FN fn) {
    dsc->debug_print_fn = fn;
    return 0;
}

void dsc_debug_print(CDSC* dsc, const char* text) {
    if (dsc->debug_print_fn != nullptr) {
        dsc->debug_print_fn(dsc->caller_data, text);
    }
}

// Takes the next free bytes of the current block, opening a new block when they do not suffice.
// The result belongs to the pool: it stays valid until dsc_reset and must not be freed separately.
// Returns null for a string that is too long or when memory runs out.
char* dsc_alloc_string(CDSC* dsc, const char* str, unsigned int len) {
    // A string that cannot fit an empty block is refused before a block is spent on it, so a
    // stream of over-long values cannot make the pool grow.
    if (static_cast<unsigned long long>(len) + 1 > CDSC_STRING_CHUNK) {
        return nullptr;
    }
    // The sum is formed in 64 bits so that a large length cannot wrap. At index 10, a 5-character
    // string needs 6 bytes and still fits a block of length 16 exactly. Space left at the end of
    // the old block is not used again.
    if (static_cast<unsigned long long>(dsc->string->index) + len + 1 > dsc->string->length) {
        CDSCSTRING* block = dsc_new_string_block(dsc);
        if (block == nullptr) {
            dsc_debug_print(dsc, "Out of memory\n");
            return nullptr;
        }
        // string is kept as the tail of the chain, and string_head still reaches the blocks before
        // it.
        dsc->string->next = block;
        dsc->string = block;
    }
    char* copy = dsc->string->data + dsc->string->index;
    // A zero length skips the copy, so str may then be null.
    if (len > 0) {
        std::memcpy(copy, str, len);
    }
    copy[len] = '\0';
    dsc->string->index += len + 1;
    return copy;
}

// Drops leading blanks and cuts the copy at the first line end. Given "  Report\r\n" with length
// 10, it stores 8 characters plus a terminator and returns "Report".
char* dsc_add_line(CDSC* dsc, const char* line, unsigned int len) {
    while (len > 0 && (*line == ' ' || *line == '\t')) {
        line++;
        len--;
    }
    char* copy = dsc_alloc_string(dsc, line, len);
    if (copy == nullptr) {
        return nullptr;
    }
    for (char* p = copy; *p != '\0'; p++) {
        if (*p == '\r' || *p == '\n') {
            *p = '\0';
            break;
        }
    }
    return copy;
}

// Fills the first free slot and then grows the array if that was the last one, so the next call
// finds room. If only the growth fails, the result is -1 although the page was added and counted;
// page_count tells the two cases apart.
int dsc_add_page(CDSC* dsc, int ordinal, const char* label) {
    // After a failed growth the array is full; never write beyond it.
    if (dsc->page_count >= dsc->page_chunk_length) {
        return -1;
    }
    // This reference points into the array and is stale once the array grows, so it is not used
    // after that.
    CDSCPAGE& page = dsc->page[dsc->page_count];
    std::memset(static_cast<void*>(&page), 0, sizeof(CDSCPAGE));
    page.ordinal = ordinal;
    if (label == nullptr) {
        label = "";
    }
    page.label = dsc_alloc_string(dsc, label, static_cast<unsigned int>(std::strlen(label)));
    dsc->page_count++;
    if (dsc->page_count == dsc->page_chunk_length) {
        size_t new_length = static_cast<size_t>(dsc->page_count) + CDSC_PAGE_CHUNK;
        CDSCPAGE* grown = nullptr;
        // realloc may be used only on memory from the standard allocator, which is certain only
        // when neither hook is set.
        if (dsc->memalloc == nullptr && dsc->memfree == nullptr) {
            // Without hooks the array is resized in place where the allocator can (large
            // arrays are remapped), so a document of many pages is not copied page by page
            // over and over; on failure the old array stays.
            grown = static_cast<CDSCPAGE*>(
                std::realloc(static_cast<void*>(dsc->page), new_length * sizeof(CDSCPAGE)));
            if (grown == nullptr) {
                dsc->memory_exhausted = 1;
                return -1;
            }
        } else {
            // The hooks offer no resizing, so the pages are copied to a larger block. The old
            // array is freed only once the new one exists.
            grown = static_cast<CDSCPAGE*>(dsc_memalloc(dsc, new_length * sizeof(CDSCPAGE)));
            if (grown == nullptr) {
                return -1;
            }
            std::memcpy(static_cast<void*>(grown), dsc->page, dsc->page_count * sizeof(CDSCPAGE));
            dsc_memfree(dsc, dsc->page);
        }
        // Clears just the added slots; the existing pages keep their contents.
        std::memset(static_cast<void*>(grown + dsc->page_count), 0,
                    CDSC_PAGE_CHUNK * sizeof(CDSCPAGE));
        dsc->page = grown;
        dsc->page_chunk_length = static_cast<unsigned int>(new_length);
    }
    return 0;
}

// Appends a deep copy, so the caller keeps ownership of media and its strings. The larger array,
// the medium and its box are allocated before the list is touched, so a failure leaves the list as
// it was.
int dsc_add_media(CDSC* dsc, const CDSCMEDIA* media) {
    auto* grown = static_cast<CDSCMEDIA**>(
        dsc_memalloc(dsc, (static_cast<size_t>(dsc->media_count) + 1) * sizeof(CDSCMEDIA*)));
    if (grown == nullptr) {
        return -1;
    }
    auto* medium = dsc_new_zeroed<CDSCMEDIA>(dsc);
    if (medium == nullptr) {
        dsc_memfree(dsc, grown);
        return -1;
    }
    medium->width = 595;
    medium->height = 842;
    medium->weight = 80;
    if (media->name != nullptr) {
        medium->name =
            dsc_alloc_string(dsc, media->name, static_cast<unsigned int>(std::strlen(media->name)));
    }
    medium->width = media->width;
    medium->height = media->height;
    medium->weight = media->weight;
    if (media->colour != nullptr) {
        medium->colour = dsc_alloc_string(dsc, media->colour,
                                          static_cast<unsigned int>(std::strlen(media->colour)));
    }
    if (media->type != nullptr) {
        medium->type =
            dsc_alloc_string(dsc, media->type, static_cast<unsigned int>(std::strlen(media->type)));
    }
    if (media->mediabox != nullptr) {
        medium->mediabox = dsc_new_zeroed<CDSCBBOX>(dsc);
        if (medium->mediabox == nullptr) {
            // Strings already copied stay in the pool until the record is reset; only the separate
            // allocations are undone.
            dsc_memfree(dsc, medium);
            dsc_memfree(dsc, grown);
            return -1;
        }
        *medium->mediabox = *media->mediabox;
    }
    // For the first medium dsc->media is null, and memcpy must not be given a null source.
    if (dsc->media_count > 0) {
        std::memcpy(static_cast<void*>(grown), dsc->media, dsc->media_count * sizeof(CDSCMEDIA*));
    }
    grown[dsc->media_count] = medium;
    // Frees just the old pointer array; the media objects now belong to the new one.
    dsc_memfree(dsc, dsc->media);
    dsc->media = grown;
    dsc->media_count++;
    return 0;
}

// page_number is an index from zero, so the first page is 0 whatever its ordinal. A box that
// already exists is overwritten in place.
int dsc_set_page_bbox(CDSC* dsc, unsigned int page_number, int llx, int lly, int urx, int ury) {
    if (page_number >= dsc->page_count) {
        return -1;
    }
    CDSCPAGE& page = dsc->page[page_number];
    if (page.bbox == nullptr) {
        page.bbox = dsc_new_zeroed<CDSCBBOX>(dsc);
        if (page.bbox == nullptr) {
            return -1;
        }
    }
    *page.bbox = CDSCBBOX{llx, lly, urx, ury};
    return 0;
}

// Returns zero, negative or positive in the manner of strcmp, after folding case. Comparing "a4"
// with "A5" passes the first letters as equal and returns '4' - '5', which is -1.
int dsc_stricmp(const char* a, const char* b) {
    for (;; a++, b++) {
        // toupper is undefined for negative arguments other than EOF, so characters above 127 must
        // be made unsigned first.
        int ca = std::toupper(static_cast<unsigned char>(*a));
        int cb = std::toupper(static_cast<unsigned char>(*b));
        if (ca != cb) {
            return ca - cb;
        }
        // Both characters are equal at this point, so one test finds the end of both strings.
        if (ca == 0) {
            return 0;
        }
    }
}
