// Fuzz target of the whole program: verov's argument scan, set-up and
// stream loop, run through its own main.
//
// How it runs.  verov ends every run with exit() (error with a status,
// xalloc_die, usage, the final step), and much of its state is file-static.
// Forking a child per input would keep all that as it is, but the child's
// coverage never reaches the fuzzer, which would then fuzz blind.  So main
// runs in the fuzzer's process: src/verov.cc is compiled into this file with
// main renamed, and the support modules are built with VEROV_EXIT_HOOK, which
// routes every exit through program_exit (srclib/program-exit.h); here it
// longjmps back to the harness with the status.  What a run leaves behind is
// undone before the next: the file-static settings are reset, and the blocks
// from xmalloc and the descriptors from verov_open that the program keeps
// until exit (by design) are tracked and freed.  The frames that the longjmp
// skips hold nothing that needs destroying: the program's own functions have
// plain locals, and the fuzzer's templates are bounded, so no allocation
// fails inside a library call.
//
// What a run sees: argv from the input; standard input a memory file with
// the input's text, delivered by safe_read in pieces of a chosen size;
// standard output another memory file (or /dev/full), as file descriptor 1;
// standard error a memory stream, so that sanitizer reports, which go
// straight to descriptor 2, stay visible.  "/dev/stdin" among the file names
// opens the text again from its start.
//
// Input: byte 0 the setting (bit 0 locale C or C.UTF-8, bit 1 output to
// /dev/full, bit 2 free-form command line, bits 3-5 the largest piece that
// a read delivers, and with the rest the sequence of pieces), then
// the command line, then the text.  A structured command line (a dozen or
// so bytes, see structured_command_line) spells -f, -t, -c, -s, the three
// templates and the inputs in the ways the scan accepts, in a chosen order;
// the harness then knows what was asked for and checks standard output and
// the status against one-shot conversions by the library, whose fallbacks
// (the harness's own) make the substitutions as the program is to make them;
// a run that gives up at a substitution that cannot be converted is checked
// for its message and the text before it.  A free-form command line is a
// count and that many tokens from a dictionary of options, names and
// templates.
//
// Checks on every run: no crash or sanitizer report; the run ends through
// program_exit with status 0 or 1; status 0 comes with nothing on standard
// error; every line on standard error is one of the program's diagnostics
// ("verov: ...", the newline that precedes a conversion message, the short
// usage).
#include <fcntl.h>
#include <langinfo.h>
#include <setjmp.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "error.h"
#include "kestrel.h"
#include "progname.h"
#include "program-exit.h"
#include "safe-read.h"
#include "subst-format.h"
#include "uniwidth/cjk.h"
#include "uniwidth/width.h"
#include "xmalloc.h"

namespace fuzz {

// What the program keeps until exit, tracked so that each run gives it back.
std::set<void *> blocks;
std::set<verov_t> descriptors;
bool stdout_closed;  // the program closed its standard output

void *tracked_xmalloc(size_t n) {
    void *p = xmalloc(n);
    blocks.insert(p);
    return p;
}

// (The substitution caches are zeroed blocks the program keeps too.)
void *tracked_calloc(size_t n, size_t size) {
    void *p = calloc(n, size);
    if (p) blocks.insert(p);
    return p;
}

void tracked_free(void *p) {
    blocks.erase(p);
    free(p);
}

verov_t tracked_open(const char *tocode, const char *fromcode) {
    verov_t cd = verov_open(tocode, fromcode);
    if (cd != verov_t(-1)) descriptors.insert(cd);
    return cd;
}

int tracked_close(verov_t cd) {
    descriptors.erase(cd);
    return verov_close(cd);
}

int tracked_fclose(FILE *f) {
    if (f == stdout) stdout_closed = true;
    return fclose(f);
}

// The pieces in which standard input and the files arrive: 0 whole blocks,
// else the largest piece, with sizes drawn from a seeded sequence.
size_t read_piece_max;
uint32_t read_rng;

size_t piecewise_read(int fd, void *buf, size_t count) {
    if (read_piece_max != 0) {
        read_rng = read_rng * 1103515245u + 12345u;
        count = std::min(count, 1 + (read_rng >> 8) % read_piece_max);
    }
    return safe_read(fd, buf, count);
}

}  // namespace fuzz

