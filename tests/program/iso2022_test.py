"""Real text through the ISO 2022 encodings and HZ with the built verov: a
Japanese, a Chinese (simplified and traditional) and a Korean paragraph to
each encoding that carries them and back, from files and pipes; the bytes
against Python's codecs where it has the encoding; problems in such text
with their line and column; each input a text of its own."""
import unicodedata

from verovtest import ProgramTest, cannot_convert, incomplete, main, run

JAPANESE = """東京の朝は早い。駅前の小さな喫茶店では、店主が七時前からコーヒーを淹れている。
常連の田中さんは窓際の席に座り、新聞を広げて「今日も雨か」とつぶやいた。
メニューには「ブレンド 450円」「トースト・セット 680円」と手書きで書かれている。
Wi-Fiのパスワードは“kissa2024”、営業時間は午前7時〜午後6時です。
"""
HALFWIDTH = "看板の隅には半角で「ｷｯｻ ﾋﾅﾀ」とある。\n"
CHINESE = """今天下午，我们在图书馆讨论了下学期的研究计划。老师建议大家先阅读相关论文，再确定题目。
会议结束后，小王说：“明天早上八点在实验室见面，别迟到！”
参考资料：第3章、第7章（共120页），费用约￥45。
"""
TRADITIONAL = """臺北的夜市非常熱鬧，小吃攤一家接著一家。
我最喜歡的是蚵仔煎和珍珠奶茶，每次去都要排隊等二十分鐘。
"""
KOREAN = """오늘은 날씨가 맑고 따뜻합니다. 점심에는 친구와 함께 시장에 가서 김치찌개를 먹었습니다.
가격은 8,000원이었고, 맛이 정말 좋았어요! 한국(韓國)의 음식은 언제나 즐겁습니다.
다음 주에는 부산으로 여행을 갈 계획입니다.
"""

# (encoding, text, Python's codec or None, whether our bytes are Python's)
CASES = [
    ("ISO-2022-JP", JAPANESE, "iso2022_jp", True),
    ("ISO-2022-JP-1", JAPANESE, "iso2022_jp_1", True),
    ("ISO-2022-JP-2", JAPANESE + CHINESE + KOREAN, "iso2022_jp_2", False),
    ("ISO-2022-JP-3", JAPANESE, "iso2022_jp_3", True),
    ("ISO-2022-JP-2004", JAPANESE, "iso2022_jp_2004", True),
    ("ISO-2022-JP-EXT", JAPANESE + HALFWIDTH, "iso2022_jp_ext", True),
    ("JIS7", JAPANESE + HALFWIDTH, None, False),
    ("JIS8", JAPANESE + HALFWIDTH, None, False),
    ("ISO-2022-KR", KOREAN, "iso2022_kr", False),
    ("ISO-2022-CN", CHINESE + TRADITIONAL, None, False),
    ("ISO-2022-CN-EXT", CHINESE + TRADITIONAL, None, False),
    ("HZ", CHINESE, "hz", True),
]


