#include "app/ui/ClipHarvestApp.h"

// Builds the application from the command line; returns what its Run returns.
int main(int argc, char** argv)
{
    CClipHarvestApp app(argc, argv);
    return app.Run();
}
