// PDF operand stack: tokens become objects on it, and the closing operators build arrays,
// dictionaries and indirect references from what lies above the last mark.
#include <cstdlib>
#include <cstring>
#include <new>

#include "pdf/pdf_scan_internal.h"

namespace {

// Keeps the operand stack in ps->ostack, where slot 0 stays unused: ostack_idx is both the index
// of the top and the number of objects, and a mark index of 0 can mean "no mark". The current
// token is the bytes from begin up to end in ps->buf. push_token turns value tokens into objects,
// while process_op carries out operator tokens on what is already stacked. Names, strings and
// container elements are copied into scanner memory, so a ref stays usable after it is popped,
// until that memory is released.
const char* token_text(const PDFSCAN* ps) {
    return ps->buf.data() + ps->begin;
}
int token_len(const PDFSCAN* ps) {
    return ps->end - ps->begin;
}

// Token text has no terminating zero, so the lengths are compared first. They must be equal:
// "Pages" (5) does not match "Page" (4), although it starts with it.
bool text_equals(const char* text, int len, const char* str) {
    size_t n = strlen(str);
    return len >= 0 && static_cast<size_t>(len) == n && memcmp(text, str, n) == 0;
}

// Serves names and strings alike, since both are a character pointer in the same union. The length
// travels in rsize, and readers go by that.
ref make_copy(PDFSCAN* ps, rtype type, const char* text, int len) {
    auto* copy = static_cast<const char*>(pdf_scan_alloc(ps, text, len));
    if (!copy)
        return invalidref;
    ref r;
    r.type = type;
    r.rsize = len;
    r.value.nameval = copy;
    return r;
}

// Index of the topmost mark, or 0 when there is none.
int find_mark(const PDFSCAN* ps) {
    return ps->ostack_mark;
}

// Replaces the objects above the mark at index mark, and the mark, by one container of
// type holding them in stack order.
ref collect_to_mark(PDFSCAN* ps, int mark, rtype type, const char* who) {
    // For [0 0 612 792] with the mark in slot 3, the top is 7 and count is 4. Slots 4 to 7 are
    // copied, the index drops to 2, and the push puts the array in slot 3, where the mark was.
    int count = ps->ostack_idx - mark;
    ref* elems = nullptr;
    // An empty container gets a null element pointer and rsize 0, so loops over its elements never
    // touch the pointer.
    if (count > 0) {
        elems = static_cast<ref*>(pdf_scan_alloc(ps, &ps->ostack[static_cast<size_t>(mark) + 1],
                                                 count * static_cast<int>(sizeof(ref))));
        if (!elems) {
            pdf_scan_msgf(ps, "%s: Out of memory\n", who);
            return invalidref;
        }
    }
    // The enclosing container's mark becomes the topmost again. This comes after the allocation,
    // so a failure there leaves the stack as it was.
    ps->ostack_mark = ps->ostack_prev_mark[static_cast<size_t>(mark)];
    ps->ostack_idx = mark - 1;
    ref r;
    r.type = type;
    // A dictionary counts pairs, an array elements: four refs give 2 or 4.
    r.rsize = type == dicttype ? count / 2 : count;
    r.value.arrayval = elems;
    push_stack(ps, r);
    return r;
}

} // namespace

// Reads an optional sign and then digits, stopping at the first other character, so "12abc" gives
// 12 and text without digits gives 0. When it returns false, *value has not been written.
bool pdf_token_to_int64(const char* text, int len, int64_t* value) {
    int i = 0;
    bool negative = false;
    if (i < len && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        i++;
    }
    int64_t v = 0;
    for (; i < len && text[i] >= '0' && text[i] <= '9'; i++) {
        // Tested before multiplying: at or below this limit, v * 10 plus a digit of up to 9 cannot
        // overflow.
        if (v > (INT64_MAX - 9) / 10)
            return false;
        v = v * 10 + (text[i] - '0');
    }
    *value = negative ? -v : v;
    return true;
}

ref make_int(int value) {
    ref r;
    r.type = integertype;
    r.value.intval = value;
    return r;
}

ref make_name(PDFSCAN* ps, const char* text, int len) {
    return make_copy(ps, nametype, text, len);
}

ref make_string(PDFSCAN* ps, const char* text, int len) {
    return make_copy(ps, stringtype, text, len);
}

