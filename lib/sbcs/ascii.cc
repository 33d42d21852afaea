// US-ASCII: bytes 0x00 to 0x7F, one character each.
#include "../families.h"

namespace kestrel {
namespace {

// Maps bytes to code points of the same value and back, one for one, below 0x80. Neither direction
// touches the conversion state, and decoding needs at least one readable byte, as it does not look
// at the length. The codec made from both is tied to its names in the encoding table, which the
// family hands to name lookup.
struct Dec {
    static constexpr bool kAsciiBulk = true;
    static int decode(const Codec &, state_t &, const uint8_t *s, size_t, ucs4_t *out, int &nout) {
        if (s[0] >= 0x80) return -1;
        out[0] = s[0];
        nout = 1;
        return 1;
    }
};

struct Enc {
    static constexpr bool kAsciiBulk = true;
    static int encode(const Codec &, state_t &, ucs4_t u, uint8_t *o, size_t room) {
        // Tested before the room, so 0xE9 with no room left is reported as unmapped, not as too
        // small.
        if (u >= 0x80) return kEncUnmapped;
        if (room < 1) return kEncTooSmall;
        o[0] = uint8_t(u);
        return 1;
    }
};

const Codec kAscii = codec_of<Dec, Enc>("ASCII");

// The first name is the canonical one: "us-ascii" and "646" both come back as "ASCII".
const char *const kAsciiNames[] = {"ASCII",
                                   "US-ASCII",
                                   "ANSI_X3.4-1968",
                                   "ANSI_X3.4-1986",
                                   "ISO-IR-6",
                                   "ISO646-US",
                                   "ISO_646.IRV:1991",
                                   "ISO_646.IRV_1991",
                                   "ISO_646.IRV:1983",
                                   "US",
                                   "IBM367",
                                   "CP367",
                                   "CSASCII",
                                   "646",
                                   "ASCII7",
                                   "CP20127",
                                   "WINDOWS-20127",
                                   nullptr};

const Encoding kEncodings[] = {{&kAscii, kAsciiNames}, {nullptr, nullptr}};

}  // namespace

const Family kFamilyAscii = {kEncodings};

}  // namespace kestrel
