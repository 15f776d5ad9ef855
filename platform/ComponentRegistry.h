#pragma once

#include <string>

class QObject;

// The registry of component libraries. A library registers its classes (class id, ProgID,
// display name, its own path) in the user's settings under "Software\Classes"; a host
// creates an object by class id or ProgID: the registry loads the library and asks its
// exported DllGetClassObject for the class's factory.
//
// Every library of components exports, with C linkage:
//   int32_t DllRegisterServer();
//   int32_t DllUnregisterServer();
//   int32_t DllGetClassObject(const char* classId, void** factory); // a ComponentFactory
//   int32_t DllCanUnloadNow();                                      // 0: no object alive
class CComponentRegistry {
public:
    using Factory = QObject* (*)(QObject* parent);

    static constexpr int32_t kOk = 0;
    static constexpr int32_t kFalse = 1;
    static constexpr int32_t kClassNotAvailable = static_cast<int32_t>(0x80040111);
    static constexpr int32_t kRegistrationFailed = static_cast<int32_t>(0x80040201);

    static bool Register(const std::string& classId, const std::string& progId, const std::string& name,
                         const std::string& libraryPath);
    static bool Unregister(const std::string& classId, const std::string& progId);
    // The class id a ProgID stands for ("" when not registered); a class id gives itself.
    static std::string ClassIdOf(const std::string& classIdOrProgId);
    // The library that implements a class, "" when not registered.
    static std::string LibraryOf(const std::string& classIdOrProgId);
    // The file of the loaded library that holds `address` (a function of the library), with
    // links resolved: what a library registers as its own path. "" when it cannot be told.
    static std::string LibraryPathOf(const void* address);
    // A new object of the class, or null with `error` saying why.
    static QObject* Create(const std::string& classIdOrProgId, QObject* parent, std::string& error);
};
