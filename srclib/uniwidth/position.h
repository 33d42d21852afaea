// Line and display column over decoded characters: a line feed starts a new
// line, other characters move the column by their display width (uc_width),
// a tab to the next multiple of 8; other control characters leave it.
//
// advance_position moves over one character.  The run functions do the same
// over many at a time, with the caller's counters in registers: over code
// points through a cache of the widths under one encoding, over ASCII
// bytes eight printable ones at a time, and over UTF-8 bytes by their line
// feeds, then the characters after the last one (or, deferred, keeping
// those characters until the column is needed).
#ifndef VEROV_UNIWIDTH_POSITION_H
#define VEROV_UNIWIDTH_POSITION_H

#include <cstddef>
#include <cstdint>

#include "uniwidth/width.h"

inline void advance_position(ucs4_t uc, unsigned int &line, unsigned int &column, const char *encoding) {
    if (uc == 0x0A) {
        line += 1;
        column = 0;
        return;
    }
    const int width = uc_width(uc, encoding);
    if (width >= 0)
        column += unsigned(width);
    else if (uc == 0x09)
        column += 8 - (column & 7);
}

// What uc_width gives under one encoding for the code points below
// U+40000 (the planes with double-width characters), filled in a page of
// 256 at a time when a character of the page is first met.  entry() gives
// the width (a control character's -1 as 0: it leaves the column), or
// kWidthLook for the line feed and the tab.  raw() gives an entry as it is
// kept, its value + 1: kUnknown until its page is filled, and so that
// bit 2 of raw() - 1 is set exactly for the entries that are no width.
class width_cache {
  public:
    static constexpr ucs4_t kLimit = 0x40000;
    static constexpr uint8_t kWidthLook = 4;
    static constexpr uint8_t kUnknown = 0;

    // Forgets every entry; ENCODING (not null) is kept, not copied.
    void reset(const char *encoding);

    uint8_t entry(ucs4_t uc) {
        uint8_t e = entries_[uc];
        if (e == kUnknown) e = fill(uc);
        return e - 1;
    }
    uint8_t raw(ucs4_t uc) const { return entries_[uc]; }

    const char *encoding() const { return encoding_; }

  private:
    static constexpr int kPageBits = 8;
    uint8_t fill(ucs4_t uc);

    const char *encoding_ = "";
    bool filled_ = false;
    uint8_t entries_[kLimit] = {};
};

// Moves LINE and COLUMN over N code points, as advance_position does one
// at a time under the cache's encoding.
void advance_positions(const unsigned int *ucs, size_t n, unsigned int &line, unsigned int &column,
                       width_cache &widths);

// The same over N ASCII bytes (every byte below 0x80).
void advance_positions_ascii(const char *s, size_t n, unsigned int &line, unsigned int &column);

// The same over the N bytes at S, whole characters in valid UTF-8.
void advance_positions_utf8(const char *s, size_t n, unsigned int &line, unsigned int &column, width_cache &widths);

// The characters after the last line feed of runs of UTF-8, kept as their
// bytes until the column is looked at: mostly a line feed comes first,
// which makes their widths no matter.
struct utf8_tail {
    static constexpr size_t kKeep = 512;
    char bytes[kKeep];
    size_t length = 0;
};

// advance_positions_utf8 with the widths of the characters after the last
// line feed left for settle_positions: LINE moves over the line feeds of
// the N bytes at S, and COLUMN is the column where TAIL begins.
void defer_positions_utf8(const char *s, size_t n, unsigned int &line, unsigned int &column, width_cache &widths,
                          utf8_tail &tail);

// Moves COLUMN over the characters of TAIL and empties it.
void settle_positions(utf8_tail &tail, unsigned int &line, unsigned int &column, width_cache &widths);

#endif
