#include <cstdio>
#include <cstring>

#include "app/core/ProductVersion.h"

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("clipharvest %s\n", CLIPHARVEST_VERSION_TEXT);
        return 0;
    }
    std::fprintf(stderr, "clipharvest: not ready yet\n");
    return 1;
}
