// Suffixes of encoding names (see suffixes.h).
#include "suffixes.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kestrel {
namespace {

// Splits a name at its first "//", looks each later piece up in a table of words and sets the
// matching flag through a member pointer. The stem is set last, so a null stem marks every
// failure.
struct SuffixWord {
    const char *word;  // upper case
    bool Suffixes::*flag;
};

const SuffixWord kSuffixWords[] = {
    {"IGNORE", &Suffixes::ignore}, {"TRANSLIT", &Suffixes::translit}, {"NFC", &Suffixes::nfc},
    {"NFD", &Suffixes::nfd},       {"NFKC", &Suffixes::nfkc},         {"NFKD", &Suffixes::nfkd},
};

char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// Applies the suffix s[0..n) to `out`; false when it is no suffix.
bool apply(const char *s, size_t n, Suffixes &out) {
    for (const SuffixWord &w : kSuffixWords) {
        // Without equal lengths, "NF" would match "NFC" and an empty piece the first row.
        if (std::strlen(w.word) != n) continue;
        size_t i = 0;
        while (i < n && upper(s[i]) == w.word[i]) i++;
        if (i == n) {
            out.*w.flag = true;
            return true;
        }
    }
    return false;
}

// At most one normalization form: a text cannot be in two.
bool consistent(const Suffixes &s) { return int(s.nfc) + int(s.nfd) + int(s.nfkc) + int(s.nfkd) <= 1; }

}  // namespace

SplitName::SplitName(const char *name) : name_(name) {
    const char *first = std::strstr(name, "//");
    if (first == nullptr) {
        // No copy is made: the caller's string must outlive this object, and has_suffixes() relies
        // on the pointers being equal.
        stem_ = name;
        return;
    }
    for (const char *p = first; p != nullptr;) {
        p += 2;  // past "//"
        const char *next = std::strstr(p, "//");
        // Flags set by earlier pieces stay set on this return.
        if (!apply(p, next ? size_t(next - p) : std::strlen(p), suffixes_)) return;
        p = next;
    }
    // "//NFC//NFC" passes, since a repeat sets the same flag; "//NFC//NFD" sums to 2 and fails.
    if (!consistent(suffixes_)) return;
    size_t len = size_t(first - name);
    char *copy = local_;
    // A 63-byte stem still fits with its terminator; 64 bytes go to the heap.
    if (len >= sizeof local_) {
        copy = heap_ = static_cast<char *>(std::malloc(len + 1));
        if (copy == nullptr) {
            errno = ENOMEM;
            return;
        }
    }
    std::memcpy(copy, name, len);
    copy[len] = '\0';
    stem_ = copy;
}

SplitName::~SplitName() { std::free(heap_); }

}  // namespace kestrel
