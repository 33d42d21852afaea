// Runs a fuzz target over saved inputs without the fuzzer, so that the seed
// corpus and the crashers found so far are replayed as ordinary tests under
// any compiler.  Each input runs in a process of its own: one that fails (a
// check that aborts, a crash, an exit) is counted and named, and the others
// still run.
//
//   NAME_replay FILE-OR-DIRECTORY...
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Runs the target on FILE in a child process; true when it returned.
bool replay(const std::string &file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        perror(file.c_str());
        return false;
    }
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fflush(stdout);
    pid_t pid = fork();
    if (pid < 0) {
        perror("fork");
        return false;
    }
    if (pid == 0) {
        // An empty vector's data() may be null; hand over a valid pointer.
        uint8_t none = 0;
        const uint8_t *data = bytes.empty() ? &none : reinterpret_cast<const uint8_t *>(bytes.data());
        LLVMFuzzerTestOneInput(data, bytes.size());
        _exit(0);
    }
    int status;
    if (waitpid(pid, &status, 0) != pid) {
        perror("waitpid");
        return false;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    if (WIFSIGNALED(status))
        fprintf(stderr, "FAILED %s: signal %d\n", file.c_str(), WTERMSIG(status));
    else
        fprintf(stderr, "FAILED %s: exit status %d\n", file.c_str(), WEXITSTATUS(status));
    return false;
}

}  // namespace

int main(int argc, char **argv) {
    std::vector<std::string> files;
    for (int i = 1; i < argc; i++) collect(argv[i], files);
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        fprintf(stderr, "no inputs to replay\n");
        return 1;
    }
    size_t passed = 0, failed = 0;
    for (const std::string &file : files) (replay(file) ? passed : failed)++;
    printf("%zu passed, %zu failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