class RealText(ProgramTest):
    def test_there_and_back(self):
        for name, text, codec, same in CASES:
            with self.subTest(name):
                path = self.file("text.txt", text.encode())
                there = run(["-f", "UTF-8", "-t", name, path])
                self.assertEqual((there.status, there.stderr), (0, b""), there)
                out = there.stdout
                self.assertTrue(all(b < 0x80 for b in out) or name == "JIS8")
                back = run(["-f", name, "-t", "UTF-8"], out)
                self.assertRun(back, 0, text.encode())
                if codec:
                    self.assertEqual(out.decode(codec), text)
                    theirs = text.encode(codec)
                    self.assertRun(run(["-f", name, "-t", "UTF-8"], theirs), 0, text.encode())
                    if same:
                        self.assertEqual(out, theirs)

    def test_between_the_encodings(self):
        # Straight from one stateful encoding to another.
        jp2 = run(["-f", "UTF-8", "-t", "ISO-2022-JP-2"], CHINESE.encode()).stdout
        cn = run(["-f", "ISO-2022-JP-2", "-t", "ISO-2022-CN"], jp2)
        self.assertEqual((cn.status, cn.stderr), (0, b""), cn)
        self.assertRun(run(["-f", "ISO-2022-CN", "-t", "HZ"], cn.stdout), 0, CHINESE.encode("hz"))
        self.assertRun(run(["-f", "HZ", "-t", "ISO-2022-JP-2"], CHINESE.encode("hz")), 0, jp2)

    def test_each_input_is_a_text_of_its_own(self):
        # Every file starts in the initial state and ends back in it; the
        # output is one, with ISO-2022-KR's announcement once, at its start.
        for name in ("ISO-2022-KR", "ISO-2022-JP", "HZ"):
            with self.subTest(name):
                text = {"ISO-2022-KR": KOREAN, "ISO-2022-JP": JAPANESE, "HZ": CHINESE}[name]
                first = text.splitlines(keepends=True)[0]
                second = text.splitlines(keepends=True)[1].rstrip("\n")
                a, b = self.file("a", first.encode()), self.file("b", second.encode())
                once = run(["-f", "UTF-8", "-t", name, a]).stdout
                alone = run(["-f", "UTF-8", "-t", name, b]).stdout
                if name == "ISO-2022-KR":
                    self.assertEqual(alone[:4], b"\x1b$)C")
                    alone = alone[4:]
                self.assertRun(run(["-f", "UTF-8", "-t", name, a, b]), 0, once + alone)
                both = self.file("both", once + alone)
                self.assertRun(run(["-f", name, "-t", "UTF-8", both]), 0, (first + second).encode())


class Problems(ProgramTest):
    def test_a_character_the_target_lacks(self):
        result = run(["-f", "UTF-8", "-t", "ISO-2022-JP"], KOREAN.encode())
        self.assertRun(result, 1, b"", cannot_convert(1, 0))
        # KS X 1001 has the hanja 我 but not the simplified 们.
        line = KOREAN.splitlines()[1] + " 我们"
        before = line[:line.index("们")]
        column = sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in before)
        result = run(["-f", "UTF-8", "-t", "ISO-2022-KR"], ("한국\n" + line + "\n").encode())
        self.assertRun(result, 1, None, cannot_convert(2, column))
        self.assertEqual(run(["-f", "ISO-2022-KR", "-t", "UTF-8"], result.stdout).stdout,
                         ("한국\n" + before).encode())

    def test_an_escape_cut_off_at_the_end(self):
        data = JAPANESE.encode("iso2022_jp") + "日本".encode("iso2022_jp")[:-3] + b"\x1b("
        lines = JAPANESE.count("\n")
        result = run(["-f", "ISO-2022-JP", "-t", "UTF-8"], data)
        self.assertRun(result, 1, (JAPANESE + "日本").encode(), incomplete(lines + 1, 4))

    def test_an_escape_that_the_encoding_lacks(self):
        # GB 2312's designation (Python's ESC $ ( A) is ISO-2022-JP-2's, not
        # ISO-2022-JP's.
        data = ("東京\n大阪で".encode("iso2022_jp") + "们".encode("iso2022_jp_2"))
        result = run(["-f", "ISO-2022-JP", "-t", "UTF-8"], data)
        self.assertRun(result, 1, "東京\n大阪で".encode(), cannot_convert(2, 6))
        self.assertRun(run(["-f", "ISO-2022-JP-2", "-t", "UTF-8"], data), 0, "東京\n大阪で们".encode())
        result = run(["-c", "-f", "ISO-2022-JP", "-t", "UTF-8"], data)
        # The ESC alone is dropped; the rest reads as ASCII.
        self.assertRun(result, 1, "東京\n大阪で$(ACG".encode(), b"")


if __name__ == "__main__":
    main()
