// Runs a fuzz target over saved inputs without the fuzzer, so that the seed
// corpus and the crashers found so far are replayed as ordinary tests under
// any compiler.
//
//   NAME_replay FILE-OR-DIRECTORY...
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

void collect(const std::string &path, std::vector<std::string> &files) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        perror(path.c_str());
        exit(1);
    }
    if (!S_ISDIR(st.st_mode)) {
        files.push_back(path);
        return;
    }
    DIR *dir = opendir(path.c_str());
    if (dir == nullptr) {
        perror(path.c_str());
        exit(1);
    }
    while (struct dirent *e = readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        collect(path + "/" + name, files);
    }
    closedir(dir);
}

}  // namespace

int main(int argc, char **argv) {
    std::vector<std::string> files;
    for (int i = 1; i < argc; i++) collect(argv[i], files);
    std::sort(files.begin(), files.end());
    for (const std::string &file : files) {
        std::ifstream in(file, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // An empty vector's data() may be null; hand over a valid pointer.
        uint8_t none = 0;
        const uint8_t *data = bytes.empty() ? &none : reinterpret_cast<const uint8_t *>(bytes.data());
        LLVMFuzzerTestOneInput(data, bytes.size());
    }
    if (files.empty()) {
        fprintf(stderr, "no inputs to replay\n");
        return 1;
    }
    printf("%zu passed, 0 failed\n", files.size());
    return 0;
}
