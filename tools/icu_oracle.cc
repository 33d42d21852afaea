// icu_oracle: ICU's converters as a line-oriented oracle, for the table
// generators and the oracle tests.
//
//   icu_oracle list
//       one line per converter: its name, then its aliases, space-separated
//   icu_oracle resolve
//       each stdin line is a name; prints the converter that ICU opens for
//       it, its smallest and largest number of bytes per character and
//       whether it keeps state between characters ("ibm-943_P15A-2003 1 2
//       stateless"; "stateful" for shift states, marks and the like), or
//       "!" when ICU opens none
//   icu_oracle decode CONVERTER
//       each stdin line is a hex byte string (e.g. "8ea1a1a1"); prints the
//       code points ICU decodes it to ("3042 3044"), "-" for none, or "!"
//       when ICU rejects the string (invalid or incomplete)
//   icu_oracle units CONVERTER
//       each stdin line is a hex byte string; prints how ICU reads it, one
//       token per character or undecodable unit: the code point ("3042"),
//       "!N" for an invalid unit of N bytes (illegal or unassigned), "?N"
//       for N bytes left incomplete at the end
//   icu_oracle encode CONVERTER
//       each stdin line is hex code points ("3042 1f600"); prints the bytes
//       as hex ("a4a2"), "-" for none, or "!" when ICU cannot encode them
//       without a substitution
//   icu_oracle transliterate ID
//       each stdin line is hex code points; prints the code points of
//       what ICU's transform ID (e.g. "Latin-ASCII", "Greek-Latin",
//       "NFKD; [:M:] Remove; NFC") makes of them, "-" for none
//   icu_oracle version
//       ICU's version and its Unicode version ("72.1 15.0")
//
// Every line is converted on its own, from the initial state, and flushed,
// so stateful encodings give whole escape sequences.  Fallback mappings are
// off: only what ICU converts exactly counts.
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/utrans.h>
#include <unicode/uversion.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int hexval(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

