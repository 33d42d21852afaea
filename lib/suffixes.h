// Suffixes of encoding names: a target name may end in "//WORD" pieces
// ("ASCII//TRANSLIT//IGNORE") that ask the conversion for more than the
// encoding.  Words match ignoring case and may come in any order; the name
// before the first "//" names the encoding.
#ifndef KESTREL_SUFFIXES_H
#define KESTREL_SUFFIXES_H

#include <cstddef>

namespace kestrel {

// What a name's suffixes ask for.  A new suffix is a member here and a row
// of kSuffixWords in suffixes.cc.
struct Suffixes {
    bool ignore = false;    // //IGNORE: unconvertible input is dropped from the start
    bool translit = false;  // //TRANSLIT: the closest text the target can encode
    // //NFC, //NFD, //NFKC, //NFKD: the output in that normalization form
    // (at most one of them).
    bool nfc = false;
    bool nfd = false;
    bool nfkc = false;
    bool nfkd = false;
};

// A name split into its encoding's name and its suffixes.
class SplitName {
  public:
    explicit SplitName(const char *name);
    ~SplitName();
    SplitName(const SplitName &) = delete;
    SplitName &operator=(const SplitName &) = delete;

    // The name without its suffixes, or null when a suffix is unknown or
    // empty, when two normalization forms are asked for, or when there was
    // no memory for the copy (errno then ENOMEM).
    const char *stem() const { return stem_; }
    const Suffixes &suffixes() const { return suffixes_; }
    bool has_suffixes() const { return stem_ != name_; }

  private:
    const char *name_;
    const char *stem_ = nullptr;
    char *heap_ = nullptr;  // the copy when it does not fit `local_`
    char local_[64];
    Suffixes suffixes_;
};

}  // namespace kestrel

#endif  // KESTREL_SUFFIXES_H
