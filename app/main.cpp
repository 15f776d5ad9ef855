#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("clipharvest %s\n", CLIPHARVEST_VERSION);
        return 0;
    }
    std::fprintf(stderr, "clipharvest: not ready yet\n");
    return 1;
}
