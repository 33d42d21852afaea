// kestrel.hpp: the kestrel library for C++17 and later, header-only over
// the C interface of kestrel.h (man 3 kestrel.hpp).
//
//   std::string utf8 = kestrel::convert("UTF-8", "ISO-8859-1", latin1);
//
//   kestrel::converter conv("UTF-8", "SHIFT_JIS");
//   conv.on_unencodable([](char32_t c) { return "?"; });
//   std::string out;
//   while (read(piece)) conv.feed(piece, out);
//   conv.finish(out);
//
// Failures are exceptions: kestrel::conversion_error (a std::system_error
// in kestrel::error_category(), with the kind and the byte offset of the
// input that failed) for input that cannot be converted,
// std::system_error with kestrel::errc::unsupported for a conversion the
// library does not have, std::bad_alloc when memory runs out.  Exceptions
// never pass through the library: a callable that throws is stopped at
// the C boundary, and its exception is thrown again once verov has
// returned.
#ifndef KESTREL_HPP
#define KESTREL_HPP

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include "kestrel.h"

namespace kestrel {

// Error values of error_category().  The first three are the kinds of
// conversion failure, with the values of enum kestrel_failure_kind.
enum class errc {
    undecodable = KESTREL_FAILURE_UNDECODABLE,  // bytes that are no character of the source
    incomplete = KESTREL_FAILURE_INCOMPLETE,    // the input ends inside a character
    unencodable = KESTREL_FAILURE_UNENCODABLE,  // a character the target cannot encode
    unsupported = 16,                           // no such encoding, or no such conversion
};

namespace detail {
class category final : public std::error_category {
  public:
    const char *name() const noexcept override { return "kestrel"; }
    std::string message(int value) const override {
        switch (static_cast<errc>(value)) {
            case errc::undecodable:
                return "undecodable input";
            case errc::incomplete:
                return "incomplete character at the end of the input";
            case errc::unencodable:
                return "character the target encoding cannot encode";
            case errc::unsupported:
                return "conversion not supported";
        }
        return "unknown kestrel error";
    }
    std::error_condition default_error_condition(int value) const noexcept override {
        switch (static_cast<errc>(value)) {
            case errc::undecodable:
            case errc::unencodable:
                return std::errc::illegal_byte_sequence;
            case errc::incomplete:
            case errc::unsupported:
                return std::errc::invalid_argument;
        }
        return std::error_condition(value, *this);
    }
};
}  // namespace detail

inline const std::error_category &error_category() noexcept {
    static const detail::category instance;
    return instance;
}

inline std::error_code make_error_code(errc e) noexcept { return {static_cast<int>(e), error_category()}; }

}  // namespace kestrel

namespace std {
template <>
struct is_error_code_enum<kestrel::errc> : true_type {};
}  // namespace std

namespace kestrel {

// Input that could not be converted: code() is errc::undecodable,
// errc::incomplete or errc::unencodable; offset() the byte offset of the
// failing input from the start of the input (of the stream, for a
// converter fed in pieces); character() the code point that could not be
// encoded (errc::unencodable only).
class conversion_error : public std::system_error {
  public:
    conversion_error(errc kind, std::size_t offset, char32_t character = 0)
        : std::system_error(make_error_code(kind), "at byte " + std::to_string(offset)),
          kind_(kind),
          offset_(offset),
          character_(character) {}
    errc kind() const noexcept { return kind_; }
    std::size_t offset() const noexcept { return offset_; }
    char32_t character() const noexcept { return character_; }

  private:
    errc kind_;
    std::size_t offset_;
    char32_t character_;
};

// ---------------------------------------------------------------------------
// Names.

// The names of one encoding, canonical name first: a range of
// std::string_view over the library's own strings.
class name_list {
  public:
    class iterator {
      public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;
        using pointer = const std::string_view *;
        using reference = std::string_view;
        iterator() = default;
        explicit iterator(const char *const *p) noexcept : p_(p) {}
        std::string_view operator*() const noexcept { return *p_; }
        iterator &operator++() noexcept {
            ++p_;
            return *this;
        }
        iterator operator++(int) noexcept {
            iterator old = *this;
            ++p_;
            return old;
        }
        bool operator==(const iterator &o) const noexcept { return at_end() == o.at_end() && (at_end() || p_ == o.p_); }
        bool operator!=(const iterator &o) const noexcept { return !(*this == o); }

