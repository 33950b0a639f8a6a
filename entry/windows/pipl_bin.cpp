// Build-time tool: writes the module's property list bytes to a file, which the
// Windows resource script then embeds as resource "PIPL" 16000.
// Built for the build machine from the very table the module links.
#include <cstdio>

#include "entry/pipl.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: pipl_bin OUTPUT\n");
        return 2;
    }
    std::FILE* f = std::fopen(argv[1], "wb");
    if (!f) {
        std::fprintf(stderr, "pipl_bin: cannot write %s\n", argv[1]);
        return 1;
    }
    const bool ok = std::fwrite(PiPLResource.data(), 1, PiPLResource.size(), f) ==
                    PiPLResource.size();
    if (std::fclose(f) != 0 || !ok) {
        std::remove(argv[1]);
        return 1;
    }
    return 0;
}
