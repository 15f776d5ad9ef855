// The component entry points of the snapshot control library: self-registration in the
// component registry and the factories of CKivoraSnapshotCtrl and CKivoraSnapshotPropPage.
#include "snapshot/Registration.h"

#include "platform/ComponentRegistry.h"
#include "platform/SettingsStore.h"
#include "snapshot/KivoraSnapshotCtrl.h"
#include "snapshot/KivoraSnapshotPropPage.h"

#include <QApplication>

#include <cstring>
#include <string>

namespace {

// Written as the default value of the type library's key.
constexpr char kTypeLibraryName[] = "KivoraSnapshot";

// Widgets need a widget application; without one (no application, or a core or GUI one)
// the factories make nothing rather than let Qt abort the host.
bool CanMakeWidgets()
{
    // qobject_cast gives null both when there is no application and when it is a core or GUI
    // application.
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

// A widget's parent must be a widget: another kind of parent is refused.
bool WidgetParent(QObject* parent, QWidget*& widget)
{
    widget = qobject_cast<QWidget*>(parent);
    // A null parent is accepted, and the widget is then made without a parent.
    return parent == nullptr || widget != nullptr;
}

QObject* CreateControl(QObject* parent)
{
    QWidget* widget = nullptr;
    if (!CanMakeWidgets() || !WidgetParent(parent, widget))
        return nullptr;
    return new CKivoraSnapshotCtrl(widget);
}

QObject* CreatePropPage(QObject* parent)
{
    QWidget* widget = nullptr;
    if (!CanMakeWidgets() || !WidgetParent(parent, widget))
        return nullptr;
    return new CKivoraSnapshotPropPage(widget);
}

CSettingsStore TypeLibraryKey()
{
    // The key path is Software\Classes\TypeLib\<id>\<version> under the current user's hive.
    // TypeLibraryRoot returns the parent of this key, and DllUnregisterServer deletes that parent.
    return CSettingsStore(CSettingsStore::Hive::CurrentUser, std::string("Software\\Classes\\TypeLib\\") +
                                                                 CKivoraSnapshotCtrl::kTypeLibraryId + "\\" +
                                                                 CKivoraSnapshotCtrl::kTypeLibraryVersion);
}

CSettingsStore TypeLibraryRoot()
{
    return CSettingsStore(CSettingsStore::Hive::CurrentUser,
                          std::string("Software\\Classes\\TypeLib\\") + CKivoraSnapshotCtrl::kTypeLibraryId);
}

bool RegisterTypeLibrary(const std::string& path)
{
    CSettingsStore key = TypeLibraryKey();
    // The writes stop at the first failure, and the values already written stay in place.
    return key.WriteString("", kTypeLibraryName) && key.WriteString("Path", path) &&
           key.WriteString("DispatchInterface", CKivoraSnapshotCtrl::kDispatchInterfaceId) &&
           key.WriteString("EventInterface", CKivoraSnapshotCtrl::kEventInterfaceId);
}

bool RegisterClasses(const std::string& path)
{
    // The property page is registered only if the control's registration succeeded.
    return CComponentRegistry::Register(CKivoraSnapshotCtrl::kClassId, CKivoraSnapshotCtrl::kProgId,
                                        CKivoraSnapshotCtrl::kControlName, path) &&
           CComponentRegistry::Register(CKivoraSnapshotPropPage::kClassId, CKivoraSnapshotPropPage::kProgId,
                                        CKivoraSnapshotPropPage::kPageName, path);
}

bool UnregisterClasses()
{
    // Both are removed even when the first fails.
    const bool control = CComponentRegistry::Unregister(CKivoraSnapshotCtrl::kClassId, CKivoraSnapshotCtrl::kProgId);
    const bool page =
        CComponentRegistry::Unregister(CKivoraSnapshotPropPage::kClassId, CKivoraSnapshotPropPage::kProgId);
    return control && page;
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) int32_t DllRegisterServer()
{
    // The library's own path is found from the address of one of its functions, and that path goes
    // into every registration.
    const std::string path = CComponentRegistry::LibraryPathOf(reinterpret_cast<const void*>(&CreateControl));
    // If the type library cannot be registered, no class is registered.
    if (path.empty() || !RegisterTypeLibrary(path))
        return kTypeLibraryRegistrationFailed;
    if (!RegisterClasses(path))
        return CComponentRegistry::kRegistrationFailed;
    return CComponentRegistry::kOk;
}

__attribute__((visibility("default"))) int32_t DllUnregisterServer()
{
    // If the type library key cannot be deleted, both classes stay registered.
    if (!TypeLibraryRoot().DeleteKey())
        return kTypeLibraryRegistrationFailed;
    return UnregisterClasses() ? CComponentRegistry::kOk : CComponentRegistry::kRegistrationFailed;
}

// Each factory is handed out as a function pointer cast to void*. The caller must cast it back to
// a function taking and returning QObject* before calling it.
__attribute__((visibility("default"))) int32_t DllGetClassObject(const char* classId, void** factory)
{
    if (!classId || !factory)
        return CComponentRegistry::kClassNotAvailable;
    if (std::strcmp(classId, CKivoraSnapshotCtrl::kClassId) == 0) {
        *factory = reinterpret_cast<void*>(&CreateControl);
        return CComponentRegistry::kOk;
    }
    if (std::strcmp(classId, CKivoraSnapshotPropPage::kClassId) == 0) {
        *factory = reinterpret_cast<void*>(&CreatePropPage);
        return CComponentRegistry::kOk;
    }
    *factory = nullptr;
    // An unknown class ID also sets *factory to null, so the caller never keeps a stale pointer.
    return CComponentRegistry::kClassNotAvailable;
}

__attribute__((visibility("default"))) int32_t DllCanUnloadNow()
{
    // The library reports that it can be unloaded only when no control and no property page is
    // alive.
    return CKivoraSnapshotCtrl::LiveInstances() == 0 && CKivoraSnapshotPropPage::LiveInstances() == 0
               ? CComponentRegistry::kOk
               : CComponentRegistry::kFalse;
}

} // extern "C"
