// Fuzz target of encoding detection (lib/detect/): on any bytes, taken as
// the whole input or as a stretch that more may follow, at the start of the
// input or after it, the decision is one the rest of the library can act
// on: a name that opens and decodes what follows the mark, a mark that is
// there, a request for more bytes only where more may come, and
// kestrel_detect agreeing with the decision on the whole input.
//
// Input: the bytes to decide on.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "detect/auto.h"
#include "detect/decide.h"
#include "detect/detector.h"
#include "kestrel.h"

using namespace kestrel::detect;

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

void check_decision(const Decision &r, const uint8_t *data, size_t size, bool final) {
    check(r.mark <= size && r.mark <= 4);
    switch (r.basis) {
        case Basis::kUndecided:
            check(r.name == nullptr && r.mark == 0);
            return;
        case Basis::kMore:
            check(r.name == nullptr && !final && size < 4);
            return;
        default:
            break;
    }
    check(r.name != nullptr);
    check(r.basis == Basis::kMark || r.mark == 0);
    bool listed = false;
    for (const char *const *c = kAutoChoices; *c; c++) listed = listed || std::strcmp(*c, r.name) == 0;
    check(listed);
    verov_t cd = verov_open("UTF-8", r.name);
    check(cd != (verov_t)(-1));
    // The named set reads the stretch after the mark; UTF-8 and the ISO-2022
    // forms were chosen for reading all of it.
    const char *in = reinterpret_cast<const char *>(data) + r.mark;
    size_t inleft = size - r.mark;
    char out[4096];
    for (;;) {
        char *o = out;
        size_t room = sizeof out;
        size_t n = verov(cd, &in, &inleft, &o, &room);
        if (n != (size_t)(-1) || errno != E2BIG) {
            if (n == (size_t)(-1) && errno == EILSEQ) check(r.basis != Basis::kUtf8 && r.basis != Basis::kEscapes);
            break;
        }
    }
    verov_close(cd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Detector *d = nullptr;
    Decision whole{};
    for (int at_start = 0; at_start < 2; at_start++)
        for (int final = 0; final < 2; final++) {
            Decision r = decide({data, size, at_start != 0, final != 0}, &d);
            check_decision(r, data, size, final != 0);
            if (at_start && final) whole = r;
        }
    detector_free(d);
    size_t mark = 99;
    const char *name = kestrel_detect(reinterpret_cast<const char *>(data), size, &mark);
    check(name != nullptr && mark == whole.mark);
    check(std::strcmp(name, whole.name != nullptr ? whole.name : "ASCII") == 0);
    return 0;
}