#define xmalloc fuzz::tracked_xmalloc
#define calloc fuzz::tracked_calloc
#define free fuzz::tracked_free
#define verov_open fuzz::tracked_open
#define verov_close fuzz::tracked_close
#define fclose fuzz::tracked_fclose
#define safe_read fuzz::piecewise_read
#define main verov_main
#include "../src/verov.cc"
#undef main
#undef safe_read
#undef calloc
#undef fclose
#undef verov_close
#undef verov_open
#undef free
#undef xmalloc

namespace {

jmp_buf program_end;
int program_status;

#define CHECK(cond, ...)                                                           \
    do {                                                                           \
        if (!(cond)) {                                                             \
            fprintf(real_stderr, "check failed: %s (line %d)\n", #cond, __LINE__); \
            fprintf(real_stderr, __VA_ARGS__);                                     \
            fputc('\n', real_stderr);                                              \
            abort();                                                               \
        }                                                                          \
    } while (0)

FILE *const real_stdout = stdout, *const real_stderr = stderr;

// Puts the program's file-static state back to what a new process has.
// Every file-static variable of src/verov.cc belongs here: one left out
// shows as runs that depend on the run before.
void reset_program_state() {
    discard_unconvertible = 0;
    silent = 0;
    ilseq_byte_subst = ilseq_wchar_subst = ilseq_unicode_subst = nullptr;
    ilseq_byte_subst_size = ilseq_wchar_subst_size = ilseq_unicode_subst_size = 0;
    subst_mb_to_mb = subst_mb_to_uc = subst_mb_to_wc = subst_wc_to_mb = subst_uc_to_mb = subst_path{};
    subst_failed = nullptr;
    subst_output_room = 0;
    subst_refusal = nullptr;
    subst_refusal_units = 0;
    output_begun = false;
    line = column = 0;
    cjkcode = nullptr;
    widths.reset("");
    column_tail = utf8_tail{};
    program_name = nullptr;
}

// Frees what the program kept until its exit.
void release_program_resources() {
    for (void *p : fuzz::blocks) free(p);
    fuzz::blocks.clear();
    for (verov_t cd : fuzz::descriptors) verov_close(cd);
    fuzz::descriptors.clear();
}

// ---------------------------------------------------------------------------
// Dictionaries.

const std::vector<std::string> &encoding_names() {
    static const std::vector<std::string> names = [] {
        // The process's own forms, spellings, and names that open nothing
        // first, so that saved inputs keep their meaning as the list grows.
        std::vector<std::string> v = {"char",          "wchar_t",       "UCS-4-INTERNAL", "utf8", "latin1",
                                      "UTF-8//IGNORE", "ASCII//IGNORE", "NOSUCH",         ""};
        kestrellist(
            [](unsigned n, const char *const *names, void *data) {
                if (n != 0) static_cast<std::vector<std::string> *>(data)->push_back(names[0]);
                return 0;
            },
            &v);
        return v;
    }();
    return names;
}

const char *const kTemplates[] = {
    "",
    "?",
    "<0x%02X>",
    "%x",
    "[U+%04X]",
    "%u",
    "%%%o",
    "%#o",
    "%-6u|",
    "%.3x",
    "%'u",
    "% u",
    "+%+x",
    "\\x%02x",
    "%0300X",
    "%5000x",
    "\xc3\xa9%x",
    "\xe2\x82\xac",
    "%#.0o",
    "%08.3u",
    // rejected by the checker
    "%*d",
    "%lx",
    "%s",
    "%x%x",
    "%",
    "%d",
    "%99999999999x",
    "%\x01",
    "%.*u",
};
constexpr size_t kTemplateCount = sizeof kTemplates / sizeof kTemplates[0];

// Names of inputs other than the text itself.
const char *const kMissingFile = "/nonexistent/verov-fuzz-input";
const char *const kDirectory = "/";
const char *const kText = "/dev/stdin";

struct Reader {
    const uint8_t *p, *end;
    uint8_t byte() { return p < end ? *p++ : 0; }
    unsigned index(size_t n) {  // two bytes, for lists longer than 256
        unsigned v = byte();
        v |= unsigned(byte()) << 8;
        return unsigned(v % n);
    }
};

// ---------------------------------------------------------------------------
// A structured command line.

enum InputKind { INPUT_TEXT, INPUT_MISSING, INPUT_DIRECTORY, INPUT_TEXT_AFTER_DASHES };

struct Request {
    const char *from = nullptr, *to = nullptr;  // null: not given
    bool discard = false, silent = false;
    const char *templates[3] = {nullptr, nullptr, nullptr};  // byte, wchar, unicode
    std::vector<InputKind> inputs;                           // empty: standard input
};

// The spellings of an option with a value, chosen by HOW: "-f X" (where
// there is a short form), "--from-code=X", "--from-code X", and an
// abbreviation of MINLEN or more characters with a separate value.
void spell_value(std::vector<std::vector<std::string>> &groups, uint8_t how, const char *shortname,
                 const char *longname, size_t minlen, const std::string &value) {
    std::string name = longname;
    switch (how % 4) {
        case 0:
            if (shortname != nullptr) {
                groups.push_back({shortname, value});
                return;
            }
            [[fallthrough]];
        case 1:
            groups.push_back({name + "=" + value});
            return;
        case 2:
            groups.push_back({name, value});
            return;
        default:
            groups.push_back({name.substr(0, minlen + size_t(how / 4) % (name.size() - minlen)), value});
            return;
    }
}

Request structured_command_line(Reader &r, std::vector<std::string> &argv) {
    Request q;
    const std::vector<std::string> &names = encoding_names();
    std::vector<std::vector<std::string>> groups;
    struct {
        const char *shortname, *longname;
        const char **value;
    } codes[] = {{"-f", "--from-code", &q.from}, {"-t", "--to-code", &q.to}};
    for (auto &code : codes) {
        uint8_t how = r.byte();
        const std::string &name = names[r.index(names.size())];
        if (how & 1) {
            *code.value = name.c_str();
            spell_value(groups, how >> 1, code.shortname, code.longname, 3, name);
        }
    }
    uint8_t b = r.byte();
    q.discard = b & 1;
    q.silent = b & 2;
    if (q.discard && q.silent && (b & 4))
        groups.push_back({(b & 8) ? "-cs" : "-sc"});
    else {
        if (q.discard) groups.push_back({(b & 4) ? "-cc" : "-c"});
        if (q.silent) groups.push_back({(b & 8) ? "--silent" : (b & 16) ? "--sil" : "-s"});
    }
    static const char *const kSubstOptions[3] = {"--byte-subst", "--widechar-subst", "--unicode-subst"};
    static const size_t kSubstMin[3] = {4, 3, 3};
    for (int k = 0; k < 3; k++) {
        b = r.byte();
        if (b % 2 == 0) continue;
        q.templates[k] = kTemplates[r.byte() % kTemplateCount];
        spell_value(groups, b >> 1, nullptr, kSubstOptions[k], kSubstMin[k], q.templates[k]);
    }
    // Any order of the options.
    b = r.byte();
    uint32_t rng = b * 2654435761u + 7;
    for (size_t i = groups.size(); i > 1; i--) {
        rng = rng * 1103515245u + 12345u;
        std::swap(groups[i - 1], groups[(rng >> 8) % i]);
    }
    for (auto &g : groups)
        for (auto &a : g) argv.push_back(a);
    // The inputs.
    b = r.byte();
    unsigned count = b % 4;
    for (unsigned i = 0; i < count; i++) {
        InputKind kind = InputKind((b >> (2 + 2 * i)) & 3);
        if (i == 0 && kind == INPUT_TEXT_AFTER_DASHES) argv.push_back("--");
        q.inputs.push_back(kind);
        argv.push_back(kind == INPUT_MISSING ? kMissingFile : kind == INPUT_DIRECTORY ? kDirectory : kText);
    }
    return q;
}

// ---------------------------------------------------------------------------
// A free-form command line.

void free_form_command_line(Reader &r, std::vector<std::string> &argv) {
    static const char *const kTokens[] = {
        "-f",
        "-t",
        "--from-code=",
        "--to-code=",
        "--from-code",
        "--to-code",
        "--fr",
        "--to",
        "-l",
        "--list",
        "--li",
        "-c",
        "-s",
        "-cs",
        "-sc",
        "-cc",
        "-cl",
        "-fUTF-8",
        "-",
        "--",
        "-x",
        "--help",
        "--h",
        "--version",
        "--v",
        "--silent",
        "--si",
        "--byte-subst=",
        "--byte-subst",
        "--by",
        "--widechar-subst=",
        "--wi",
        "--unicode-subst=",
        "--un",
        "@ENC",
        "@TPL",
        kText,
        kMissingFile,
        kDirectory,
        "--fr=UTF-8",
        "--b",
        "--",
        "-",
    };
    const std::vector<std::string> &names = encoding_names();
    unsigned count = r.byte() % 10;
    for (unsigned i = 0; i < count; i++) {
        std::string t = kTokens[r.byte() % (sizeof kTokens / sizeof kTokens[0])];
        bool subst = t.find("subst") != std::string::npos;
        if (t == "@ENC" || (t.back() == '=' && !subst))
            t = (t == "@ENC" ? "" : t) + names[r.index(names.size())];
        else if (t == "@TPL" || (t.back() == '=' && subst))
            t = (t == "@TPL" ? "" : t) + kTemplates[r.byte() % kTemplateCount];
        argv.push_back(t);
    }
}

// ---------------------------------------------------------------------------
// The library's one-shot conversion, the oracle.

struct Conversion {
    std::string out;          // what was written before the failure, if any
    std::string flushed;      // what the flush call wrote after it
    int err = 0;              // 0, or the errno of the conversion call
    int flush_err = 0;        // the same for the flush call
    bool dropped = false;     // discarding was switched on by an unconvertible character
    size_t irreversible = 0;  // characters dropped ("//IGNORE" drops from the start)
    size_t consumed = 0;      // input taken by the conversion call
};

// The substitutions as the program is to make them, for the library to
// call as its fallbacks: each template formatted with the byte or code and
// converted from the locale's encoding ("char") into the form wanted.
struct Substitutions {
    const char *byte = nullptr, *wchar = nullptr, *unicode = nullptr;
    verov_t to_target = verov_t(-1), to_ucs4 = verov_t(-1), to_wchar = verov_t(-1);
    bool failed = false;  // a text could not be converted: the program ends there
};

// TEMPLATE formatted with VALUE, converted by CD (reset first, flushed
// after) into OUT; false when the text cannot be converted.
bool substitute(verov_t cd, const char *tpl, unsigned int value, std::string &out) {
    std::vector<char> text(subst_format_scan(tpl).bound + 1);
    snprintf(text.data(), text.size(), tpl, value);
    std::vector<char> buf(16 * text.size() + 64);
    const char *ip = text.data();
    size_t il = strlen(text.data());
    char *op = buf.data();
    size_t ol = buf.size();
    verov(cd, nullptr, nullptr, nullptr, nullptr);
    if (verov(cd, &ip, &il, &op, &ol) == size_t(-1) || verov(cd, nullptr, nullptr, &op, &ol) == size_t(-1))
        return false;
    out.assign(buf.data(), buf.size() - ol);
    return true;
}

template <class Unit>
void substitute_bytes(Substitutions *s, verov_t cd, const char *in, size_t n,
                      void (*write)(const Unit *, size_t, void *), void *arg) {
    for (size_t i = 0; i < n && !s->failed; i++) {
        std::string t;
        if (!substitute(cd, s->byte, static_cast<unsigned char>(in[i]), t)) {
            s->failed = true;
            return;
        }
        // as the program does: a buffer of whole units, also for no text
        std::vector<Unit> units(t.size() / 4 + 1);
        memcpy(units.data(), t.data(), 4 * (t.size() / 4));
        write(units.data(), t.size() / 4, arg);
    }
}

void substitute_mb_to_uc(const char *in, size_t n, void (*write)(const unsigned int *, size_t, void *), void *arg,
                         void *data) {
    Substitutions *s = static_cast<Substitutions *>(data);
    substitute_bytes(s, s->to_ucs4, in, n, write, arg);
}

void substitute_mb_to_wc(const char *in, size_t n, void (*write)(const wchar_t *, size_t, void *), void *arg,
                         void *data) {
    Substitutions *s = static_cast<Substitutions *>(data);
    substitute_bytes(s, s->to_wchar, in, n, write, arg);
}

void substitute_code(Substitutions *s, const char *tpl, unsigned int code, void (*write)(const char *, size_t, void *),
                     void *arg) {
    std::string t;
    if (s->failed || !substitute(s->to_target, tpl, code, t))
        s->failed = true;
    else
        write(t.data(), t.size(), arg);
}

void substitute_uc_to_mb(unsigned int code, void (*write)(const char *, size_t, void *), void *arg, void *data) {
    Substitutions *s = static_cast<Substitutions *>(data);
    substitute_code(s, s->unicode, code, write, arg);
}

void substitute_wc_to_mb(wchar_t code, void (*write)(const char *, size_t, void *), void *arg, void *data) {
    Substitutions *s = static_cast<Substitutions *>(data);
    substitute_code(s, s->wchar, static_cast<unsigned int>(code), write, arg);
}

verov_t open_from_char(const char *to, bool no_bom) {
    verov_t cd = verov_open(to, "char");
    CHECK(cd != verov_t(-1), "the substitution path to %s opened for the program", to);
    int flag = no_bom;
    kestrelctl(cd, KESTREL_SET_NO_BOM, &flag);
    return cd;
}

void close_substitutions(Substitutions &s) {
    for (verov_t cd : {s.to_target, s.to_ucs4, s.to_wchar})
        if (cd != verov_t(-1)) verov_close(cd);
}

// How unconvertible input is treated: it stops the conversion; it switches
// discarding on when first met, as -c does; discarding is on from the start,
// as for every input after the one that switched it on.
enum Discard { DISCARD_NONE, DISCARD_LAZY, DISCARD_ON };

// Converts TEXT as one input, on a new descriptor or, when SHARED is
// given, on that one after a reset (the output of the inputs before goes
// on: SHARED is in one-output mode and keeps its discarding).
Conversion one_shot(const std::string &to, const std::string &from, Discard discard, const std::string &text,
                    Substitutions *subst = nullptr, verov_t shared = verov_t(-1)) {
    Conversion c;
    verov_t cd = shared != verov_t(-1) ? shared : verov_open(to.c_str(), from.c_str());
    CHECK(cd != verov_t(-1), "the pair %s <- %s opened for the program", to.c_str(), from.c_str());
    int one = 1;
    if (shared != verov_t(-1)) {
        verov(cd, nullptr, nullptr, nullptr, nullptr);
        int on = 0;
        kestrelctl(cd, KESTREL_GET_DISCARD, &on);
        if (on) discard = DISCARD_ON;
    }
    if (discard == DISCARD_ON) kestrelctl(cd, KESTREL_SET_DISCARD, &one);
    if (subst != nullptr) {
        verov_fallbacks fb = {
            subst->byte ? substitute_mb_to_uc : nullptr, subst->unicode ? substitute_uc_to_mb : nullptr,
            subst->byte ? substitute_mb_to_wc : nullptr, subst->wchar ? substitute_wc_to_mb : nullptr, subst};
        kestrelctl(cd, KESTREL_SET_FALLBACKS, &fb);
    }
    // On EILSEQ, true when discarding is now switched on and the call is to
    // be made again.
    auto switch_on = [&](int e) {
        if (e != EILSEQ || discard != DISCARD_LAZY || c.dropped) return false;
        kestrelctl(cd, KESTREL_SET_DISCARD, &one);
        c.dropped = true;
        return true;
    };
    std::vector<char> buf(16 * text.size() + 256);
    const char *ip = text.data();
    size_t il = text.size();
    for (;;) {
        char *op = buf.data();
        size_t ol = buf.size();
        size_t r = verov(cd, &ip, &il, &op, &ol);
        int e = errno;
        c.out.append(buf.data(), buf.size() - ol);
        if (r != size_t(-1)) {
            c.irreversible += r;
            break;
        }
        if (e == E2BIG && (ol != buf.size() || buf.size() < (1u << 24))) {
            if (ol == buf.size()) buf.resize(2 * buf.size());
            continue;
        }
        if (switch_on(e)) continue;
        c.err = e;
        break;
    }
    c.consumed = text.size() - il;
    if (c.err == 0 || c.err == EINVAL) {
        for (;;) {
            char *op = buf.data();
            size_t ol = buf.size();
            size_t r = verov(cd, nullptr, nullptr, &op, &ol);
            int e = errno;
            c.flushed.append(buf.data(), buf.size() - ol);
            if (r != size_t(-1)) {
                c.irreversible += r;
                break;
            }
            if (e == E2BIG && ol == buf.size()) {
                buf.resize(2 * buf.size());
                continue;
            }
            if (switch_on(e)) continue;
            c.flush_err = e;
            break;
        }
    }
    if (shared == verov_t(-1)) verov_close(cd);
    return c;
}

// What the program writes for one input of the text, and its status for
// it.  BYTE_STEP, when the byte template is set: the path from "char" to the
// target on which the bytes of a character left incomplete at the end are
// substituted (only one that begins the output, BEGUN false, begins with a
// byte-order mark, and the run's descriptor CD then writes none); *FAILED
// when one of them cannot be.
std::string expected_output(const Conversion &c, const std::string &text, const char *byte_template, verov_t byte_step,
                            bool begun, verov_t cd, int *status, bool *failed) {
    *status = c.dropped || c.err != 0 || c.flush_err != 0;
    // An unconvertible character ends the input without the flush; an input
    // that ends inside a character is flushed before the message, and a
    // flush that fails has written what it could.
    if (c.err == EILSEQ) return c.out;
    std::string out = c.out + c.flushed;
    if (c.err == EINVAL && byte_template != nullptr) {
        begun |= !out.empty();
        for (size_t i = c.consumed; i < text.size(); i++) {
            int no_bom = begun;
            kestrelctl(byte_step, KESTREL_SET_NO_BOM, &no_bom);
            std::string t;
            if (!substitute(byte_step, byte_template, static_cast<unsigned char>(text[i]), t)) *failed = true;
            out += t;
            if (!t.empty() && !begun) {
                int one = 1;
                kestrelctl(cd, KESTREL_SET_NO_BOM, &one);
                begun = true;
            }
        }
    }
    return out;
}

// Every line on standard error is one of the program's.
void check_diagnostics(const std::string &err) {
    static const char *const kUsage[] = {
        "Usage: verov [-c] [-s] [-f fromcode] [-t tocode] [file ...]",
        "or:    verov -l",
        "Try `verov --help' for more information.",
    };
    size_t pos = 0;
    while (pos < err.size()) {
        size_t nl = err.find('\n', pos);
        CHECK(nl != std::string::npos, "standard error ends inside a line: %s", err.c_str());
        std::string line = err.substr(pos, nl - pos);
        bool known = line.empty() || line.compare(0, 7, "verov: ") == 0;
        for (const char *u : kUsage) known = known || line == u;
        CHECK(known, "a line on standard error that is no diagnostic: \"%s\"", line.c_str());
        pos = nl + 1;
    }
}

std::string last_line(const std::string &s) {
    if (s.empty()) return s;
    size_t start = s.rfind('\n', s.size() - 2);
    return s.substr(start == std::string::npos ? 0 : start + 1);
}

int memory_file(const char *name) {
    int fd = memfd_create(name, 0);
    if (fd < 0) {
        perror("memfd_create");
        abort();
    }
    return fd;
}

std::string read_all(int fd) {
    std::string s;
    lseek(fd, 0, SEEK_SET);
    char buf[65536];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, size_t(n));
    return s;
}

struct Run {
    int status;
    std::string out, err;
};

// Runs the program's main with ARGV on TEXT.
Run run_program(const std::vector<std::string> &args, const std::string &text, bool full_output) {
    static int saved_stdin = dup(0), saved_stdout = dup(1);
    static int text_fd = memory_file("verov-text"), out_fd = memory_file("verov-out");
    static int full_fd = open("/dev/full", O_WRONLY);
    fflush(real_stdout);

    CHECK(ftruncate(text_fd, 0) == 0 && pwrite(text_fd, text.data(), text.size(), 0) == ssize_t(text.size()),
          "cannot write the text");
    dup2(text_fd, 0);
    lseek(0, 0, SEEK_SET);
    CHECK(ftruncate(out_fd, 0) == 0, "cannot empty the output");
    dup2(full_output && full_fd >= 0 ? full_fd : out_fd, 1);
    lseek(1, 0, SEEK_SET);
    stdout = fdopen(1, "w");
    char *err_buf = nullptr;
    size_t err_len = 0;
    stderr = open_memstream(&err_buf, &err_len);

    std::vector<std::string> storage = args;
    std::vector<char *> argv;
    for (std::string &a : storage) argv.push_back(a.data());
    argv.push_back(nullptr);

    reset_program_state();
    fuzz::stdout_closed = false;
    volatile bool returned = false;
    if (setjmp(program_end) == 0) {
        verov_main(int(argv.size() - 1), argv.data());
        returned = true;
    }
    CHECK(!returned, "main returned");

    if (!fuzz::stdout_closed) fclose(stdout);
    fclose(stderr);
    stdout = real_stdout;
    stderr = real_stderr;
    dup2(saved_stdout, 1);
    dup2(saved_stdin, 0);
    release_program_resources();

    Run run{program_status, read_all(out_fd), std::string(err_buf, err_len)};
    free(err_buf);
    return run;
}

void set_locale(bool utf8) {
    static int current = -1;
    if (current != int(utf8)) {
        setenv("LC_ALL", utf8 ? "C.UTF-8" : "C", 1);
        current = utf8;
    }
}

// Where two outputs part, for the report.
std::string difference(const std::string &got, const std::string &want) {
    size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i]) i++;
    auto hex = [](const std::string &s, size_t from) {
        std::string h;
        char b[4];
        for (size_t k = from; k < s.size() && k < from + 24; k++) {
            snprintf(b, sizeof b, "%02x ", static_cast<unsigned char>(s[k]));
            h += b;
        }
        return h;
    };
    size_t from = i < 8 ? 0 : i - 8;
    return "from byte " + std::to_string(from) + ": got " + hex(got, from) + "| want " + hex(want, from) +
           "(they part at " + std::to_string(i) + ")";
}