UConverter *open_converter(const char *name) {
    UErrorCode status = U_ZERO_ERROR;
    UConverter *cnv = ucnv_open(name, &status);
    if (U_FAILURE(status)) {
        std::fprintf(stderr, "icu_oracle: cannot open %s: %s\n", name, u_errorName(status));
        std::exit(2);
    }
    status = U_ZERO_ERROR;
    ucnv_setToUCallBack(cnv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    ucnv_setFromUCallBack(cnv, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    ucnv_setFallback(cnv, false);
    return cnv;
}

int do_list() {
    int32_t n = ucnv_countAvailable();
    for (int32_t i = 0; i < n; i++) {
        const char *name = ucnv_getAvailableName(i);
        std::printf("%s", name);
        UErrorCode status = U_ZERO_ERROR;
        uint16_t na = ucnv_countAliases(name, &status);
        for (uint16_t j = 0; j < na; j++) {
            status = U_ZERO_ERROR;
            const char *alias = ucnv_getAlias(name, j, &status);
            if (U_SUCCESS(status) && std::strcmp(alias, name) != 0) std::printf(" %s", alias);
        }
        std::printf("\n");
    }
    return 0;
}

bool stateful(UConverterType type) {
    switch (type) {
        case UCNV_SBCS:
        case UCNV_DBCS:
        case UCNV_MBCS:
        case UCNV_LATIN_1:
        case UCNV_UTF8:
        case UCNV_UTF16_BigEndian:
        case UCNV_UTF16_LittleEndian:
        case UCNV_UTF32_BigEndian:
        case UCNV_UTF32_LittleEndian:
        case UCNV_US_ASCII:
        case UCNV_CESU8:
            return false;
        default:
            return true;
    }
}

int do_resolve() {
    char line[4096];
    while (std::fgets(line, sizeof line, stdin)) {
        line[std::strcspn(line, "\r\n")] = '\0';
        UErrorCode status = U_ZERO_ERROR;
        UConverter *cnv = ucnv_open(line, &status);
        if (U_FAILURE(status) || !cnv) {
            std::puts("!");
            continue;
        }
        status = U_ZERO_ERROR;
        const char *name = ucnv_getName(cnv, &status);
        std::printf("%s %d %d %s\n", U_SUCCESS(status) ? name : "?", int(ucnv_getMinCharSize(cnv)),
                    int(ucnv_getMaxCharSize(cnv)), stateful(ucnv_getType(cnv)) ? "stateful" : "stateless");
        ucnv_close(cnv);
    }
    return 0;
}

// The bytes of a line of hex, two digits a byte, up to the first that is
// not a digit.
void parse_bytes(const char *line, std::vector<char> &bytes) {
    bytes.clear();
    for (size_t i = 0; line[i] && line[i + 1] && hexval(line[i]) >= 0; i += 2)
        bytes.push_back(char(hexval(line[i]) << 4 | hexval(line[i + 1])));
}

// Appends the code points of the UTF-16 units from P to END to OUT in hex,
// each after a space unless OUT is empty; a lone surrogate stands as itself.
void append_code_points(const UChar *p, const UChar *end, std::string &out) {
    for (; p < end; p++) {
        uint32_t u = *p;
        if (u >= 0xD800 && u < 0xDC00 && p + 1 < end && p[1] >= 0xDC00 && p[1] < 0xE000) {
            u = 0x10000 + ((u - 0xD800) << 10) + (p[1] - 0xDC00);
            p++;
        }
        char buf[16];
        std::snprintf(buf, sizeof buf, out.empty() ? "%x" : " %x", u);
        out += buf;
    }
}

int do_decode(const char *conv) {
    UConverter *cnv = open_converter(conv);
    char line[65536];
    std::vector<char> bytes;
    std::vector<UChar> units(70000);
    while (std::fgets(line, sizeof line, stdin)) {
        parse_bytes(line, bytes);
        ucnv_resetToUnicode(cnv);
        const char *src = bytes.data();
        UChar *dst = units.data();
        UErrorCode status = U_ZERO_ERROR;
        ucnv_toUnicode(cnv, &dst, units.data() + units.size(), &src, bytes.data() + bytes.size(), nullptr, true,
                       &status);
        if (U_FAILURE(status)) {
            std::puts("!");
            continue;
        }
        std::string out;
        append_code_points(units.data(), dst, out);
        std::puts(out.empty() ? "-" : out.c_str());
    }
    return 0;
}

int do_units(const char *conv) {
    UConverter *cnv = open_converter(conv);
    char line[65536];
    std::vector<char> bytes;
    std::vector<UChar> units(70000);
    while (std::fgets(line, sizeof line, stdin)) {
        parse_bytes(line, bytes);
        ucnv_resetToUnicode(cnv);
        const char *src = bytes.data();
        const char *end = bytes.data() + bytes.size();
        std::string out;
        auto token = [&out](const char *text) {
            if (!out.empty()) out += ' ';
            out += text;
        };
        for (;;) {
            UChar *dst = units.data();
            UErrorCode status = U_ZERO_ERROR;
            ucnv_toUnicode(cnv, &dst, units.data() + units.size(), &src, end, nullptr, true, &status);
            append_code_points(units.data(), dst, out);
            if (!U_FAILURE(status)) break;
            char bad[64];
            int8_t len = sizeof bad;
            UErrorCode e2 = U_ZERO_ERROR;
            ucnv_getInvalidChars(cnv, bad, &len, &e2);
            char buf[16];
            std::snprintf(buf, sizeof buf, "%c%d", status == U_TRUNCATED_CHAR_FOUND ? '?' : '!', int(len));
            token(buf);
            if (status == U_TRUNCATED_CHAR_FOUND) break;
        }
        std::puts(out.empty() ? "-" : out.c_str());
    }
    return 0;
}

// The hex code points of a line, as UTF-16.
void parse_code_points(const char *line, std::vector<UChar> &units) {
    units.clear();
    const char *p = line;
    for (;;) {
        char *endp;
        unsigned long u = std::strtoul(p, &endp, 16);
        if (endp == p) break;
        if (u >= 0x10000) {
            units.push_back(UChar(0xD800 + ((u - 0x10000) >> 10)));
            units.push_back(UChar(0xDC00 + ((u - 0x10000) & 0x3FF)));
        } else {
            units.push_back(UChar(u));
        }
        p = endp;
    }
}

int do_encode(const char *conv) {
    UConverter *cnv = open_converter(conv);
    char line[65536];
    std::vector<UChar> units;
    std::vector<char> bytes(300000);
    while (std::fgets(line, sizeof line, stdin)) {
        parse_code_points(line, units);
        ucnv_resetFromUnicode(cnv);
        const UChar *src = units.data();
        char *dst = bytes.data();
        UErrorCode status = U_ZERO_ERROR;
        ucnv_fromUnicode(cnv, &dst, bytes.data() + bytes.size(), &src, units.data() + units.size(), nullptr, true,
                         &status);
        if (U_FAILURE(status)) {
            std::puts("!");
            continue;
        }
        std::string out;
        for (char *q = bytes.data(); q < dst; q++) {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%02x", unsigned(uint8_t(*q)));
            out += buf;
        }
        std::puts(out.empty() ? "-" : out.c_str());
    }
    return 0;
}

int do_transliterate(const char *id) {
    std::vector<UChar> name;
    for (const char *p = id; *p; p++) name.push_back(UChar(uint8_t(*p)));
    UErrorCode status = U_ZERO_ERROR;
    UParseError perr;
    UTransliterator *t = utrans_openU(name.data(), int32_t(name.size()), UTRANS_FORWARD, nullptr, 0, &perr, &status);
    if (U_FAILURE(status)) {
        std::fprintf(stderr, "icu_oracle: cannot open the transform %s: %s\n", id, u_errorName(status));
        return 2;
    }
    char line[65536];
    std::vector<UChar> units;
    while (std::fgets(line, sizeof line, stdin)) {
        parse_code_points(line, units);
        int32_t len = int32_t(units.size());
        int32_t limit = len;
        units.resize(units.size() * 8 + 64);
        status = U_ZERO_ERROR;
        utrans_transUChars(t, units.data(), &len, int32_t(units.size()), 0, &limit, &status);
        if (U_FAILURE(status)) {
            std::puts("!");
            continue;
        }
        std::string out;
        append_code_points(units.data(), units.data() + len, out);
        std::puts(out.empty() ? "-" : out.c_str());
    }
    utrans_close(t);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 2 && std::strcmp(argv[1], "list") == 0) return do_list();
    if (argc == 2 && std::strcmp(argv[1], "resolve") == 0) return do_resolve();
    if (argc == 3 && std::strcmp(argv[1], "decode") == 0) return do_decode(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "encode") == 0) return do_encode(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "units") == 0) return do_units(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "transliterate") == 0) return do_transliterate(argv[2]);
    if (argc == 2 && std::strcmp(argv[1], "version") == 0) {
        UVersionInfo icu, unicode;
        char a[U_MAX_VERSION_STRING_LENGTH], b[U_MAX_VERSION_STRING_LENGTH];
        u_getVersion(icu);
        u_getUnicodeVersion(unicode);
        u_versionToString(icu, a);
        u_versionToString(unicode, b);
        std::printf("%s %s\n", a, b);
        return 0;
    }
    std::fprintf(stderr, "usage: icu_oracle list | resolve | decode CONVERTER | units CONVERTER | encode CONVERTER | "
                         "transliterate ID | version\n");
    return 2;
}