// Grows the stack in steps of 256 up to ostack_maxlen. With a length of 256 the last usable slot
// is 255, and the next push extends it to 512. Growing may move the storage, so references into
// ostack do not survive a push.
int push_stack(PDFSCAN* ps, ref r) {
    if (ps->ostack_idx + 1 >= ps->ostack_len) {
        int newlen = ps->ostack_len + PDF_OSTACK_STEP;
        if (newlen > ps->ostack_maxlen) {
            pdf_scan_msgf(ps, "push_stack: stack overflow\n");
            return -1;
        }
        try {
            ps->ostack.resize(static_cast<size_t>(newlen));
            ps->ostack_prev_mark.resize(static_cast<size_t>(newlen));
        } catch (const std::bad_alloc&) {
            pdf_scan_msgf(ps, "push_stack: Out of memory\n");
            return -1;
        }
        // Updated only after both vectors have grown; if the second resize fails, the old length
        // is still valid for both.
        ps->ostack_len = newlen;
    }
    ps->ostack[static_cast<size_t>(++ps->ostack_idx)] = r;
    // Each mark remembers the one below it, so nested containers can be closed from the inside out
    // without a search.
    if (r.type == marktype) {
        ps->ostack_prev_mark[static_cast<size_t>(ps->ostack_idx)] = ps->ostack_mark;
        ps->ostack_mark = ps->ostack_idx;
    }
    return 0;
}

ref pop_stack(PDFSCAN* ps) {
    if (ps->ostack_idx <= 0) {
        pdf_scan_msgf(ps, "pop_stack: stack underflow\n");
        return invalidref;
    }
    // Removing a mark makes the next outer one current; otherwise ostack_mark would point above
    // the top.
    if (ps->ostack_idx == ps->ostack_mark)
        ps->ostack_mark = ps->ostack_prev_mark[static_cast<size_t>(ps->ostack_idx)];
    return ps->ostack[static_cast<size_t>(ps->ostack_idx--)];
}

ref top_stack(PDFSCAN* ps) {
    if (ps->ostack_idx <= 0) {
        pdf_scan_msgf(ps, "top_stack: stack is empty\n");
        return invalidref;
    }
    return ps->ostack[static_cast<size_t>(ps->ostack_idx)];
}

ref index_stack(PDFSCAN* ps, int n) {
    if (n < 0) {
        pdf_scan_msgf(ps, "index_stack: index must not be negative\n");
        return invalidref;
    }
    // Depth 0 is the top. With three objects, 0 to 2 are valid; 3 would reach the unused slot 0.
    if (n >= ps->ostack_idx) {
        pdf_scan_msgf(ps, "index_stack: stack isn't that deep\n");
        return invalidref;
    }
    return ps->ostack[static_cast<size_t>(ps->ostack_idx - n)];
}

void clear_stack(PDFSCAN* ps) {
    ps->ostack_idx = 0;
    // A mark left open by damaged input must not be taken for one of the next object's.
    ps->ostack_mark = 0;
}

// Turns the current token into an object, pushes it and returns it. Token types without a case,
// operators among them, push nothing and give invalidref; process_op handles the operators.
ref push_token(PDFSCAN* ps) {
    const char* text = token_text(ps);
    int n = token_len(ps);
    ref r;
    switch (ps->token_type) {
    case marktype:
    case nulltype:
    case invalidtype:
        r.type = ps->token_type;
        break;
    case booltype:
        r.type = booltype;
        r.value.boolval = text_equals(text, n, "true") ? 1 : 0;
        break;
    // A number that is out of range leaves r invalid, yet it is still pushed, so it keeps its
    // place and the keys and values around it stay paired.
    case integertype: {
        int64_t v = 0;
        // Values that do not fit the object's 32 bits are not numbers it can use.
        if (n < 64 && pdf_token_to_int64(text, n, &v) && v >= INT32_MIN && v <= INT32_MAX)
            r = make_int(static_cast<int>(v));
        break;
    }
    case realtype:
        // strtof needs a terminated string, so the token is copied; 63 characters and the zero
        // fill tmp.
        if (n < 64) {
            char tmp[64];
            memcpy(tmp, text, static_cast<size_t>(n));
            tmp[n] = '\0';
            r.type = realtype;
            r.value.realval = strtof(tmp, nullptr);
        }
        break;
    case nametype:
        // The leading slash is dropped: "/Type" is stored as "Type" with length 4, which is why
        // lookups pass names without it.
        r = make_name(ps, text + 1, n - 1);
        break;
    case stringtype:
        r = make_string(ps, text, n);
        break;
    default:
        return invalidref;
    }
    push_stack(ps, r);
    return r;
}