      private:
        bool at_end() const noexcept { return p_ == nullptr || *p_ == nullptr; }
        const char *const *p_ = nullptr;
    };

    name_list() = default;
    explicit name_list(const char *const *names) noexcept : names_(names) {}
    iterator begin() const noexcept { return iterator(names_); }
    iterator end() const noexcept { return iterator(); }
    bool empty() const noexcept { return names_ == nullptr || *names_ == nullptr; }
    std::size_t size() const noexcept {
        std::size_t n = 0;
        if (names_)
            while (names_[n]) n++;
        return n;
    }
    // The canonical name; empty for an empty list.
    std::string_view front() const noexcept { return empty() ? std::string_view() : std::string_view(*names_); }

  private:
    const char *const *names_ = nullptr;
};

// One supported encoding and its names.
class encoding {
  public:
    explicit encoding(name_list names) noexcept : names_(names) {}
    std::string_view name() const noexcept { return names_.front(); }
    const name_list &names() const noexcept { return names_; }

  private:
    name_list names_;
};

// The canonical name of the encoding NAME stands for, or nothing.
inline std::optional<std::string_view> lookup(std::string_view name) {
    const char *c = kestrel_lookup(std::string(name).c_str());
    if (!c) return std::nullopt;
    return std::string_view(c);
}

// All names of the encoding NAME stands for; empty when it names none.
inline name_list aliases(std::string_view name) { return name_list(kestrel_aliases(std::string(name).c_str())); }

// Every supported encoding, in the library's listing order.
inline std::vector<encoding> encodings() {
    // Counted first, so that nothing allocates while the library calls back.
    std::size_t n = 0;
    kestrellist(
        [](unsigned int, const char *const *, void *data) -> int {
            ++*static_cast<std::size_t *>(data);
            return 0;
        },
        &n);
    std::vector<const char *> canonical;
    canonical.reserve(n);
    kestrellist(
        [](unsigned int count, const char *const *names, void *data) -> int {
            auto *v = static_cast<std::vector<const char *> *>(data);
            if (count == 0 || v->size() == v->capacity()) return 1;
            v->push_back(names[0]);
            return 0;
        },
        &canonical);
    std::vector<encoding> res;
    res.reserve(canonical.size());
    for (const char *c : canonical) res.emplace_back(name_list(kestrel_aliases(c)));
    return res;
}

// A byte-order mark at the start of a buffer: the encoding of the text
// after it and the mark's length.
struct bom {
    std::string_view encoding;
    std::size_t length;
};

inline std::optional<bom> detect_bom(std::string_view data) noexcept {
    std::size_t len = 0;
    const char *e = kestrel_detect_bom(data.data(), data.size(), &len);
    if (!e) return std::nullopt;
    return bom{e, len};
}

// ---------------------------------------------------------------------------
// Conversion.

// Options of the one-call convert: see KESTREL_CONVERT_DISCARD,
// KESTREL_CONVERT_NO_BOM and KESTREL_CONVERT_TRANSLITERATE.
enum class flags : unsigned int {
    none = 0,
    discard = KESTREL_CONVERT_DISCARD,
    no_bom = KESTREL_CONVERT_NO_BOM,
    transliterate = KESTREL_CONVERT_TRANSLITERATE,
};
constexpr flags operator|(flags a, flags b) noexcept {
    return static_cast<flags>(static_cast<unsigned int>(a) | static_cast<unsigned int>(b));
}

namespace detail {
[[noreturn]] inline void throw_unsupported(std::string_view to, std::string_view from) {
    throw std::system_error(make_error_code(errc::unsupported), "from " + std::string(from) + " to " + std::string(to));
}
[[noreturn]] inline void throw_errno(int err) {
    if (err == ENOMEM) throw std::bad_alloc();
    throw std::system_error(err, std::generic_category());
}
}  // namespace detail

// Converts all of IN from FROM to TO in one call (kestrel_convert).
inline std::string convert(std::string_view to, std::string_view from, std::string_view in,
                           flags options = flags::none) {
    const std::string tocode(to), fromcode(from);
    char *out = nullptr;
    std::size_t outlen = 0;
    kestrel_failure failure;
    std::size_t r = kestrel_convert(tocode.c_str(), fromcode.c_str(), in.data(), in.size(), &out, &outlen,
                                    static_cast<unsigned int>(options), nullptr, &failure);
    int err = errno;
    std::unique_ptr<char, void (*)(void *)> owned(out, std::free);
    if (r != static_cast<std::size_t>(-1)) return std::string(out, outlen);
    if (failure.kind != KESTREL_FAILURE_NONE)
        throw conversion_error(static_cast<errc>(failure.kind), failure.offset, char32_t(failure.code));
    if (err == EINVAL) detail::throw_unsupported(to, from);
    detail::throw_errno(err);
}

// A conversion descriptor and what goes with it: move-only, the descriptor
// is closed with the converter.  Set it up with the on_* and other
// settings, then convert whole inputs with convert(), or a stream in
// pieces with feed() and finish().  A converter belongs to one thread at a
// time.
class converter {
  public:
    // Bytes that are no character of the source: the callable returns the
    // code points to put in their place.
    using undecodable_fn = std::function<std::u32string(std::string_view bytes)>;
    // A character the target cannot encode: the callable returns the
    // target's bytes to put in its place.
    using unencodable_fn = std::function<std::string(char32_t character)>;
    // Every character decoded, once it has been dealt with, in order.
    using char_fn = std::function<void(char32_t character)>;
    // The same characters in runs.
    using chars_fn = std::function<void(std::u32string_view characters)>;

