// Runs the fuzz target once on each file named on the command line, as the
// fuzzer would, without libFuzzer: the regression test uses it in the normal
// build, where a fixed input must neither crash nor hang. The files are read
// first, since a target may change its working folder as it starts.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

int main(int argc, char **argv)
{
    std::vector<std::vector<uint8_t>> inputs;
    for (int i = 1; i < argc; i++) {
        std::ifstream in(argv[i], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", argv[i]);
            return 1;
        }
        inputs.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    LLVMFuzzerInitialize(&argc, &argv);
    for (const std::vector<uint8_t> &bytes : inputs)
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    return 0;
}