// Returns 1 when the current token is no operator and nothing was done, 0 when it was handled, and
// -1 for an unknown operator or when reading on after "stream" fails.
int process_op(PDFSCAN* ps) {
    if (ps->token_type != optype)
        return 1;
    if (is_optoken(ps, "R")) {
        if (ps->ostack_idx >= 2 &&
            ps->ostack[static_cast<size_t>(ps->ostack_idx)].type == integertype &&
            ps->ostack[static_cast<size_t>(ps->ostack_idx) - 1].type == integertype) {
            // The generation is on top, so it is popped first: "12 0 R" becomes a reference with
            // objval 12 and rsize 0.
            ref generation = pop_stack(ps);
            ref number = pop_stack(ps);
            ref r;
            r.type = objtype;
            r.rsize = generation.value.intval;
            r.value.objval = number.value.intval;
            push_stack(ps, r);
        }
    } else if (is_optoken(ps, "]")) {
        // A mark does not record which bracket opened it; the closing operator alone decides the
        // container's type.
        array_to_mark(ps);
    } else if (is_optoken(ps, ">>")) {
        dict_to_mark(ps);
    } else if (is_optoken(ps, "null")) {
        ref r;
        r.type = nulltype;
        push_stack(ps, r);
    } else if (is_optoken(ps, "obj")) {
        pdf_scan_msgf(ps, "ignoring obj token\n");
    } else if (is_optoken(ps, "endobj")) {
        pdf_scan_msgf(ps, "ignoring endobj token\n");
    } else if (is_optoken(ps, "stream")) {
        ref r;
        r.type = streamtype;
        // Must be computed before the next token is read, since that changes begin and end. With
        // the buffer at offset 1000 and end at 46, the result is 1046.
        r.value.streamval = ps->offset + ps->end;
        push_stack(ps, r);
        // With the stream flag set this is the "endstream" keyword, past the data.
        if (pdf_scan_next_token(ps) < 0)
            return -1;
    } else {
        pdf_scan_msgf(ps, "process_op: unrecognised operator \"");
        // Written with its length, because the token is not terminated and could not go through a
        // plain %s.
        pdf_scan_write(ps, token_text(ps), token_len(ps));
        pdf_scan_msgf(ps, "\"\n");
        return -1;
    }
    return 0;
}

ref array_to_mark(PDFSCAN* ps) {
    int mark = find_mark(ps);
    if (mark == 0) {
        pdf_scan_msgf(ps, "array_to_mark: no mark on stack\n");
        return invalidref;
    }
    return collect_to_mark(ps, mark, arraytype, "array_to_mark");
}

ref dict_to_mark(PDFSCAN* ps) {
    int mark = find_mark(ps);
    if (mark == 0) {
        pdf_scan_msgf(ps, "dict_to_mark: no mark on stack\n");
        return invalidref;
    }
    // rsize will hold half the count, so three objects would make one pair and silently lose the
    // last.
    if ((ps->ostack_idx - mark) % 2 != 0) {
        pdf_scan_msgf(ps, "dict_to_mark: must have name/value pairs\n");
        return invalidref;
    }
    return collect_to_mark(ps, mark, dicttype, "dict_to_mark");
}

// The type is tested first because value is a union: nameval means something only for a name.
bool nameref_equals(const ref& r, const char* name) {
    return r.type == nametype && text_equals(r.value.nameval, r.rsize, name);
}

// Keys are at even positions, each followed by its value. Keys that are not names are passed over,
// and of duplicate keys the first one wins.
ref dict_lookup(const ref& d, const char* name) {
    if (d.type != dicttype)
        return invalidref;
    for (int i = 0; i < d.rsize; i++)
        if (nameref_equals(d.value.dictval[2 * i], name))
            return d.value.dictval[2 * i + 1];
    return invalidref;
}

// Looks only at the top object and leaves it there, so several keys can be read before one pop. An
// empty stack gives invalidref without a message, unlike top_stack.
ref dict_get(PDFSCAN* ps, const char* name) {
    if (ps->ostack_idx <= 0)
        return invalidref;
    return dict_lookup(ps->ostack[static_cast<size_t>(ps->ostack_idx)], name);
}

bool is_optoken(PDFSCAN* ps, const char* str) {
    return ps->token_type == optype && text_equals(token_text(ps), token_len(ps), str);
}

// Checks the current token without consuming it. A mismatch is reported with the token's position
// in the file, which is the buffer's offset plus begin.
int type_check(PDFSCAN* ps, rtype type) {
    if (ps->token_type == type)
        return 0;
    pdf_scan_msgf(ps, "Error at offset %ld.  Expecting %s and found %s\n",
                  static_cast<long>(ps->offset + ps->begin), rtype_names[type],
                  rtype_names[ps->token_type]);
    pdf_scan_msgf(ps, "Token is \"");
    pdf_scan_write(ps, token_text(ps), token_len(ps));
    pdf_scan_msgf(ps, "\"\n");
    return -1;
}

// A token that is no operator has already been reported by type_check, so the message below is
// only for a different operator.
int op_check(PDFSCAN* ps, const char* str) {
    if (type_check(ps, optype))
        return -1;
    if (is_optoken(ps, str))
        return 0;
    pdf_scan_msgf(ps, "Error at offset %ld.  Expecting \"%s\" and found \"",
                  static_cast<long>(ps->offset + ps->begin), str);
    pdf_scan_write(ps, token_text(ps), token_len(ps));
    pdf_scan_msgf(ps, "\"\n");
    return -1;
}