    converter(std::string_view to, std::string_view from) : s_(new state) {
        s_->tocode = std::string(to);
        s_->cd = verov_open(s_->tocode.c_str(), std::string(from).c_str());
        if (s_->cd == reinterpret_cast<verov_t>(-1)) {
            int err = errno;
            s_->cd = nullptr;
            if (err == ENOMEM) throw std::bad_alloc();
            detail::throw_unsupported(to, from);
        }
        int discard = 0;
        kestrelctl(s_->cd, KESTREL_GET_DISCARD, &discard);
        s_->discard = discard != 0;
        install_fallbacks(true);
    }
    converter(converter &&) noexcept = default;
    converter &operator=(converter &&) noexcept = default;
    converter(const converter &) = delete;
    converter &operator=(const converter &) = delete;
    ~converter() = default;

    // Drops input that cannot be converted instead of failing (callables
    // set with on_undecodable and on_unencodable go first).
    converter &discard(bool on = true) {
        int v = on;
        kestrelctl(handle(), KESTREL_SET_DISCARD, &v);
        s_->discard = on;
        install_fallbacks(true);
        return *this;
    }
    // No byte-order mark or signature at the start of the output.
    converter &no_bom(bool on = true) {
        int v = on;
        kestrelctl(handle(), KESTREL_SET_NO_BOM, &v);
        s_->no_bom = on;
        return *this;
    }
    converter &on_undecodable(undecodable_fn f) {
        s_->undecodable = std::move(f);
        install_fallbacks(true);
        return *this;
    }
    converter &on_unencodable(unencodable_fn f) {
        s_->unencodable = std::move(f);
        install_fallbacks(true);
        return *this;
    }
    converter &on_char(char_fn f) {
        s_->on_char = std::move(f);
        verov_hooks h{};
        if (s_->on_char) h = verov_hooks{state::char_hook, nullptr, s_.get()};
        kestrelctl(handle(), KESTREL_SET_HOOKS, &h);
        return *this;
    }
    // Takes the place of on_char while set.
    converter &on_chars(chars_fn f) {
        s_->on_chars = std::move(f);
        verov_span_hooks h{};
        if (s_->on_chars) h = verov_span_hooks{state::span_hook, nullptr, s_.get()};
        kestrelctl(handle(), KESTREL_SET_SPAN_HOOKS, &h);
        return *this;
    }

