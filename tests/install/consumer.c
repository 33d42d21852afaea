/* A small C program built against an installed kestrel, through pkg-config
 * or find_package(kestrel).  It prints one line per check; the install test
 * compares them with what Python's codecs give for the same text. */
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <kestrel.h>

/* "Grüß € 😀\n" in UTF-8: two-byte, three-byte and four-byte characters. */
static const char kText[] = "Gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x98\x80\n";

static void print_hex(const char *label, const char *buf, size_t len) {
    printf("%s ", label);
    for (size_t i = 0; i < len; i++) printf("%02x", (unsigned char)buf[i]);
    printf("\n");
}

/* Converts kText from FROM to TO in one call plus the final flush into a
 * buffer that is large enough, and prints the bytes in hexadecimal. */
static int convert(const char *label, const char *to, const char *from, const struct verov_fallbacks *fallbacks) {
    char out[256];
    const char *in = kText;
    size_t inleft = sizeof kText - 1, outleft = sizeof out;
    char *outp = out;
    verov_t cd = verov_open(to, from);
    if (cd == (verov_t)(-1)) {
        printf("%s unsupported errno=%s\n", label, errno == EINVAL ? "EINVAL" : "other");
        return 1;
    }
    if (fallbacks && kestrelctl(cd, KESTREL_SET_FALLBACKS, (void *)fallbacks) != 0) {
        printf("%s kestrelctl failed\n", label);
        return 1;
    }
    size_t r = verov(cd, &in, &inleft, &outp, &outleft);
    if (r == (size_t)(-1) || inleft != 0 || verov(cd, NULL, NULL, &outp, &outleft) == (size_t)(-1)) {
        printf("%s failed: %s\n", label, strerror(errno));
        verov_close(cd);
        return 1;
    }
    if (verov_close(cd) != 0) return 1;
    print_hex(label, out, (size_t)(outp - out));
    printf("%s irreversible %zu\n", label, r);
    return 0;
}

/* Replaces every code point the target cannot encode by "<U+XXXX>". */
static void uc_fallback(unsigned int code, void (*write_replacement)(const char *, size_t, void *), void *callback_arg,
                        void *data) {
    char buf[16];
    int n = snprintf(buf, sizeof buf, "<U+%04X>", code);
    (void)data;
    write_replacement(buf, (size_t)n, callback_arg);
}

struct listing {
    unsigned int encodings;
    int has_utf8, has_utf16le;
};

static int count_one(unsigned int namescount, const char *const *names, void *data) {
    struct listing *l = data;
    l->encodings++;
    for (unsigned int i = 0; i < namescount; i++) {
        if (strcmp(names[i], "UTF-8") == 0) l->has_utf8 = 1;
        if (strcmp(names[i], "UTF-16LE") == 0) l->has_utf16le = 1;
    }
    return 0;
}

int main(void) {
    int status = 0;
    struct verov_fallbacks fallbacks;
    struct listing listing = {0, 0, 0};

    printf("version %d %d\n", _kestrel_version, _KESTREL_VERSION);
    status |= convert("utf16le", "UTF-16LE", "UTF-8", NULL);
    memset(&fallbacks, 0, sizeof fallbacks);
    fallbacks.uc_to_mb_fallback = uc_fallback;
    status |= convert("ascii", "ASCII", "UTF-8", &fallbacks);
    if (verov_open("NO-SUCH-ENCODING", "UTF-8") != (verov_t)(-1) || errno != EINVAL) {
        printf("unknown encoding accepted\n");
        status = 1;
    }
    kestrellist(count_one, &listing);
    printf("list %u %d %d\n", listing.encodings > 0, listing.has_utf8, listing.has_utf16le);
    printf("canonical %s\n", verov_canonicalize("utf16le"));
    return status;
}
