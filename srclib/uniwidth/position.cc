#include "uniwidth/position.h"

#include <cstring>

void width_cache::reset(const char *encoding) {
  encoding_ = encoding;
  std::memset(filled_, 0, sizeof filled_);
}

void width_cache::fill(ucs4_t page) {
  const ucs4_t first = page << kPageBits;
  for (ucs4_t uc = first; uc < first + (1u << kPageBits); uc++) {
    const int width = uc_width(uc, encoding_);
    entries_[uc] = uc == 0x0A || uc == 0x09 ? kWidthLook : width < 0 ? 0 : uint8_t(width);
  }
  filled_[page >> 6] |= uint64_t(1) << (page & 63);
}

void advance_positions(const unsigned int *ucs, size_t n, unsigned int &line,
                       unsigned int &column, width_cache &widths) {
  unsigned int l = line, c = column;
  for (size_t i = 0; i < n; i++) {
    const ucs4_t uc = ucs[i];
    if (uc >= width_cache::kLimit) {
      advance_position(uc, l, c, widths.encoding());
      continue;
    }
    const uint8_t e = widths.entry(uc);
    if (e != width_cache::kWidthLook) {
      c += e;
    } else if (uc == 0x0A) {
      l += 1;
      c = 0;
    } else {
      c += 8 - (c & 7);
    }
  }
  line = l;
  column = c;
}

void advance_positions_ascii(const char *s, size_t n, unsigned int &line, unsigned int &column) {
  unsigned int l = line, c = column;
  size_t i = 0;
  while (i < n) {
    // Eight printable characters at a time: no byte below 0x20, none 0x7F.
    while (i + 8 <= n) {
      uint64_t w;
      std::memcpy(&w, s + i, 8);
      const uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
      const uint64_t below_space = (w - 0x20 * ones) & ~w & highs;
      uint64_t del = w ^ (0x7F * ones);
      del = (del - ones) & ~del & highs;
      if (below_space | del) break;
      c += 8;
      i += 8;
    }
    if (i == n) break;
    const unsigned char b = static_cast<unsigned char>(s[i++]);
    if (b >= 0x20 && b != 0x7F) {
      c += 1;
    } else if (b == 0x0A) {
      l += 1;
      c = 0;
    } else if (b == 0x09) {
      c += 8 - (c & 7);
    }
    // other control characters (width -1, or 0 for U+0000) leave the column
  }
  line = l;
  column = c;
}