    // Converts all of IN from the initial state and returns the output,
    // back in the initial state.
    std::string convert(std::string_view in) {
        reset();
        std::string out;
        feed(in, out);
        finish(out);
        return out;
    }

    // Converts the next piece of a stream, appending to OUT.  A character
    // cut at the end of the piece waits for the next one.  On failure OUT
    // holds the output of everything before the failing input, and the
    // converter has been reset.
    void feed(std::string_view piece, std::string &out) {
        handle();
        guard g(*this);
        if (!s_->pending.empty()) {
            // The bytes held back and the start of the piece, until the
            // character they begin is whole.
            std::size_t k = piece.size() < 64 ? piece.size() : 64;
            while (!s_->pending.empty() && !piece.empty()) {
                std::string joined = s_->pending;
                joined.append(piece.data(), k);
                std::size_t held = s_->pending.size();
                std::size_t used = run(joined, out);
                if (used >= held) {
                    piece.remove_prefix(used - held);
                    s_->pending.clear();
                } else if (k == piece.size()) {
                    s_->pending = joined.substr(used);
                    piece = {};
                } else {
                    s_->pending.erase(0, used);
                    k = piece.size() / 4 < k ? piece.size() : k * 4;
                }
            }
            if (!s_->pending.empty()) {
                g.done();
                return;
            }
        }
        std::size_t used = run(piece, out);
        s_->pending.assign(piece.data() + used, piece.size() - used);
        g.done();
    }
    std::string feed(std::string_view piece) {
        std::string out;
        feed(piece, out);
        return out;
    }

    // Ends the stream: deals with a character left incomplete (replaced,
    // dropped or an errc::incomplete failure), appends what returns the
    // output to the initial state, and starts a new stream.
    void finish(std::string &out) {
        handle();
        guard g(*this);
        if (!s_->pending.empty()) {
            flush(out);
            if (s_->undecodable) {
                replace_tail(out);
            } else if (!s_->discard) {
                throw conversion_error(errc::incomplete, s_->consumed);
            }
            s_->irreversible++;
            s_->pending.clear();
        }
        flush(out);
        // (a flush leaves the output going on: the reset makes the next
        // stream an output of its own, with its own byte-order mark)
        verov(s_->cd, nullptr, nullptr, nullptr, nullptr);
        s_->consumed = 0;
        s_->produced = false;
        g.done();
    }
    std::string finish() {
        std::string out;
        finish(out);
        return out;
    }

    // Back to the initial state; a character held back is dropped.
    void reset() noexcept {
        if (!s_ || !s_->cd) return;
        verov(s_->cd, nullptr, nullptr, nullptr, nullptr);
        s_->pending.clear();
        s_->consumed = 0;
        s_->produced = false;
        s_->error = nullptr;
        s_->caught = false;
    }

    // Irreversible conversions (replacements and characters dropped) since
    // the converter was made.
    std::size_t irreversible() const noexcept {
        std::size_t n = 0;
        if (s_ && s_->cd) kestrelctl(s_->cd, KESTREL_GET_IRREVERSIBLE, &n);
        return s_ ? n + s_->irreversible : 0;
    }

    // The descriptor, for kestrelctl and verov; it stays the converter's.
    verov_t native_handle() const noexcept { return s_ ? s_->cd : nullptr; }

  private:
    struct state {
        verov_t cd = nullptr;
        std::string tocode;
        bool discard = false;
        bool no_bom = false;
        undecodable_fn undecodable;
        unencodable_fn unencodable;
        char_fn on_char;
        chars_fn on_chars;
        // The stream: bytes held back, bytes consumed before them, whether
        // any output was written.
        std::string pending;
        std::size_t consumed = 0;
        bool produced = false;
        std::size_t irreversible = 0;  // besides the descriptor's count: the ends of streams
        // What the callbacks leave for after verov returns.
        std::exception_ptr error;
        bool caught = false;  // the detecting fallback stopped at a character
        char32_t code = 0;
        errc kind = errc::unencodable;

