// Reading a script's source from a file. The size is capped because a path
// may name a device or pipe that never ends (`include("/dev/zero")`), and
// waiting for that would hang the program rather than fail it.
#include <cstdio>
#include "script.h"

namespace fe {

static const size_t kLargestSource = size_t(64) << 20;

bool readSourceFile(const std::string &path, std::string &out, std::string &why)
{
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) {
        why = "Unable to open script file \"" + path + "\"";
        return false;
    }
    out.clear();
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        if (out.size() + n > kLargestSource) {
            std::fclose(f);
            why = "Script file \"" + path + "\" is larger than 64 MB";
            return false;
        }
        out.append(buf, n);
    }
    std::fclose(f);
    return true;
}

}  // namespace fe
