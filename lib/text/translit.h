// Transliteration: the closest text a target can encode for a character it
// cannot.
//
// The character and the combining marks that follow it in the input (a
// combining sequence) are replaced together by the first of these that the
// target can encode entirely:
//   1. their canonical composition ("e" U+0301 -> "é"; U+212B -> "Å");
//   2. the approximations of the symbols list that read better than the
//      decomposition ("™" -> "(TM)", where the decomposition gives "TM");
//   3. their canonical, then their compatibility decomposition, leaving out
//      the marks that the target lacks, composing those it has ("é" -> "e"
//      in ASCII, "ǖ" -> "ü" in Latin-1, "ﬁ" -> "fi", "²" -> "2", fullwidth
//      "Ａ" -> "A"); overlay marks (combining class 1: the solidus that
//      makes "≠" of "=") are never left out, since the text would then say
//      the opposite;
//   4. the approximations of the table (lib/generated/translit_tables.h):
//      CLDR's Latin-ASCII ("ß" -> "ss", "Æ" -> "AE", "“" -> '"'), Greek-Latin
//      and Cyrillic-Latin ("Ж" -> "Ž", and "Z" where that cannot be
//      encoded), the symbols list ("€" -> "EUR"), for the composed character
//      and then for the base character of the decomposition; the marks of the
//      sequence follow, those the target lacks left out.
// Otherwise there is none, and the character is unconvertible.  A text may be
// empty: a mark with no character before it that the target lacks is left
// out, and so are the invisible characters the symbols list names.
//
// Whether the target can encode a text is the caller's question: the engine
// asks its encoder from the current state.  Nothing here allocates; the
// candidates are built on the stack.
#ifndef KESTREL_TEXT_TRANSLIT_H
#define KESTREL_TEXT_TRANSLIT_H

#include <cstddef>
#include <cstdint>

#include "normalize.h"

namespace kestrel::text {

// True when the target can encode s[0..n), all of it.
using CanEncodeFn = bool (*)(const ucs4_t *s, size_t n, void *data);

// The marks after a character that are taken into its combining sequence.
constexpr size_t kMaxMarks = Normalizer::kMaxRun;
// The longest text transliterate() writes.
constexpr size_t kMaxReplacement = 2 * (kMaxDecomposition + kMaxMarks);

struct Transliteration {
    size_t consumed;  // characters of seq replaced; 0: no candidate
    size_t length;    // code points written to out
};

// seq[0] is the character the target cannot encode (or a base it can, when
// the caller has stepped back to it from a mark it cannot), seq[1..n) what
// follows it in the input, as far as the caller has it.  Writes the first
// candidate that can() accepts to out (room for kMaxReplacement) and says how
// many characters of seq it replaces: seq[0] and the marks after it.
Transliteration transliterate(const ucs4_t *seq, size_t n, CanEncodeFn can, void *data, ucs4_t *out);

// Whether c is taken into the combining sequence of the character before
// it: a mark, or a character of nonzero combining class.
inline bool is_combining(ucs4_t c) { return (properties(c) & (tables::kMark | 0xFF)) != 0; }

// The approximations the table holds for c, in order: calls each(text, n,
// before, data) for each (before: tried ahead of the decomposition).
// Returns how many there are.
size_t approximations(ucs4_t c, void (*each)(const ucs4_t *text, size_t n, bool before, void *data), void *data);

}  // namespace kestrel::text

#endif  // KESTREL_TEXT_TRANSLIT_H
