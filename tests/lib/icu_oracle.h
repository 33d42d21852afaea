// ICU's transforms through tools/icu_oracle, for the library's tests:
// icu_oracle_path() is "" where the oracle is not built (the tests then
// skip), icu_transform() runs one transform over many texts.
#ifndef KESTREL_TESTS_ICU_ORACLE_H
#define KESTREL_TESTS_ICU_ORACLE_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Callers get the program's path here and pass it to icu_transform(), which sends the texts
// through a temporary file and reads the answers from a pipe, one line per text. A non-empty
// ICU_ORACLE overrides the built-in path, even when it names nothing executable.
inline std::string icu_oracle_path() {
    std::string path;
    const char *e = std::getenv("ICU_ORACLE");
    if (e && *e) {
        path = e;
    } else {
#ifdef KESTREL_ICU_ORACLE
        path = KESTREL_ICU_ORACLE;
#endif
    }
    return !path.empty() && access(path.c_str(), X_OK) == 0 ? path : std::string();
}

// ICU's transform `id` of each text (code points).
inline std::vector<std::vector<uint32_t>> icu_transform(const std::string &oracle, const std::string &id,
                                                        const std::vector<std::vector<uint32_t>> &texts) {
    char path[] = "/tmp/kestrel_icu.XXXXXX";
    int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    {
        // The inner scope closes the stream, so all the text is flushed before the command reads
        // the file.
        std::ofstream f(path);
        for (const auto &t : texts) {
            // {0x61, 0x3042} becomes "61 3042"; an empty text becomes a blank line.
            for (size_t i = 0; i < t.size(); i++) f << (i ? " " : "") << std::hex << t[i];
            f << "\n";
        }
    }
    close(fd);
    std::string cmd = "'" + oracle + "' transliterate '" + id + "' < " + path;
    FILE *p = popen(cmd.c_str(), "r");
    std::vector<std::vector<uint32_t>> out;
    std::string line;
    char buf[4096];
    while (p && std::fgets(buf, sizeof buf, p)) {
        line += buf;
        // A line longer than the buffer arrives in pieces, joined until its newline.
        if (line.back() != '\n') continue;
        std::vector<uint32_t> t;
        // A line starting with '-' yields an empty result, keeping later results aligned with
        // their texts.
        if (line[0] != '-') {
            std::istringstream in(line);
            unsigned long v;
            while (in >> std::hex >> v) t.push_back(uint32_t(v));
        }
        out.push_back(t);
        line.clear();
    }
    if (p) pclose(p);
    unlink(path);
    EXPECT_EQ(out.size(), texts.size()) << id;
    return out;
}

#endif
