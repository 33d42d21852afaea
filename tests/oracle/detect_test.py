#!/usr/bin/env python3
"""kestrel_detect on prose made by Python's codecs: the encoding it names
must decode the bytes to the text that Python decodes from the true one.

The paragraphs are tests/lib/detect_texts.txt.  Cases that need the
charset detector are skipped where the library has none (it then names
CP1252 for Russian in KOI8-R).
"""
import ctypes
import os
import unittest

import kestrel

HERE = os.path.dirname(os.path.abspath(__file__))
# (kestrel_detect is called in this process only: through a driver, for a
# library built for another processor, the test skips)
_lib = kestrel._lib
if _lib is not None:
    _lib.kestrel_detect.restype = ctypes.c_char_p
    _lib.kestrel_detect.argtypes = [ctypes.c_char_p, ctypes.c_size_t, ctypes.POINTER(ctypes.c_size_t)]


def setUpModule():
    if not kestrel.IN_PROCESS:
        raise unittest.SkipTest("kestrel_detect is called in this process only, not through a driver")


def detect(data):
    mark = ctypes.c_size_t(99)
    name = _lib.kestrel_detect(data, len(data), ctypes.byref(mark))
    return name.decode(), mark.value


def texts():
    out, lang = {}, None
    with open(os.path.join(HERE, "..", "lib", "detect_texts.txt"), encoding="utf-8") as f:
        for line in f:
            if line.startswith("#"):
                continue
            if line.startswith("== "):
                lang = line[3:].strip()
                out[lang] = ""
            else:
                out[lang] += line
    return out


TEXTS = texts()

# (language, Python codec) for which the detector, with our checks around
# it, must find a set that decodes the text alike.
WITH_DETECTOR = [
    ("fr", "latin-1"), ("fr", "cp1252"), ("fr", "iso8859-15"), ("fr", "cp850"), ("de", "latin-1"),
    ("de", "cp1252"), ("de", "iso8859-15"), ("de", "cp850"), ("es", "latin-1"), ("es", "cp1252"),
    ("pt", "latin-1"), ("it", "cp1252"), ("nl", "latin-1"), ("da", "latin-1"), ("sv", "cp1252"),
    ("pl", "iso8859-2"), ("pl", "cp1250"), ("pl", "cp852"), ("pl", "mac_latin2"), ("pl", "iso8859-13"),
    ("pl", "iso8859-16"), ("cs", "iso8859-2"), ("cs", "cp1250"), ("cs", "cp852"), ("cs", "mac_latin2"),
    ("sk", "iso8859-2"), ("sk", "cp852"), ("hu", "iso8859-2"), ("hu", "cp1250"), ("hu", "cp852"),
    ("sl", "cp1250"), ("hr", "iso8859-2"), ("ro", "iso8859-16"), ("lt", "iso8859-13"), ("lt", "cp1257"),
    ("lt", "iso8859-4"), ("lv", "cp1257"), ("tr", "iso8859-9"), ("tr", "cp1254"), ("tr", "iso8859-3"),
    ("el", "iso8859-7"), ("el", "cp1253"), ("ru", "koi8_r"), ("ru", "cp1251"), ("ru", "iso8859-5"),
    ("ru", "cp866"), ("ru", "cp855"), ("ru", "mac_cyrillic"), ("uk", "koi8_u"), ("uk", "cp1251"),
    ("uk", "mac_cyrillic"), ("uk", "cp1125"), ("bg", "cp1251"), ("bg", "iso8859-5"), ("bg", "koi8_r"),
    ("he", "iso8859-8"), ("he", "cp1255"), ("ar", "iso8859-6"), ("ar", "cp1256"), ("th", "tis-620"),
    ("th", "cp874"), ("ja", "shift_jis"), ("ja", "cp932"), ("ja", "euc_jp"), ("zh_CN", "gb2312"),
    ("zh_CN", "gbk"), ("zh_CN", "gb18030"), ("zh_CN", "hz"), ("zh_TW", "big5"), ("zh_TW", "cp950"),
    ("ko", "euc_kr"), ("ko", "cp949"),
]

# Decided without the detector: UTF-8, the Unicode forms without a mark,
# the ISO-2022 forms by their escape sequences.
WITHOUT_DETECTOR = [
    (lang, codec) for lang in ("fr", "pl", "ru", "el", "ja", "zh_CN", "ko", "ar")
    for codec in ("utf-8", "utf-16-le", "utf-16-be", "utf-32-le", "utf-32-be")
] + [("ja", "iso2022_jp"), ("ko", "iso2022_kr"), ("ja", "iso2022_jp_2"), ("zh_CN", "iso2022_jp_2")]


def has_detector():
    return detect(TEXTS["ru"].encode("koi8_r"))[0] != "CP1252"


class DetectTest(unittest.TestCase):
    def check(self, lang, codec):
        data = TEXTS[lang].encode(codec)
        name, mark = detect(data)
        self.assertEqual(mark, 0, (lang, codec, name))
        with kestrel.Converter("UTF-8", name) as c:
            got = c.convert(data).decode("utf-8")
        self.assertEqual(got, data.decode(codec), "%s in %s taken for %s" % (lang, codec, name))

    def test_with_the_detector(self):
        if not has_detector():
            self.skipTest("the library has no charset detector")
        for lang, codec in WITH_DETECTOR:
            with self.subTest(lang=lang, codec=codec):
                self.check(lang, codec)

    def test_without_the_detector(self):
        for lang, codec in WITHOUT_DETECTOR:
            with self.subTest(lang=lang, codec=codec):
                self.check(lang, codec)

    def test_marks(self):
        # Python writes the marks of utf-16 and utf-32 in the machine's
        # order; utf-8-sig writes EF BB BF.
        for lang in ("fr", "ja"):
            for codec, mark in (("utf-8-sig", 3), ("utf-16", 2), ("utf-32", 4)):
                data = TEXTS[lang].encode(codec)
                name, got = detect(data)
                self.assertEqual(got, mark, (lang, codec))
                with kestrel.Converter("UTF-8", name) as c:
                    self.assertEqual(c.convert(data[got:]).decode("utf-8"), TEXTS[lang], (lang, codec, name))

    def test_ascii(self):
        self.assertEqual(detect(TEXTS["en"].encode("ascii")), ("ASCII", 0))


if __name__ == "__main__":
    unittest.main()
