// vtseq: the command line front of the sequences control.
#include "platform/FileSizeSignal.h"
#include "tools/vtseq/VtseqCommandLine.h"
#include "tools/vtseq/VtseqRunner.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    IgnoreFileSizeSignal();
    QCoreApplication app(argc, argv);
    const std::vector<std::string> args(argv + 1, argv + argc);
    VtseqRequest request;
    std::string error;
    // A parse failure prints the error followed by the usage text and exits with 2, the same
    // status used when the password cannot be resolved.
    if (!ParseVtseqCommandLine(args, request, error)) {
        std::fprintf(stderr, "vtseq: %s\n\n%s", error.c_str(), VtseqUsage());
        return 2;
    }
    if (request.command == VtseqRequest::Command::Help) {
        std::fputs(VtseqUsage(), stdout);
        return 0;
    }
    // Register and Unregister return before the password is resolved, so they need none; Help
    // likewise exits with 0 before that.
    if (request.command == VtseqRequest::Command::Register || request.command == VtseqRequest::Command::Unregister)
        return CVtseqRunner::Register(request.command == VtseqRequest::Command::Unregister);
    // getenv gives null when the variable is unset, and that null is passed on to
    // ResolveVtseqPassword as it is.
    if (!ResolveVtseqPassword(request, std::getenv(kVtseqPasswordVariable), error)) {
        std::fprintf(stderr, "vtseq: %s\n", error.c_str());
        return 2;
    }
    CVtseqRunner runner(request);
    // The value Run returns becomes the process exit status.
    return runner.Run();
}
