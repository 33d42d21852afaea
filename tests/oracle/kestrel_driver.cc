// The library driven through a pipe, for the oracle tests where Python
// cannot load it (a library built for another processor, whose programs
// run under an emulator): tests/oracle/kestrel.py starts this program when
// KESTREL_DRIVER names it and sends it requests on standard input; the
// answers come on standard output.
//
// Every number is 8 bytes, lowest first, whatever the machine's byte order;
// a string is its length and its bytes.  Requests, one byte and then their
// fields:
//   'i'                           the machine: 1 for little-endian, 2 for
//                                 big-endian, then the size of wchar_t
//   'l'                           the list: count, then per encoding a
//                                 count of names and the names
//   'n' name                      the canonical name
//   'o' tocode fromcode           a descriptor's number, 0 if it cannot open
//   'c' cd                        closed: 0
//   't' cd request value          kestrelctl with a pointer to the int value:
//                                 its result
//   'f' cd flags                  fallbacks installed (flags 1: undecodable
//                                 input, 2: unencodable characters, 0 none):
//                                 0
//   'h' cd on                     the character hook installed (on 1) or
//                                 removed (0): 0
//   'v' cd flags input room       verov into a buffer of ROOM bytes: flags 1
//                                 resets the descriptor first, 2 converts
//                                 INPUT, 4 then writes the pending output
//                                 (when the conversion did not fail, or
//                                 without it).  The answer: 'R', the result
//                                 (all ones for a failure), the error (0, 1
//                                 EILSEQ, 2 EINVAL, 3 E2BIG, 1000 + errno
//                                 for another), the bytes of input taken
//                                 and the output.
// While a 'v' runs, a fallback asks before the answer comes: 'U', the offset
// of the undecodable bytes in INPUT (all ones when they do not lie there)
// and the bytes, answered by a count of code points and the code points;
// 'E' and a code point, answered by a string of target bytes.  The hook
// sends 'H' and the code point, with no answer.
// The program ends at the end of its input.  Its character-type locale is
// the environment's, as that of a Python process.
#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kestrel.h"

namespace {

[[noreturn]] void lost() {
    std::fputs("kestrel_driver: the request stream broke off\n", stderr);
    std::exit(2);
}

uint64_t get_number() {
    unsigned char b[8];
    if (std::fread(b, 1, 8, stdin) != 8) lost();
    uint64_t v = 0;
    for (int i = 7; i >= 0; i--) v = v << 8 | b[i];
    return v;
}

std::string get_string() {
    const uint64_t n = get_number();
    std::string s(n, '\0');
    if (n != 0 && std::fread(&s[0], 1, n, stdin) != n) lost();
    return s;
}

void put_number(uint64_t v) {
    unsigned char b[8];
    for (int i = 0; i < 8; i++) b[i] = static_cast<unsigned char>(v >> (8 * i));
    std::fwrite(b, 1, 8, stdout);
}

void put_string(const char *s, size_t n) {
    put_number(n);
    std::fwrite(s, 1, n, stdout);
}

void put_byte(char c) { std::fputc(c, stdout); }

std::vector<verov_t> descriptors;

verov_t descriptor(uint64_t id) {
    if (id == 0 || id > descriptors.size() || descriptors[id - 1] == verov_t(-1)) {
        std::fputs("kestrel_driver: no such descriptor\n", stderr);
        std::exit(2);
    }
    return descriptors[id - 1];
}

int list_one(unsigned int count, const char *const *names, void *data) {
    static_cast<std::vector<std::vector<std::string>> *>(data)->emplace_back(names, names + count);
    return 0;
}

// The input of the conversion running now, which undecodable bytes are
// placed in.
const char *input_start = nullptr;
size_t input_length = 0;

void ask_undecodable(const char *in, size_t n, void (*write)(const unsigned int *, size_t, void *), void *arg, void *) {
    const bool inside = input_start && in >= input_start && in + n <= input_start + input_length;
    put_byte('U');
    put_number(inside ? uint64_t(in - input_start) : ~uint64_t(0));
    put_string(in, n);
    std::fflush(stdout);
    std::vector<unsigned int> ucs(get_number());
    for (unsigned int &u : ucs) u = static_cast<unsigned int>(get_number());
    write(ucs.data(), ucs.size(), arg);
}

void ask_unencodable(unsigned int code, void (*write)(const char *, size_t, void *), void *arg, void *) {
    put_byte('E');
    put_number(code);
    std::fflush(stdout);
    const std::string bytes = get_string();
    write(bytes.data(), bytes.size(), arg);
}

void tell_hooked(unsigned int uc, void *) {
    put_byte('H');
    put_number(uc);
}

uint64_t error_code(int e) {
    switch (e) {
        case EILSEQ:
            return 1;
        case EINVAL:
            return 2;
        case E2BIG:
            return 3;
        default:
            return 1000 + uint64_t(e);
    }
}

void convert(verov_t cd, uint64_t flags, const std::string &input, size_t room) {
    std::vector<char> out(room + 1);
    char *op = out.data();
    size_t ol = room;
    const char *ip = input.data();
    size_t il = input.size();
    size_t r = 0;
    int e = 0;
    if (flags & 1) verov(cd, nullptr, nullptr, nullptr, nullptr);
    if (flags & 2) {
        input_start = input.data();
        input_length = input.size();
        errno = 0;
        r = verov(cd, &ip, &il, &op, &ol);
        e = errno;
        input_start = nullptr;
    }
    if ((flags & 4) && r != size_t(-1)) {
        errno = 0;
        r = verov(cd, nullptr, nullptr, &op, &ol);
        e = errno;
    }
    put_byte('R');
    put_number(r);
    put_number(r == size_t(-1) ? error_code(e) : 0);
    put_number(input.size() - il);
    put_string(out.data(), room - ol);
}

}  // namespace

