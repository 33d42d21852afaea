// East Asian multibyte encodings, under which most characters are double width.
#ifndef VEROV_UNIWIDTH_CJK_H
#define VEROV_UNIWIDTH_CJK_H

// Returns 1 when ENCODING is exactly (byte for byte, case included) one of the
// canonical names EUC-JP, GB2312, GBK, EUC-TW, BIG5, EUC-KR, CP949, JOHAB;
// otherwise 0.
int is_cjk_encoding(const char *encoding);

#endif
