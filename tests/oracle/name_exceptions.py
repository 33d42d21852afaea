"""The names of the WHATWG Encoding Standard, Python's codecs and ICU's
converters that do not open here the encoding their source gives them, each
with the reason.  Every other name of the three sources opens here what it
names there (tests/oracle/names_test.py checks them by behaviour); for
these, the test checks the outcome stated: the encoding opened here, or None
when the name is refused.

Where two sources give one name different encodings, it follows one of
them and is an exception for the other: the common names follow the
vendor's or the standard's published mapping (Python's tables, mostly),
and ICU's variants stay reachable under ICU's converter names."""


class Group:
    def __init__(self, source, reason, names):
        self.source = source
        self.reason = " ".join(reason.split())
        # {canonical name here, or None: the source's names, blank-separated}
        self.names = {here: text.split() for here, text in names.items()}


GROUPS = [
    # --- WHATWG ------------------------------------------------------------
    Group("whatwg", """
        Browsers read these labels as Windows' supersets (windows-1252,
        windows-1254, windows-874), for pages that are mislabelled.  Here
        they are the standards they name: ISO 8859-1, ASCII, ISO 8859-9,
        ISO 8859-11 and TIS 620, where bytes 0x80 to 0x9F are C1 controls
        or undefined, not typographic characters.""", {
        "ASCII": "ansi_x3.4-1968 ascii us-ascii",
        "ISO-8859-1": "cp819 csisolatin1 ibm819 iso-8859-1 iso-ir-100 iso8859-1 iso88591 iso_8859-1 "
                      "iso_8859-1:1987 l1 latin1",
        "ISO-8859-9": "csisolatin5 iso-8859-9 iso-ir-148 iso8859-9 iso88599 iso_8859-9 iso_8859-9:1989 l5 latin5",
        "ISO-8859-11": "iso-8859-11 iso8859-11 iso885911",
        "TIS-620": "tis-620",
    }),
    Group("whatwg", """
        Browsers read these labels as Windows' code pages: Shift_JIS as
        CP932, EUC-KR as CP949, GB2312 as GBK and Big5 as Big5-HKSCS.  Here
        each keeps the standard it names, as in Python and (mostly) ICU;
        the code pages have names of their own (CP932, CP949, GBK and
        CP936, BIG5-HKSCS).  Text written on Windows as "Shift_JIS" is
        usually CP932 (verov(1) says so).""", {
        "SHIFT_JIS": "csshiftjis shift-jis shift_jis sjis x-sjis",
        "EUC-KR": "cseuckr csksc56011987 euc-kr iso-ir-149 korean ks_c_5601-1987 ks_c_5601-1989 ksc5601 ksc_5601",
        "GB2312": "chinese csgb2312 csiso58gb231280 gb2312 gb_2312 gb_2312-80 iso-ir-58",
        "BIG5": "big5 cn-big5 csbig5 x-x-big5",
    }),
    Group("whatwg", """
        Browsers read UTF-16 without a byte-order mark as little-endian.
        Here, as RFC 2781 says and ICU does, it is big-endian; a mark decides
        either way.""", {
        "UTF-16": "utf-16",
    }),
    Group("whatwg", """
        WHATWG maps these labels to its "replacement" encoding, which
        refuses all input so that a browser never runs script through a
        stateful encoding.  A converter reads the encodings they name.""", {
        "ISO-2022-KR": "csiso2022kr iso-2022-kr",
        "HZ": "hz-gb-2312",
        "ISO-2022-CN": "iso-2022-cn",
        "ISO-2022-CN-EXT": "iso-2022-cn-ext",
    }),
    Group("whatwg", """
        GB18030 here is the edition of 2022, which puts eighteen characters
        that the 2005 edition had in the private use area at their standard
        code points (0xA6D9 = U+FE10).  The oracle of WHATWG's gb18030 here
        is Python's codec, which has the mappings of 2000 (GB18030-2000
        here).""", {
        "GB18030": "gb18030",
    }),
    Group("whatwg", """
        CP932 writes IBM's extensions (small Roman numerals, the 388
        kanji) in their own rows FA to FC, as Windows, ICU and WHATWG's
        own encoder do, and still reads the NEC-selected copies in rows ED
        and EE.  The oracle of WHATWG's labels here is Python's cp932,
        which writes those copies.""", {
        "CP932": "ms932 ms_kanji windows-31j",
    }),
    # --- Python ------------------------------------------------------------
    Group("python", """
        CP932 writes IBM's extensions in their own rows FA to FC, as
        Windows, ICU and WHATWG do; Python's cp932 writes the NEC-selected
        copies in rows ED and EE.  Both are read.""", {
        "CP932": "cp932 932 ms932 ms_kanji mskanji",
    }),
    Group("python", """
        CP875 writes U+001A as EBCDIC's SUB, 0x3F, as ICU does; Python's
        table writes 0xFD.""", {
        "CP875": "cp875",
    }),
    Group("python", """
        EUC-KR reads the Hangul filler A4D4 that ends the input, or that
        no eight-byte syllable follows, as U+3164, as KS X 1001 and ICU
        do, so that it reads its own output; Python's euc_kr takes it for
        the start of an incomplete syllable.""", {
        "EUC-KR": "euc_kr euckr korean ks_c_5601 ks_c_5601_1987 ks_x_1001 ksc5601 ksx1001 x_mac_korean",
    }),
    Group("python", """
        Codecs from bytes to bytes, not character encodings: base64, hex,
        quoted-printable and uuencode transfer encodings, bz2 and zlib
        compression.""", {
        None: "base64 base64_codec base_64 bz2 bz2_codec hex hex_codec quopri quopri_codec "
              "quoted_printable quotedprintable uu uu_codec zip zlib zlib_codec",
    }),
    Group("python", """
        ROT13: a codec from text to text (str to str), not an encoding of
        characters as bytes.""", {
        None: "rot13 rot_13 rot-13",
    }),
    Group("python", """
        Windows only: the process's ANSI and OEM code pages, which "char" is
        here; Python has no codec of these names on other systems.""", {
        None: "mbcs dbcs ansi oem",
    }),
    Group("python", """
        charmap is Python's codec for a mapping table given by the caller;
        undefined is its codec that refuses all input (a placeholder for a
        default encoding).  Neither is an encoding of its own.""", {
        None: "charmap undefined",
    }),
    Group("python", """
        Encodings of domain names, not of text streams: idna converts a
        name label by label with nameprep, punycode a whole string at once
        (where each character goes depends on all the others, so it cannot
        be converted in pieces).""", {
        None: "idna punycode",
    }),
    Group("python", """
        Python's utf-16 and utf-32 read text without a byte-order mark in
        the machine's byte order (little-endian on x86) and write that
        order.  Here, as RFC 2781 says and ICU reads, big-endian; a mark
        decides either way.""", {
        "UTF-16": "utf_16 utf-16 u16 utf16",
        "UTF-32": "utf_32 utf-32 u32 utf32",
    }),
    Group("python", """
        Python calls its GBK cp936.  Windows' code page 936 (CP936 here, as
        ICU's windows-936) has the euro sign at 0x80 and 0xFF in the private
        use area, which GBK lacks.""", {
        "CP936": "936 cp936 ms936",
    }),
    Group("python", """
        gb18030 in Python 3.11 has the mappings of GB 18030-2000 (0xA8BC =
        U+E7C7), GB18030-2000 here.  GB18030 here is the current edition of
        2022.""", {
        "GB18030": "gb18030",
    }),
    Group("python", """
        Python's ISO-2022-JP decoders take SO and SI (0x0E, 0x0F) for control
        characters, which RFC 1468 has no use for, and pass an ESC that
        begins no escape sequence through as a character.  Here, as in ICU
        and the WHATWG standard, both are invalid.""", {
        "ISO-2022-JP": "iso2022_jp csiso2022jp iso2022jp iso_2022_jp",
        "ISO-2022-JP-1": "iso2022_jp_1 iso2022jp_1 iso_2022_jp_1",
        "ISO-2022-JP-2": "iso2022_jp_2 iso2022jp_2 iso_2022_jp_2",
        "ISO-2022-JP-2004": "iso2022_jp_2004 iso2022jp_2004 iso_2022_jp_2004",
        "ISO-2022-JP-3": "iso2022_jp_3 iso2022jp_3 iso_2022_jp_3",
        "ISO-2022-JP-EXT": "iso2022_jp_ext iso2022jp_ext iso_2022_jp_ext",
    }),
    Group("python", """
        Python's ISO-2022-KR decoder reads the bytes after SO as ASCII while
        nothing is designated, and passes an ESC that begins no escape
        sequence through as a character.  Here, as in ICU, both are
        invalid.""", {
        "ISO-2022-KR": "iso2022_kr csiso2022kr iso2022kr iso_2022_kr",
    }),
    Group("python", """
        Python's HZ decoder refuses "~}" in ASCII mode, which ICU writes at
        the start of its output; here it is read (as nothing), so that ICU's
        HZ reads too.""", {
        "HZ": "hz hz_gb hz_gb_2312 hzgb",
    }),
    Group("python", """
        An escape that the end of the input cuts short (a last "\\", "\\1"
        or "\\x4") is incomplete here, as the next piece of a stream may
        complete it; Python, which sees its whole input at once, reads it as
        it stands.""", {
        "UNICODE-ESCAPE": "unicode_escape unicode-escape",
        "RAW-UNICODE-ESCAPE": "raw_unicode_escape raw-unicode-escape",
    }),
    # --- ICU ---------------------------------------------------------------
    Group("icu", """
        ICU's tables of IBM's PC code pages swap three controls (0x1A, 0x1C,
        0x7F) as IBM's host tables do, and several read some symbols
        otherwise (0xE6 as U+03BC).  The common names have the tables of
        DOS, Windows and Python here; ICU's stay under its converter names
        (IBM-437_P100-1995 ...).""", {
        "CP437": "ibm-437 IBM437 cp437 437 csPC8CodePage437 windows-437",
        "CP720": "windows-720 DOS-720",
        "CP737": "ibm-737 IBM737 cp737 windows-737 737",
        "CP775": "ibm-775 IBM775 cp775 csPC775Baltic windows-775 775",
        "CP850": "ibm-850 IBM850 cp850 850 csPC850Multilingual windows-850",
        "CP852": "ibm-852 IBM852 cp852 852 csPCp852 windows-852",
        "CP855": "ibm-855 IBM855 cp855 855 csIBM855 windows-855",
        "CP856": "ibm-856 IBM856 cp856 856",
        "CP857": "ibm-857 IBM857 cp857 857 csIBM857 windows-857",
        "CP858": "ibm-858 IBM00858 CCSID00858 CP00858 PC-Multilingual-850+euro cp858 windows-858",
        "CP860": "ibm-860 IBM860 cp860 860 csIBM860",
        "CP861": "ibm-861 IBM861 cp861 861 cp-is csIBM861 windows-861",
        "CP862": "ibm-862 IBM862 cp862 862 csPC862LatinHebrew DOS-862 windows-862",
        "CP863": "ibm-863 IBM863 cp863 863 csIBM863",
        "CP864": "ibm-864 IBM864 cp864 csIBM864",
        "CP865": "ibm-865 IBM865 cp865 865 csIBM865",
        "CP866": "ibm-866 IBM866 cp866 866 csIBM866 windows-866",
        "CP869": "ibm-869 IBM869 cp869 869 cp-gr csIBM869 windows-869",
        "CP1125": "ibm-1125 cp1125",
        "CP874": "cp874",
        "TIS-620": "tis620.2533",
    }),
    Group("icu", """
        ICU's tables of Windows' code pages (windows-1250 ..., windows-874-2000,
        windows-936-2000, windows-949-2000, windows-950-2000) read the bytes
        that Microsoft leaves undefined as C1 controls or private use
        characters, so that they pass unnoticed.  Here, as in Microsoft's
        published tables and Python's, they are undefined and reported.  ICU
        also opens these tables for TIS-620, Big5, GBK and the names of KS X
        1001, which here are the standards they name.""", {
        "CP1250": "windows-1250 cp1250",
        "CP1251": "windows-1251 cp1251",
        "CP1252": "windows-1252 cp1252",
        "CP1253": "windows-1253 cp1253",
        "CP1254": "windows-1254 cp1254",
        "CP1255": "windows-1255 cp1255",
        "CP1257": "windows-1257 cp1257",
        "CP1258": "windows-1258 cp1258",
        "CP874": "windows-874 MS874",
        "TIS-620": "TIS-620",
        "BIG5": "Big5 csBig5",
        "CP949": "windows-949 ms949",
        "CP950": "windows-950 ms950",
        "GBK": "GBK",
        "EUC-KR": "KS_C_5601-1987 KSC_5601 KS_C_5601-1989 csKSC56011987 korean iso-ir-149",
    }),
    Group("icu", """
        ICU opens IBM's tables for these names of Windows' East Asian code
        pages and for Shift_JIS: ibm-943, ibm-949 and ibm-950, with IBM's
        control codes (0x1A, 0x1C and 0x7F swapped) and readings of their
        own.  Here CP932, CP949 and CP950 are Microsoft's tables and
        Shift_JIS is JIS X 0208's, as in Python.""", {
        "CP932": "cp932 MS_Kanji windows-31j csWindows31J x-ms-cp932 windows-932 ms932",
        "CP949": "cp949 949",
        "CP950": "cp950 950",
        "SHIFT_JIS": "Shift_JIS csShiftJIS x-sjis sjis",
    }),
    Group("icu", """
        ICU's EUC tables read the single bytes 0x80 to 0x8D (and more) as
        C1 controls, and euc-jp-2007 reads JIS X 0208 as Microsoft does
        (0xA1C1 = U+FF5E); ibm-1383 reads 0xA3A7 as U+00B4.  Here EUC-JP,
        EUC-KR and GB2312 are the EUC forms of the standards, as in
        Python.""", {
        "EUC-JP": "EUC-JP Extended_UNIX_Code_Packed_Format_for_Japanese csEUCPkdFmtJapanese X-EUC-JP ujis",
        "EUC-KR": "EUC-KR csEUCKR",
        "GB2312": "GB2312 csGB2312 EUC-CN",
    }),
    Group("icu", """
        ICU opens ibm-5478, GB 2312 alone without ASCII, for the names of
        the character set.  Here they are GB2312 in its EUC form, as in
        Python (and WHATWG reads them as GBK, its superset).""", {
        "GB2312": "GB_2312-80 chinese iso-ir-58 csISO58GB231280 gb2312-1980",
    }),
    Group("icu", """
        ICU's IBM and EBCDIC tables of these code pages read some symbols
        otherwise than the vendors' published tables (macron and overline,
        middle dot and bullet, Arabic presentation forms, the lira and euro
        signs).  The common names have the published tables here, as in
        Python; ICU's stay under its converter names.""", {
        "CP1006": "ibm-1006 IBM1006 cp1006 1006",
        "CP1026": "ibm-1026 IBM1026 CP1026 csIBM1026 1026",
        "CP273": "ibm-273 IBM273 CP273 csIBM273 ebcdic-de 273",
        "CP424": "ibm-424 IBM424 cp424 ebcdic-cp-he csIBM424 424",
        "CP875": "ibm-875 IBM875 cp875 875",
        "HP-ROMAN8": "ibm-1051 hp-roman8 roman8 r8 csHPRoman8",
    }),
    Group("icu", """
        ICU's ibm-1375, which it calls Big5-HKSCS, keeps the HKSCS characters
        of rows 0x87 to 0xA0 and four codes for a letter with a combining
        mark in the private use area.  Here BIG5-HKSCS is HKSCS-2008, as in
        Python.""", {
        "BIG5-HKSCS": "Big5-HKSCS HKSCS-BIG5",
    }),
    Group("icu", """
        ICU 72's gb18030 has the mappings of GB 18030-2005 (GB18030-2005
        here); GB18030 here is the current edition of 2022, which puts
        eighteen characters that 2005 had in the private use area at their
        standard code points (0xA6D9 = U+FE10).""", {
        "GB18030": "gb18030 ibm-1392 windows-54936 GB18030",
    }),
    Group("icu", """
        ICU's GSM 03.38 reads an escape (0x1B) that its extension table
        lacks, and a last one, as a space; here they are invalid.""", {
        "GSM-03.38": "gsm-03.38-2009 GSM0338",
    }),
    Group("icu", """
        UCS-2 is the BMP alone, as ISO 10646 defines it; ICU opens UTF-16
        for it.  UnicodeBig and UnicodeLittle are the Unix names of UCS-2BE
        and UCS-2LE without a mark here; ICU's are Java's UTF-16 with a
        mark.""", {
        "UCS-2": "ISO-10646-UCS-2 csUnicode ucs-2",
        "UCS-2BE": "UnicodeBig",
        "UCS-2LE": "UnicodeLittle",
    }),
    Group("icu", """
        Code page 1200 is UTF-16LE in Windows; ICU files cp1200 under
        UTF-16BE (IBM's CCSID 1200).""", {
        "UTF-16LE": "cp1200",
    }),
    Group("icu", """
        ICU's UTF-7 refuses control characters written directly, other than
        TAB, CR and LF; here, as in Python and mail software, they are
        read.""", {
        "UTF-7": "UTF-7 windows-65000 unicode-1-1-utf-7 unicode-2-0-utf-7",
    }),
    Group("icu", """
        ICU's ISO-2022-JP family reads JIS X 0208 through its Windows table
        (0x2141 = U+FF5E, 0x2171 = U+FFE0, 0x2142 = U+2225) and has the
        user-defined rows of KS C 5601 in the private use area, and its JIS7
        refuses control characters after SO.  Here JIS X 0208 is read as
        JIS defines it, as in Python.""", {
        "ISO-2022-JP": "ISO_2022,locale=ja,version=0 ISO-2022-JP csISO2022JP x-windows-iso2022jp x-windows-50220",
        "ISO-2022-JP-1": "ISO_2022,locale=ja,version=1 ISO-2022-JP-1 JIS_Encoding csJISEncoding ibm-5054 JIS "
                         "x-windows-50221",
        "ISO-2022-JP-2": "ISO_2022,locale=ja,version=2 ISO-2022-JP-2 csISO2022JP2",
        "JIS7": "ISO_2022,locale=ja,version=3 JIS7",
        "JIS8": "ISO_2022,locale=ja,version=4 JIS8",
    }),
    Group("icu", """
        ICU's ISO-2022-KR: version 0 reads KS C 5601 and ASCII through
        IBM's tables (0x5C as the won sign, 0x1A, 0x1C and 0x7F swapped);
        version 1 (IBM's CCSID 25546) has the user-defined rows in the
        private use area and refuses control characters after SO.  Here
        ISO-2022-KR is RFC 1557's, as in Python.""", {
        "ISO-2022-KR": "ISO_2022,locale=ko,version=0 ISO-2022-KR csISO2022KR ISO_2022,locale=ko,version=1 ibm-25546",
    }),
    Group("icu", """
        ICU's ISO-2022-CN reads GB 2312's 0x2327 as U+00B4 (GB 2312 has
        U+FF07 there, as Python's gb2312 reads it); its ISO-2022-CN-EXT also
        lacks the CNS 11643 planes 3 to 7 that RFC 1922 gives it, which are
        here; its ISO-2022-CN-CNS reads as ISO-2022-CN but writes nothing
        beyond ASCII, where here it writes CNS 11643 planes 1 and 2.""", {
        "ISO-2022-CN": "ISO_2022,locale=zh,version=0 ISO-2022-CN csISO2022CN x-ISO-2022-CN-GB",
        "ISO-2022-CN-EXT": "ISO_2022,locale=zh,version=1 ISO-2022-CN-EXT",
        "ISO-2022-CN-CNS": "ISO_2022,locale=zh,version=2 ISO-2022-CN-CNS x-ISO-2022-CN-CNS",
    }),
    Group("icu", """
        ICU's HZ drops a "~" at the end of the input; here it is incomplete,
        as in Python.""", {
        "HZ": "HZ HZ-GB-2312",
    }),
    Group("icu", """
        ICU's ISCII for Gurmukhi holds a consonant and halant (0xE8) back, to
        read a doubled consonant as ADDAK, and drops the consonant when the
        input ends after them; here both are read.  And as in every script
        (below), INV at the end of the input is ZWJ.""", {
        "ISCII-GURMUKHI": "ISCII,version=2 x-iscii-pa windows-57011 iscii-gur",
    }),
    Group("icu", """
        ICU's ISCII finds INV (0xD9) at the end of the input incomplete,
        though it writes a final ZWJ as INV; here it is ZWJ, so that what
        either writes reads back.""", {
        "ISCII-DEVANAGARI": "ISCII,version=0 x-ISCII91 x-iscii-de windows-57002 iscii-dev ibm-4902",
        "ISCII-BENGALI": "ISCII,version=1 x-iscii-be windows-57003 iscii-bng windows-57006 x-iscii-as",
        "ISCII-GUJARATI": "ISCII,version=3 x-iscii-gu windows-57010 iscii-guj",
        "ISCII-ORIYA": "ISCII,version=4 x-iscii-or windows-57007 iscii-ori",
        "ISCII-TAMIL": "ISCII,version=5 x-iscii-ta windows-57004 iscii-tml",
        "ISCII-TELUGU": "ISCII,version=6 x-iscii-te windows-57005 iscii-tlg",
        "ISCII-KANNADA": "ISCII,version=7 x-iscii-ka windows-57008 iscii-knd",
        "ISCII-MALAYALAM": "ISCII,version=8 x-iscii-ma windows-57009 iscii-mlm",
    }),
    Group("icu", """
        Java's name for guessing among Shift_JIS, EUC-JP and ISO-2022-JP;
        ICU opens plain ibm-943 (Shift_JIS) for it, which would misread the
        other two.  Refused here.""", {
        None: "x-JISAutoDetect",
    }),
    Group("icu", """
        X11's Compound Text (the encoding of the X selection, ISO 2022 with
        the ISO 8859 sets and the East Asian ones designated as needed) and
        Lotus's LMBCS (the text of Lotus Notes and 1-2-3, fourteen code
        pages behind group bytes): whole multibyte encodings that files and
        pipes hardly ever carry.  Not supported here.""", {
        None: "x11-compound-text COMPOUND_TEXT x-compound-text LMBCS-1 lmbcs ibm-65025",
    }),
]


def table():
    """{(source, name): canonical name here or None} of every exception."""
    res = {}
    for g in GROUPS:
        for here, names in g.names.items():
            for n in names:
                key = (g.source, n)
                if key in res:
                    raise ValueError(f"{g.source}:{n} is listed twice")
                res[key] = here
    return res
