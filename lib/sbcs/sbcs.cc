// The single-byte encodings (see sbcs.h for the tables).
#include "sbcs.h"

#include <array>
#include <cstddef>
#include <iterator>
#include <utility>

#include "../families.h"
#include "../generated/sbcs_tables.h"

namespace kestrel::sbcs {
namespace {

// Codec::data points at the set's upper decode half; Codec::param holds the
// offset of its lower half in kDecode (bits 0..15) and of its row in
// kPageIndex (bits 16..31).
inline const uint16_t *upper(const Codec &c) { return static_cast<const uint16_t *>(c.data); }
inline const uint16_t *lower(const Codec &c) { return kDecode + (c.param & 0xFFFF); }

// The code point of byte b of a set that has both halves.
inline uint16_t decode_byte(const Codec &c, unsigned b) {
    return b < 0x80 ? lower(c)[b] : upper(c)[b - 0x80];
}

// The byte that the pages give for u (u < 0xFFFF), to be checked against
// decoding.
inline unsigned page_byte(const Codec &c, ucs4_t u) {
    unsigned page = kPageIndex[(c.param >> 16) + (u >> 8)];
    return kPages[page << 8 | (u & 0xFF)];
}

inline int put1(unsigned b, uint8_t *o, size_t room) {
    if (room < 1) return kEncTooSmall;
    o[0] = uint8_t(b);
    return 1;
}

struct AsciiDec {
    static constexpr bool kAsciiBulk = true;
    static int decode(const Codec &c, state_t &, const uint8_t *s, size_t, ucs4_t *out,
                      int &nout) {
        unsigned b = s[0];
        ucs4_t u = b < 0x80 ? b : upper(c)[b - 0x80];
        if (u == kNone) return -1;
        out[0] = u;
        nout = 1;
        return 1;
    }
};

struct AsciiEnc {
    static constexpr bool kAsciiBulk = true;
    static int encode(const Codec &c, state_t &, ucs4_t u, uint8_t *o, size_t room) {
        if (u < 0x80) return put1(u, o, room);
        if (u >= kNone) return kEncUnmapped;
        unsigned b = page_byte(c, u);
        if (b < 0x80 || upper(c)[b - 0x80] != u) return kEncUnmapped;
        return put1(b, o, room);
    }
};

struct FullDec {
    static int decode(const Codec &c, state_t &, const uint8_t *s, size_t, ucs4_t *out,
                      int &nout) {
        ucs4_t u = decode_byte(c, s[0]);
        if (u == kNone) return -1;
        out[0] = u;
        nout = 1;
        return 1;
    }
};

struct FullEnc {
    static int encode(const Codec &c, state_t &, ucs4_t u, uint8_t *o, size_t room) {
        if (u >= kNone) return kEncUnmapped;
        unsigned b = page_byte(c, u);
        if (decode_byte(c, b) != u) return kEncUnmapped;
        return put1(b, o, room);
    }
};

// GSM 03.38 in its unpacked form, one septet per byte.  A 0x1B escape that
// the extension table lacks is invalid by itself (the septet after it is then
// read as a character of its own), a 0x1B that ends the input incomplete.
constexpr unsigned kGsmEscape = 0x1B;

struct GsmDec {
    static int decode(const Codec &c, state_t &, const uint8_t *s, size_t n, ucs4_t *out,
                      int &nout) {
        unsigned b = s[0];
        if (b >= 0x80) return -1;
        ucs4_t u;
        int len = 1;
        if (b == kGsmEscape) {
            if (n < 2) return kDecTooFew;
            if (s[1] >= 0x80) return -1;
            u = upper(c)[s[1]];
            len = 2;
        } else {
            u = lower(c)[b];
        }
        if (u == kNone) return -1;
        out[0] = u;
        nout = 1;
        return len;
    }
};

struct GsmEnc {
    static int encode(const Codec &c, state_t &, ucs4_t u, uint8_t *o, size_t room) {
        if (u >= kNone) return kEncUnmapped;
        unsigned b = page_byte(c, u);
        if (decode_byte(c, b) != u) return kEncUnmapped;
        if (b < 0x80) return put1(b, o, room);
        if (room < 2) return kEncTooSmall;
        o[0] = uint8_t(kGsmEscape);
        o[1] = uint8_t(b - 0x80);
        return 2;
    }
};

constexpr Codec make_codec(const SetInfo &s) {
    DecodeChunkFn dec = s.kind == Kind::kAscii  ? decode_chunk<AsciiDec>
                        : s.kind == Kind::kFull ? decode_chunk<FullDec>
                                                : decode_chunk<GsmDec>;
    EncodeChunkFn enc = s.kind == Kind::kAscii  ? encode_chunk<AsciiEnc>
                        : s.kind == Kind::kFull ? encode_chunk<FullEnc>
                                                : encode_chunk<GsmEnc>;
    return Codec{s.names[0], dec,        enc, nullptr, nullptr, 0, kDecode + s.hi,
                 uintptr_t(s.lo) | uintptr_t(s.index) << 16, 0};
}

constexpr size_t kCount = std::size(kSets);

template <size_t... I>
constexpr std::array<Codec, kCount> make_codecs(std::index_sequence<I...>) {
    return {{make_codec(kSets[I])...}};
}

constexpr std::array<Codec, kCount> kCodecs = make_codecs(std::make_index_sequence<kCount>{});

template <size_t... I>
constexpr std::array<Encoding, kCount + 1> make_encodings(std::index_sequence<I...>) {
    return {{Encoding{&kCodecs[I], kSets[I].names}..., Encoding{nullptr, nullptr}}};
}

constexpr std::array<Encoding, kCount + 1> kEncodings =
    make_encodings(std::make_index_sequence<kCount>{});

}  // namespace
}  // namespace kestrel::sbcs

namespace kestrel {
const Family kFamilySbcs = {sbcs::kEncodings.data()};
}  // namespace kestrel
