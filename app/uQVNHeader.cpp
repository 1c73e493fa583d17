/*
 * Fills the entry-point variables declared by the binding list from a library opened at run time,
 * and empties them again. QVNBindings pairs each name with its variable. QVNLibraryload opens the
 * library once, keeps the module in GQVNLibHandle and looks up every name, while QVNLibraryFree
 * nulls every slot before it releases the module.
 */
#include "uQVNHeader.h"

#include <dlfcn.h>

#include <cfenv>

namespace uQVNHeader {

#define QVN_DEFINE_VAR(name, type) type name = nullptr;
QVN_BINDING_LIST(QVN_DEFINE_VAR)
#undef QVN_DEFINE_VAR

std::atomic<void *> GQVNLibHandle{nullptr};

const TQVNBinding *QVNBindings() {
#define QVN_BINDING_ENTRY(name, type) {#name, reinterpret_cast<void **>(&name)},
    static const TQVNBinding bindings[] = {QVN_BINDING_LIST(QVN_BINDING_ENTRY)};
#undef QVN_BINDING_ENTRY
    // Adding a name to the list without raising QVN_BINDING_COUNT fails the build, so the loops
    // below never run past the table.
    static_assert(sizeof(bindings) / sizeof(bindings[0]) == QVN_BINDING_COUNT);
    return bindings;
}

namespace {

// A library's initialisers may change the floating-point modes; the player's
// own settings must survive the load.
void *SafeLoadLibrary(const QByteArray &path) {
    std::fenv_t saved;
    std::fegetenv(&saved);
    void *module = dlopen(path.constData(), RTLD_LAZY);
    std::feclearexcept(FE_ALL_EXCEPT);
    std::fesetenv(&saved);
    return module;
}

void *GetProcAddress(void *module, const char *name) {
    // A symbol's value may itself be null, so only dlerror tells of a failure; this call clears
    // any older error first.
    dlerror();
    void *address = dlsym(module, name);
    return dlerror() ? nullptr : address;
}

} // namespace

bool QVNLibraryload(const QString &folder) {
    if (!GQVNLibHandle.load(std::memory_order_acquire))
        GQVNLibHandle.store(SafeLoadLibrary((folder + cQVNLibraryFile).toUtf8()),
                            std::memory_order_release);
    void *module = GQVNLibHandle.load(std::memory_order_acquire);
    if (!module)
        return false;
    const TQVNBinding *bindings = QVNBindings();
    for (size_t i = 0; i < QVN_BINDING_COUNT; ++i)
        *bindings[i].slot = GetProcAddress(module, bindings[i].name);
    return true;
}

void QVNLibraryFree() {
    void *module = GQVNLibHandle.load(std::memory_order_acquire);
    if (!module)
        return;
    const TQVNBinding *bindings = QVNBindings();
    for (size_t i = 0; i < QVN_BINDING_COUNT; ++i)
        *bindings[i].slot = nullptr;
    dlclose(module);
    GQVNLibHandle.store(nullptr, std::memory_order_release);
}

} // namespace uQVNHeader
