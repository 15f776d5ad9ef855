// Feeds arbitrary bytes to vtseq's command line parser as arguments separated by NUL bytes.
#include "fuzz/FuzzArguments.h"
#include "tools/vtseq/VtseqCommandLine.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<std::string> args = ArgumentsOf(data, size);
    VtseqRequest request;
    std::string error;
    ParseVtseqCommandLine(args, request, error);
    return 0;
}