std::string show(const std::vector<std::string> &argv) {
    std::string s;
    for (size_t i = 1; i < argv.size(); i++) s += " '" + argv[i] + "'";
    return s;
}

}  // namespace

void program_exit(int status) {
    program_status = status;
    longjmp(program_end, 1);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Reader r{data, data + size};
    uint8_t setting = r.byte();
    bool utf8 = setting & 1, full_output = setting & 2, free_form = setting & 4;
    static const size_t kPieces[8] = {0, 1, 2, 3, 7, 64, 1000, 4095};
    fuzz::read_piece_max = kPieces[(setting >> 3) & 7];
    fuzz::read_rng = setting;

    std::vector<std::string> argv = {"verov"};
    Request q;
    if (free_form)
        free_form_command_line(r, argv);
    else
        q = structured_command_line(r, argv);
    std::string text(reinterpret_cast<const char *>(r.p), size_t(r.end - r.p));

    set_locale(utf8);
    Run run = run_program(argv, text, full_output);
    std::string args = show(argv);
    // VEROV_FUZZ_TRACE=1 shows each run, for looking into a corpus.
    static const bool trace = getenv("VEROV_FUZZ_TRACE") != nullptr;
    if (trace)
        fprintf(real_stderr, "verov%s (%s%s%s, reads of %zu): status %d, %zu bytes out\n%s", args.c_str(),
                utf8 ? "C.UTF-8" : "C", full_output ? ", /dev/full" : "", free_form ? ", free-form" : "",
                fuzz::read_piece_max, run.status, run.out.size(), run.err.c_str());
    CHECK(run.status == 0 || run.status == 1, "verov%s: exit status %d", args.c_str(), run.status);
    CHECK(run.status != 0 || run.err.empty(), "verov%s: status 0 with messages: %s", args.c_str(), run.err.c_str());
    check_diagnostics(run.err);
    if (free_form) return 0;

    // What the structured command line asked for.
    std::string from = q.from ? q.from : "char", to = q.to ? q.to : "char";
    bool rejected = false;
    for (const char *t : q.templates)
        if (t != nullptr && subst_format_scan(t).problem != SUBST_FORMAT_OK) rejected = true;
    if (rejected) {
        CHECK(run.status == 1 && run.out.empty(), "verov%s: a rejected template converted", args.c_str());
        return 0;
    }
    verov_t cd = verov_open(to.c_str(), from.c_str());
    if (cd == verov_t(-1)) {
        CHECK(run.status == 1 && run.out.empty() && run.err.find(" unsupported\n") != std::string::npos,
              "verov%s: an unsupported pair: %s", args.c_str(), run.err.c_str());
        return 0;
    }
    verov_close(cd);

    const char *byte_template = q.templates[0];
    bool fallbacks = !q.discard && (q.templates[0] || q.templates[1] || q.templates[2]);
    // A substitution path that cannot be opened ends the run at set-up.
    if ((byte_template || fallbacks) && run.status == 1 && run.out.empty() &&
        run.err.find("cannot convert from the locale's encoding") != std::string::npos)
        return 0;

    Substitutions subst;
    if (fallbacks) {
        subst.byte = q.templates[0];
        subst.wchar = q.templates[1];
        subst.unicode = q.templates[2];
        subst.to_target = open_from_char(to.c_str(), true);
        subst.to_ucs4 = open_from_char("UCS-4-INTERNAL", true);
        subst.to_wchar = open_from_char("wchar_t", true);
    }
    verov_t byte_step = byte_template ? open_from_char(to.c_str(), true) : verov_t(-1);
    Conversion plain = one_shot(to, from, DISCARD_NONE, text);

    // The inputs in turn on one descriptor, whose output goes on from one
    // to the next, as the program's does.
    verov_t shared = verov_open(to.c_str(), from.c_str());
    CHECK(shared != verov_t(-1), "the pair %s <- %s opened for the program", to.c_str(), from.c_str());
    int one = 1;
    kestrelctl(shared, KESTREL_SET_ONE_OUTPUT, &one);
    const Discard discard = q.discard ? DISCARD_LAZY : DISCARD_NONE;
    std::string expected;
    int status = 0;
    bool first_text = true;
    auto add_text = [&] {
        int text_status;
        Conversion c = one_shot(to, from, discard, text, fallbacks ? &subst : nullptr, shared);
        expected +=
            expected_output(c, text, byte_template, byte_step, !expected.empty(), shared, &text_status, &subst.failed);
        status |= text_status;
        first_text = false;
    };
    if (q.inputs.empty()) add_text();
    for (InputKind kind : q.inputs) {
        if (kind == INPUT_MISSING) {
            status = 1;
        } else if (kind == INPUT_DIRECTORY) {
            expected += one_shot(to, from, discard, "", nullptr, shared).flushed;  // no text
            status = 1;
        } else {
            add_text();
        }
    }
    verov_close(shared);
    close_substitutions(subst);
    if (byte_step != verov_t(-1)) verov_close(byte_step);
    // The program gives up at a substitution only where it reads the text.
    bool failed = subst.failed && !first_text;

    if (full_output) {
        if (!failed && !expected.empty())
            CHECK(run.status == 1 && last_line(run.err) == "verov: I/O error\n",
                  "verov%s: output to /dev/full: status %d, %s", args.c_str(), run.status, run.err.c_str());
        return 0;
    }
    if (!failed) {
        CHECK(run.out == expected && run.status == status,
              "verov%s (%s): %zu bytes, status %d; the library gives %zu bytes, status %d\n%s\nstderr: %s",
              args.c_str(), utf8 ? "C.UTF-8" : "C", run.out.size(), run.status, expected.size(), status,
              difference(run.out, expected).c_str(), run.err.c_str());
    } else {
        // A substitution that cannot be converted ends the run with its
        // message, after the text converted before it.
        CHECK(run.status == 1 && last_line(run.err).find(" substitution to ") != std::string::npos,
              "verov%s: a substitution that cannot be converted: status %d, %s", args.c_str(), run.status,
              run.err.c_str());
        if ((q.inputs.empty() || q.inputs[0] == INPUT_TEXT || q.inputs[0] == INPUT_TEXT_AFTER_DASHES) &&
            to.find("//") == std::string::npos) {
            // What the library wrote at the failure to end the output in the
            // initial state may differ, so the reference is the text up to
            // the first problem converted without a flush.
            std::string before = one_shot(to, from, DISCARD_NONE, text.substr(0, plain.consumed)).out;
            CHECK(run.out.compare(0, before.size(), before) == 0,
                  "verov%s: the output does not begin with the %zu bytes converted before the first problem",
                  args.c_str(), before.size());
        }
    }
    if (run.status == 1 && !q.silent && !q.discard)
        CHECK(!run.err.empty(), "verov%s: status 1 without a message", args.c_str());
    return 0;
}
