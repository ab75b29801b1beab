// Runs a fuzz target over the files of its corpus without libFuzzer, so the
// ordinary build replays every corpus file as a test: a property broken by
// a file aborts the run and fails the test.
//
//   <target> FILE-OR-FOLDER...

#include "fuzz/fuzz_support.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// A target without an initialiser gets this one.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int *, char ***) { return 0; }

namespace {

std::vector<std::uint8_t> readFile(const std::filesystem::path &path, bool *ok)
{
    std::ifstream in(path, std::ios::binary);
    *ok = bool(in);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

int main(int argc, char **argv)
{
    LLVMFuzzerInitialize(&argc, &argv);
    std::vector<std::filesystem::path> files;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path arg(argv[i]);
        std::error_code ec;
        if (std::filesystem::is_directory(arg, ec)) {
            for (const auto &entry : std::filesystem::recursive_directory_iterator(arg, ec))
                if (entry.is_regular_file())
                    files.push_back(entry.path());
        } else {
            files.push_back(arg);
        }
    }
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        std::fprintf(stderr, "No corpus files given.\n");
        return 1;
    }
    for (const auto &file : files) {
        bool ok = false;
        const std::vector<std::uint8_t> bytes = readFile(file, &ok);
        if (!ok) {
            std::fprintf(stderr, "Cannot read %s\n", file.c_str());
            return 1;
        }
        std::fprintf(stderr, "%s (%zu bytes)\n", file.c_str(), bytes.size());
        // An empty vector's data() may be null; libFuzzer never passes null.
        static const std::uint8_t none = 0;
        LLVMFuzzerTestOneInput(bytes.empty() ? &none : bytes.data(), bytes.size());
    }
    std::fprintf(stderr, "%zu corpus files replayed.\n", files.size());
    return 0;
}
