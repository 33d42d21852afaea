// Loading libuchardet and asking it.
#include "detector.h"

#include <cstdlib>
#include <cstring>

#ifdef KESTREL_UCHARDET_SONAME
#include <dlfcn.h>
#include <sched.h>
#include <uchardet.h>

#include <atomic>
#endif

namespace kestrel::detect {

#ifdef KESTREL_UCHARDET_SONAME

namespace {

// The functions used, resolved once.
struct Api {
    decltype(&uchardet_new) make;
    decltype(&uchardet_delete) free;
    decltype(&uchardet_handle_data) feed;
    decltype(&uchardet_data_end) end;
    decltype(&uchardet_reset) reset;
    decltype(&uchardet_get_charset) charset;
};

// Written by the one thread that runs load_api, before api_state becomes 2, and only read after
// that, so readers need no lock.
Api api;
bool api_loaded = false;
// 0 before the first look, 1 while one thread looks, 2 after (not a guarded
// static nor pthread_once: the library needs neither libstdc++ nor
// libpthread).
std::atomic<int> api_state{0};

// F is deduced from the field passed in, so the cast takes its type from uchardet.h.
template <typename F>
bool resolve(void *lib, const char *name, F &f) {
    f = reinterpret_cast<F>(dlsym(lib, name));
    return f != nullptr;
}

void load_api() {
    const char *choice = std::getenv("KESTREL_DETECTOR");
    if (choice != nullptr && std::strcmp(choice, "none") == 0) return;
    // (RTLD_LOCAL: its symbols serve us only; it stays loaded for good)
    void *lib = dlopen(KESTREL_UCHARDET_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) return;
    // Filled apart from `api`, which is thus either untouched or complete.
    Api a;
    if (resolve(lib, "uchardet_new", a.make) && resolve(lib, "uchardet_delete", a.free) &&
        resolve(lib, "uchardet_handle_data", a.feed) && resolve(lib, "uchardet_data_end", a.end) &&
        resolve(lib, "uchardet_reset", a.reset) && resolve(lib, "uchardet_get_charset", a.charset)) {
        api = a;
        api_loaded = true;
        return;
    }
    dlclose(lib);
}

// The thread that moves api_state from 0 to 1 does the loading; others yield until it stores 2.
// That release store pairs with the acquire loads, making `api` and api_loaded visible. A failed
// load also ends in 2, so it is not tried again.
const Api *loaded_api() {
    int state = api_state.load(std::memory_order_acquire);
    if (state != 2) {
        if (state == 0 && api_state.compare_exchange_strong(state, 1, std::memory_order_acquire)) {
            load_api();
            api_state.store(2, std::memory_order_release);
        } else {
            while (api_state.load(std::memory_order_acquire) != 2) sched_yield();
        }
    }
    return api_loaded ? &api : nullptr;
}

}  // namespace

struct Detector {
    uchardet_t handle;
};

bool detector_present() { return loaded_api() != nullptr; }

const char *detector_file() {
    const Api *a = loaded_api();
    Dl_info info;
    if (a == nullptr || dladdr(reinterpret_cast<void *>(a->make), &info) == 0) return nullptr;
    return info.dli_fname;
}

Detector *detector_new() {
    const Api *a = loaded_api();
    if (a == nullptr) return nullptr;
    auto *d = static_cast<Detector *>(std::malloc(sizeof(Detector)));
    if (d == nullptr) return nullptr;
    d->handle = a->make();
    if (d->handle == nullptr) {
        std::free(d);
        return nullptr;
    }
    return d;
}

// Calls through `api` without loaded_api: a non-null d comes from detector_new, which succeeds
// only once the table is filled.
void detector_free(Detector *d) {
    if (d == nullptr) return;
    api.free(d->handle);
    std::free(d);
}

// The reset drops what an earlier call fed, since AutoState keeps one detector across calls. d
// must not be null. The name returned is the library's own; ask_detector maps it to ours before
// the handle is used again or freed.
const char *detector_guess(Detector *d, const uint8_t *s, size_t n) {
    api.reset(d->handle);
    // (in pieces: it counts in 32 bits)
    for (size_t at = 0; at < n;) {
        // With n at 2.5 MiB the pieces are 1 MiB, 1 MiB and 0.5 MiB.
        size_t piece = n - at < (size_t{1} << 20) ? n - at : size_t{1} << 20;
        if (api.feed(d->handle, reinterpret_cast<const char *>(s + at), piece) != 0) return nullptr;
        at += piece;
    }
    api.end(d->handle);
    const char *name = api.charset(d->handle);
    return (name != nullptr && *name != '\0') ? name : nullptr;
}

#else  // built without uchardet

struct Detector {};
bool detector_present() { return false; }
const char *detector_file() { return nullptr; }
// Null here makes ask_detector give up, so decide falls back to CP1252 for 8-bit text that is not
// UTF-8.
Detector *detector_new() { return nullptr; }
void detector_free(Detector *) {}
const char *detector_guess(Detector *, const uint8_t *, size_t) { return nullptr; }

#endif

}  // namespace kestrel::detect