int main() {
    // (the environment's, as Python sets it for the library it loads)
    std::setlocale(LC_CTYPE, "");
    int op;
    while ((op = std::getchar()) != EOF) {
        switch (op) {
            case 'i':
                put_number(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? 1 : 2);
                put_number(sizeof(wchar_t));
                break;
            case 'l': {
                std::vector<std::vector<std::string>> all;
                kestrellist(list_one, &all);
                put_number(all.size());
                for (const auto &names : all) {
                    put_number(names.size());
                    for (const std::string &n : names) put_string(n.data(), n.size());
                }
                break;
            }
            case 'n': {
                const std::string name = get_string();
                const char *canonical = verov_canonicalize(name.c_str());
                put_string(canonical, std::string(canonical).size());
                break;
            }
            case 'o': {
                const std::string to = get_string(), from = get_string();
                const verov_t cd = verov_open(to.c_str(), from.c_str());
                if (cd == verov_t(-1)) {
                    put_number(0);
                } else {
                    descriptors.push_back(cd);
                    put_number(descriptors.size());
                }
                break;
            }
            case 'c': {
                const uint64_t id = get_number();
                verov_close(descriptor(id));
                descriptors[id - 1] = verov_t(-1);
                put_number(0);
                break;
            }
            case 't': {
                const verov_t cd = descriptor(get_number());
                const int request = int(get_number());
                int value = int(get_number());
                put_number(uint64_t(int64_t(kestrelctl(cd, request, &value))));
                break;
            }
            case 'f': {
                const verov_t cd = descriptor(get_number());
                const uint64_t flags = get_number();
                verov_fallbacks fb = {flags & 1 ? ask_undecodable : nullptr, flags & 2 ? ask_unencodable : nullptr,
                                      nullptr, nullptr, nullptr};
                kestrelctl(cd, KESTREL_SET_FALLBACKS, &fb);
                put_number(0);
                break;
            }
            case 'h': {
                const verov_t cd = descriptor(get_number());
                verov_hooks hooks = {get_number() ? tell_hooked : nullptr, nullptr, nullptr};
                kestrelctl(cd, KESTREL_SET_HOOKS, &hooks);
                put_number(0);
                break;
            }
            case 'v': {
                const verov_t cd = descriptor(get_number());
                const uint64_t flags = get_number();
                const std::string input = get_string();
                convert(cd, flags, input, size_t(get_number()));
                break;
            }
            default:
                std::fprintf(stderr, "kestrel_driver: unknown request %d\n", op);
                return 2;
        }
        std::fflush(stdout);
    }
    return 0;
}
