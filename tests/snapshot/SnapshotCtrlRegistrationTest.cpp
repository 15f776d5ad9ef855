/*
 * Checks the snapshot control library's registration entry points against the component registry,
 * with settings kept in a temporary folder. EntryPoints loads the library and looks up its four
 * entry points. The first test registers, creates each class by class id and by name, checks the
 * unload answer, then unregisters. Other tests cover a settings store that cannot be written and a
 * host process that has no widget application.
 */
#include "platform/ComponentRegistry.h"
#include "platform/SettingsStore.h"
#include "snapshot/KivoraSnapshotCtrl.h"
#include "snapshot/KivoraSnapshotPropPage.h"
#include "snapshot/Registration.h"

#include "tests/support/RunProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <memory>

namespace {

// The library's own entry points, found in it and not in another library of the program
// that has entry points of the same names.
struct EntryPoints {
    using Call = int32_t (*)();
    using GetClassObject = int32_t (*)(const char*, void**);
    void* handle = nullptr;
    Call registerServer = nullptr;
    Call unregisterServer = nullptr;
    Call canUnloadNow = nullptr;
    GetClassObject getClassObject = nullptr;

    // RTLD_LOCAL, together with dlsym on this handle, picks the library's own symbols over any
    // same-named ones already loaded.
    EntryPoints() : handle(dlopen(KIVORASNAPSHOT_PATH, RTLD_NOW | RTLD_LOCAL))
    {
        if (!handle)
            return;
        registerServer = reinterpret_cast<Call>(dlsym(handle, "DllRegisterServer"));
        unregisterServer = reinterpret_cast<Call>(dlsym(handle, "DllUnregisterServer"));
        canUnloadNow = reinterpret_cast<Call>(dlsym(handle, "DllCanUnloadNow"));
        getClassObject = reinterpret_cast<GetClassObject>(dlsym(handle, "DllGetClassObject"));
    }
    // The library is closed only when dlopen succeeded.
    ~EntryPoints()
    {
        if (handle)
            dlclose(handle);
    }
    // Tests assert this before calling any entry point, because a missing symbol leaves its
    // pointer null.
    bool Complete() const { return registerServer && unregisterServer && canUnloadNow && getClassObject; }
};

} // namespace

TEST(SnapshotCtrlRegistrationTest, HostsCreateControlAndPageByClassIdOrProgIdOnceRegistered)
{
    CTempDir settings;
    // Registration writes into this temporary folder, so the test starts with nothing registered.
    CSettingsStore::SetFolder(CSettingsStore::Hive::CurrentUser, settings.Path());
    const EntryPoints library;
    ASSERT_TRUE(library.Complete()) << dlerror();

    const struct {
        const char* classId;
        const char* progId;
        bool isControl;
    } classes[] = {
        {CKivoraSnapshotCtrl::kClassId, CKivoraSnapshotCtrl::kProgId, true},
        {CKivoraSnapshotPropPage::kClassId, CKivoraSnapshotPropPage::kProgId, false},
    };
    std::string error;
    for (const auto& c : classes) {
        for (const char* name : {c.classId, c.progId}) {
            // Before registration neither name resolves, and the error text names what was asked
            // for.
            EXPECT_EQ(CComponentRegistry::Create(name, nullptr, error), nullptr) << name;
            EXPECT_EQ(error, std::string(name) + " is not registered");
        }
    }

    ASSERT_EQ(library.registerServer(), CComponentRegistry::kOk);
    // The registry records the path of the library that was loaded.
    EXPECT_EQ(CComponentRegistry::LibraryOf(CKivoraSnapshotCtrl::kProgId), KIVORASNAPSHOT_PATH);
    for (const auto& c : classes) {
        EXPECT_EQ(CComponentRegistry::ClassIdOf(c.progId), c.classId);
        for (const char* name : {c.classId, c.progId}) {
            std::unique_ptr<QObject> object(CComponentRegistry::Create(name, nullptr, error));
            ASSERT_NE(object, nullptr) << name << ": " << error;
            if (c.isControl) {
                EXPECT_NE(qobject_cast<CKivoraSnapshotCtrl*>(object.get()), nullptr) << name;
            } else {
                auto* page = qobject_cast<CKivoraSnapshotPropPage*>(object.get());
                ASSERT_NE(page, nullptr) << name;
                EXPECT_EQ(page->windowTitle(), "General");
            }
            // The object is still held at this point, so the library says it cannot unload; once
            // every object is destroyed it answers kOk.
            EXPECT_EQ(library.canUnloadNow(), CComponentRegistry::kFalse) << "an object is alive";
        }
    }
    EXPECT_EQ(library.canUnloadNow(), CComponentRegistry::kOk);

    // Starting from 1 shows that a failed call writes nullptr instead of leaving the pointer as it
    // was.
    void* factory = reinterpret_cast<void*>(1);
    EXPECT_EQ(library.getClassObject("{79DB704D-8E6C-4C36-9DDB-64B2844C82BD}", &factory),
              CComponentRegistry::kClassNotAvailable);
    EXPECT_EQ(factory, nullptr);

    // After unregistering, both names fail to create again.
    ASSERT_EQ(library.unregisterServer(), CComponentRegistry::kOk);
    for (const auto& c : classes) {
        EXPECT_EQ(CComponentRegistry::Create(c.progId, nullptr, error), nullptr);
        EXPECT_EQ(error, std::string(c.progId) + " is not registered");
        EXPECT_EQ(CComponentRegistry::Create(c.classId, nullptr, error), nullptr);
    }
}

// A settings store that cannot be written fails the registration at its first record, the
// type library, with that record's code.
TEST(SnapshotCtrlRegistrationTest, AStoreThatCannotBeWrittenFailsWithTheTypeLibraryCode)
{
    CTempDir dir;
    const std::string notAFolder = dir.Write("file", "x");
    // The settings folder would lie under a regular file, so no record can be written.
    CSettingsStore::SetFolder(CSettingsStore::Hive::CurrentUser, notAFolder + "/settings");
    const EntryPoints library;
    ASSERT_TRUE(library.Complete()) << dlerror();
    // The type library's record is written first, so its failure code is the one returned, and the
    // control's name stays unregistered.
    EXPECT_EQ(library.registerServer(), kTypeLibraryRegistrationFailed);
    std::string error;
    EXPECT_EQ(CComponentRegistry::Create(CKivoraSnapshotCtrl::kProgId, nullptr, error), nullptr);
}

// A host without a widget application gets no object, and the host goes on.
TEST(SnapshotCtrlRegistrationTest, WithoutAWidgetApplicationTheFactoriesMakeNothing)
{
    for (const char* application : {"none", "core", "gui"}) {
        // Each application mode runs the probe in a process of its own, limited to 30 seconds;
        // exit code 0 shows the host went on after both factories made nothing.
        const ProcessResult result = RunProcess(NOAPP_PROBE_PATH, {KIVORASNAPSHOT_PATH, application}, 30000);
        EXPECT_EQ(result.exitCode, 0) << application << ": " << result.err;
        EXPECT_EQ(result.out, "control: none\npage: none\n") << application;
    }
}
