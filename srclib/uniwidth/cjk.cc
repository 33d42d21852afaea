#include "uniwidth/cjk.h"

#include <cstring>

int is_cjk_encoding(const char *encoding) {
  static const char *const names[] = {"EUC-JP", "GB2312", "GBK",   "EUC-TW",
                                      "BIG5",   "EUC-KR", "CP949", "JOHAB"};
  for (const char *name : names)
    if (std::strcmp(encoding, name) == 0) return 1;
  return 0;
}
