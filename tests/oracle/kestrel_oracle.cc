// kestrel_oracle: the library's codecs behind the line protocol of
// tools/icu_oracle, so that a test can put the two (and Python's codecs)
// side by side on the same inputs.
//
//   kestrel_oracle decode NAME
//       each stdin line is a hex byte string; prints the code points NAME
//       decodes it to ("3042 3044"), "-" for none, or "!" when the library
//       rejects it (undecodable or incomplete)
//   kestrel_oracle encode NAME
//       each stdin line is hex code points; prints the bytes NAME encodes
//       them to in hex, "-" for none, or "!" when it cannot encode them
//
// Every line is converted on its own, from the initial state, and flushed.
// Exit status 2 when NAME is not supported.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kestrel.h"

namespace {

int hexval(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Converts IN from the initial state and flushes; false on any failure.
bool run(verov_t cd, const std::string &in, std::string &out) {
    verov(cd, nullptr, nullptr, nullptr, nullptr);
    out.resize(in.size() * 8 + 64);
    const char *ip = in.data();
    size_t il = in.size();
    char *op = out.data();
    size_t ol = out.size();
    if (il > 0 && verov(cd, &ip, &il, &op, &ol) == size_t(-1)) return false;
    if (il != 0 || verov(cd, nullptr, nullptr, &op, &ol) == size_t(-1)) return false;
    out.resize(out.size() - ol);
    return true;
}

verov_t open_or_exit(const char *to, const char *from, const char *name) {
    verov_t cd = verov_open(to, from);
    if (cd == reinterpret_cast<verov_t>(-1)) {
        std::fprintf(stderr, "kestrel_oracle: %s is not supported\n", name);
        std::exit(2);
    }
    return cd;
}

int do_decode(const char *name) {
    verov_t cd = open_or_exit("UCS-4-INTERNAL", name, name);
    static char line[1 << 16];
    std::string in, out, text;
    while (std::fgets(line, sizeof line, stdin)) {
        in.clear();
        for (size_t i = 0; hexval(line[i]) >= 0 && hexval(line[i + 1]) >= 0; i += 2)
            in.push_back(char(hexval(line[i]) << 4 | hexval(line[i + 1])));
        if (!run(cd, in, out)) {
            std::fputs("!\n", stdout);
            continue;
        }
        text.clear();
        for (size_t i = 0; i + 4 <= out.size(); i += 4) {
            unsigned int u;
            std::memcpy(&u, out.data() + i, 4);
            char buf[16];
            std::snprintf(buf, sizeof buf, text.empty() ? "%x" : " %x", u);
            text += buf;
        }
        std::fputs(text.empty() ? "-\n" : (text + "\n").c_str(), stdout);
    }
    verov_close(cd);
    return 0;
}

int do_encode(const char *name) {
    verov_t cd = open_or_exit(name, "UCS-4-INTERNAL", name);
    static char line[1 << 16];
    std::string in, out, text;
    while (std::fgets(line, sizeof line, stdin)) {
        in.clear();
        for (char *p = line;;) {
            char *end;
            unsigned long u = std::strtoul(p, &end, 16);
            if (end == p) break;
            unsigned int v = static_cast<unsigned int>(u);
            in.append(reinterpret_cast<const char *>(&v), 4);
            p = end;
        }
        if (!run(cd, in, out)) {
            std::fputs("!\n", stdout);
            continue;
        }
        text.clear();
        for (unsigned char c : out) {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%02x", c);
            text += buf;
        }
        std::fputs(text.empty() ? "-\n" : (text + "\n").c_str(), stdout);
    }
    verov_close(cd);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 3 && std::strcmp(argv[1], "decode") == 0) return do_decode(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "encode") == 0) return do_encode(argv[2]);
    std::fprintf(stderr, "usage: kestrel_oracle decode NAME | encode NAME\n");
    return 2;
}