        ~state() {
            if (cd) verov_close(cd);
        }

        static state *of(void *data) noexcept { return static_cast<state *>(data); }

        static void char_hook(unsigned int uc, void *data) noexcept {
            state *s = of(data);
            if (s->error) return;
            try {
                s->on_char(char32_t(uc));
            } catch (...) {
                s->error = std::current_exception();
            }
        }
        static void span_hook(const unsigned int *ucs, std::size_t n, void *data) noexcept {
            state *s = of(data);
            if (s->error) return;
            try {
                if constexpr (sizeof(unsigned int) == sizeof(char32_t)) {
                    s->on_chars(std::u32string_view(reinterpret_cast<const char32_t *>(ucs), n));
                } else {
                    std::u32string tmp(ucs, ucs + n);
                    s->on_chars(tmp);
                }
            } catch (...) {
                s->error = std::current_exception();
            }
        }
        // A replacement no output can hold: verov stops at the character.
        static void refuse(void (*write)(const char *, std::size_t, void *), void *arg) noexcept {
            static const char nothing = 0;
            write(&nothing, static_cast<std::size_t>(-1), arg);
        }
        static void mb_to_uc(const char *in, std::size_t n, void (*write)(const unsigned int *, std::size_t, void *),
                             void *arg, void *data) noexcept {
            state *s = of(data);
            if (s->error) return;
            try {
                std::u32string r = s->undecodable(std::string_view(in, n));
                std::vector<unsigned int> units(r.begin(), r.end());
                write(units.data(), units.size(), arg);
            } catch (...) {
                s->error = std::current_exception();
            }
        }
        static void mb_to_wc(const char *in, std::size_t n, void (*write)(const wchar_t *, std::size_t, void *),
                             void *arg, void *data) noexcept {
            state *s = of(data);
            if (s->error) return;
            try {
                std::u32string r = s->undecodable(std::string_view(in, n));
                std::wstring units(r.begin(), r.end());
                write(units.data(), units.size(), arg);
            } catch (...) {
                s->error = std::current_exception();
            }
        }
        static void uc_to_mb(unsigned int code, void (*write)(const char *, std::size_t, void *), void *arg,
                             void *data) noexcept {
            state *s = of(data);
            if (s->error) return refuse(write, arg);
            if (!s->unencodable) {
                s->caught = true;
                s->code = char32_t(code);
                s->kind = errc::unencodable;
                return refuse(write, arg);
            }
            try {
                std::string r = s->unencodable(char32_t(code));
                write(r.data(), r.size(), arg);
            } catch (...) {
                s->error = std::current_exception();
                refuse(write, arg);
            }
        }
        static void wc_to_mb(wchar_t code, void (*write)(const char *, std::size_t, void *), void *arg,
                             void *data) noexcept {
            auto u = static_cast<unsigned int>(code);
            state *s = of(data);
            if (!s->unencodable && (u > 0x10FFFF || (u >= 0xD800 && u < 0xE000))) {
                s->caught = true;
                s->code = char32_t(u);
                s->kind = errc::undecodable;
                return refuse(write, arg);
            }
            uc_to_mb(u, write, arg, data);
        }
    };

    // Resets the converter when a failure leaves a member function.
    class guard {
      public:
        explicit guard(converter &c) : c_(c) {}
        ~guard() {
            if (!done_) c_.reset();
        }
        void done() { done_ = true; }

      private:
        converter &c_;
        bool done_ = false;
    };

    verov_t handle() const {
        if (!s_ || !s_->cd) throw std::logic_error("kestrel::converter: used after being moved from");
        return s_->cd;
    }

