// Loads the snapshot control library the way a host does and asks its factories for a
// control and a property page, in a process with no application, a core application or a
// GUI application (argument "none", "core" or "gui"); prints what each factory made.
#include <QCoreApplication>
#include <QGuiApplication>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <memory>

namespace {

using GetClassObject = int32_t (*)(const char*, void**);
using Factory = QObject* (*)(QObject*);

const char* Make(GetClassObject getClassObject, const char* classId)
{
    void* factory = nullptr;
    if (getClassObject(classId, &factory) != 0 || !factory)
        return "no factory";
    std::unique_ptr<QObject> object(reinterpret_cast<Factory>(factory)(nullptr));
    return object ? "object" : "none";
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    std::unique_ptr<QCoreApplication> application;
    if (std::strcmp(argv[2], "core") == 0)
        application = std::make_unique<QCoreApplication>(argc, argv);
    else if (std::strcmp(argv[2], "gui") == 0)
        application = std::make_unique<QGuiApplication>(argc, argv);
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 3;
    }
    auto getClassObject = reinterpret_cast<GetClassObject>(dlsym(library, "DllGetClassObject"));
    if (!getClassObject)
        return 4;
    std::printf("control: %s\n", Make(getClassObject, "{9CDD19FA-EF80-4269-9472-E65FDDC50241}"));
    std::printf("page: %s\n", Make(getClassObject, "{F0DCFCA4-5F74-4961-A2F4-884F3191328E}"));
    return 0;
}