    // The fallback record: the callables' trampolines, and the detecting
    // fallback for unencodable characters unless discarding.
    void install_fallbacks(bool detect) {
        verov_fallbacks fb{};
        if (s_->undecodable) {
            fb.mb_to_uc_fallback = state::mb_to_uc;
            fb.mb_to_wc_fallback = state::mb_to_wc;
        }
        if (s_->unencodable || (detect && !s_->discard)) {
            fb.uc_to_mb_fallback = state::uc_to_mb;
            fb.wc_to_mb_fallback = state::wc_to_mb;
        }
        fb.data = s_.get();
        kestrelctl(handle(), KESTREL_SET_FALLBACKS, &fb);
    }

    // One verov call after another into OUT, growing it, until verov has
    // dealt with IN (or its flush, when IN is null): 0 or the errno.
    int drive(const char **in, std::size_t *inleft, std::string &out) {
        std::size_t want = (inleft ? *inleft : 0) + 16;
        for (;;) {
            std::size_t at = out.size();
            std::size_t room = want < 256 ? 256 : want;
            out.resize(at + room);
            char *op = &out[at];
            std::size_t left = room;
            std::size_t r = verov(s_->cd, in, inleft, &op, &left);
            int err = errno;
            out.resize(at + (room - left));
            if (room != left) s_->produced = true;
            if (r != static_cast<std::size_t>(-1)) return 0;
            if (err != E2BIG || s_->caught || s_->error) return err;
            if (room == left) want = room * 2;
        }
    }

    // Converts DATA; returns the bytes consumed (a character cut at the
    // end is left), throws on failure.
    std::size_t run(std::string_view data, std::string &out) {
        const char *ip = data.data();
        std::size_t il = data.size();
        int err = il ? drive(&ip, &il, out) : 0;
        std::size_t used = static_cast<std::size_t>(ip - data.data());
        rethrow();
        if (err == E2BIG && s_->caught) {
            // Stop at the character without the detector, as verov does,
            // so that the output ends in the initial state.
            s_->caught = false;
            errc kind = s_->kind;
            char32_t code = s_->code;
            install_fallbacks(false);
            drive(&ip, &il, out);
            install_fallbacks(true);
            rethrow();
            throw conversion_error(kind, s_->consumed + used, code);
        }
        if (err == EILSEQ) throw conversion_error(errc::undecodable, s_->consumed + used);
        if (err == EINVAL || err == 0) {
            s_->consumed += used;
            return used;
        }
        detail::throw_errno(err);
    }

    // Returns the output to the initial state.  A decoder that holds
    // characters back (ISCII) hands the last over only here, where the
    // target may be unable to encode it.
    void flush(std::string &out) {
        int err = drive(nullptr, nullptr, out);
        rethrow();
        if (err == E2BIG && s_->caught) {
            s_->caught = false;
            errc kind = s_->kind;
            char32_t code = s_->code;
            install_fallbacks(false);
            drive(nullptr, nullptr, out);
            install_fallbacks(true);
            rethrow();
            throw conversion_error(kind, s_->consumed, code);
        }
        if (err == EINVAL) throw conversion_error(errc::incomplete, s_->consumed);
        if (err) detail::throw_errno(err);
    }

    // The replacement of the undecodable callable for the bytes left at the
    // end of a stream, encoded from the initial state.
    void replace_tail(std::string &out) {
        std::u32string r = s_->undecodable(s_->pending);
        if (r.empty()) return;
        converter enc(s_->tocode, "UCS-4-INTERNAL");
        if (s_->unencodable) enc.on_unencodable(s_->unencodable);
        enc.discard(s_->discard);
        enc.no_bom(s_->no_bom || s_->produced);
        std::vector<unsigned int> units(r.begin(), r.end());
        try {
            enc.feed(std::string_view(reinterpret_cast<const char *>(units.data()), units.size() * sizeof(unsigned)),
                     out);
            enc.finish(out);
        } catch (const conversion_error &e) {
            throw conversion_error(e.kind(), s_->consumed, e.character());
        }
        s_->irreversible += enc.irreversible();
    }

    void rethrow() {
        if (s_->error) {
            std::exception_ptr e = s_->error;
            s_->error = nullptr;
            std::rethrow_exception(e);
        }
    }

    std::unique_ptr<state> s_;
};

}  // namespace kestrel

#endif  // KESTREL_HPP
