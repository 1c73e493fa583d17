// Loading and binding the engine library from a bundle folder.
#include "AppTestSupport.h"
#include "uQVNHeader.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <xmmintrin.h>

#include <cfenv>
#include <cstring>

namespace qh = uQVNHeader;

namespace {

// Counts the binding slots that hold a non-null address. The tests compare it with the number of
// names the module exports, or with zero after a failed load or a free.
int BoundCount() {
    int bound = 0;
    for (size_t i = 0; i < qh::QVN_BINDING_COUNT; ++i)
        bound += *qh::QVNBindings()[i].slot != nullptr;
    return bound;
}

// Reads the x87 control word with fnstcw, so the test can check that loading the library leaves
// its precision and rounding fields as the test set them.
uint16_t X87ControlWord() {
    uint16_t cw;
    asm volatile("fnstcw %0" : "=m"(cw));
    return cw;
}

// Writes the x87 control word with fldcw. It is used only before the load, to move the x87 unit
// out of its usual state.
void SetX87ControlWord(uint16_t cw) { asm volatile("fldcw %0" : : "m"(cw)); }

// TearDown frees the library after every test, so each test starts with no module loaded and every
// slot empty, whatever the test before it did.
class Binding : public testing::Test {
protected:
    void TearDown() override { qh::QVNLibraryFree(); }
};

} // namespace

// Callers reach bindings by position in QVNBindings, so the table order is checked at fixed
// indices. Inserting a name before index 56 shifts these.
TEST_F(Binding, ListHasTheNamesInOrder) {
    const qh::TQVNBinding *b = qh::QVNBindings();
    EXPECT_STREQ(b[0].name, "qvn_init");
    EXPECT_STREQ(b[13].name, "qvn_set_callback");
    EXPECT_STREQ(b[50].name, "qvn_image_capture");
    EXPECT_STREQ(b[55].name, "qvn_mediainfo_close");
    EXPECT_STREQ(b[56].name, "qvn_quit_main_loop");
}

TEST_F(Binding, LoadBindsEveryExportedName) {
    const QString folder = apptest::MakeBundleFolder(true);
    ASSERT_TRUE(qh::QVNLibraryload(folder + QLatin1String(qh::cQVNFrameworksDir)));
    void *module = qh::GQVNLibHandle.load();
    ASSERT_NE(module, nullptr);

    // Every variable holds exactly what the library exports under its name;
    // a name the library lacks stays empty.
    int exported = 0;
    for (size_t i = 0; i < qh::QVN_BINDING_COUNT; ++i) {
        const qh::TQVNBinding &b = qh::QVNBindings()[i];
        void *address = dlsym(module, b.name);
        exported += address != nullptr;
        // The test streams the name, so a failure reports which slot differs from what dlsym
        // finds.
        EXPECT_EQ(*b.slot, address) << b.name;
    }
    EXPECT_EQ(BoundCount(), exported);
    // The bundle's library does not export qvn_image_capture, yet the load above succeeded. A
    // missing name leaves its slot null instead of failing the load.
    EXPECT_EQ(qh::qvn_image_capture, nullptr);
    // The entry points that the engine start and shutdown call are all there.
    for (void *entry : {(void *)qh::qvn_init, (void *)qh::qvn_version, (void *)qh::qvn_set_callback,
                        (void *)qh::qvn_init_volume, (void *)qh::qvn_open, (void *)qh::qvn_main_loop,
                        (void *)qh::qvn_quit_main_loop, (void *)qh::qvn_close, (void *)qh::qvn_stop,
                        (void *)qh::qvn_play, (void *)qh::qvn_pause, (void *)qh::qvn_seek,
                        (void *)qh::qvn_set_rate})
        EXPECT_NE(entry, nullptr);

    // Bound entry points work.
    PQVNHandle h = qh::qvn_init();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(qh::qvn_version(h), 1);
    EXPECT_EQ(h->stVersion.nMajor, 1u);
    // The handle from qvn_init is closed before the second load.
    qh::qvn_close(h);

    // A second load keeps the module and binds again.
    ASSERT_TRUE(qh::QVNLibraryload(folder + QLatin1String(qh::cQVNFrameworksDir)));
    // The same handle comes back, so a repeated load reuses the loaded module.
    EXPECT_EQ(qh::GQVNLibHandle.load(), module);
    EXPECT_EQ(BoundCount(), exported);
}

// MakeBundleFolder(false) makes a bundle without the library. The load reports false and leaves no
// handle and no bound slot.
TEST_F(Binding, MissingLibraryLeavesEverythingEmpty) {
    const QString folder = apptest::MakeBundleFolder(false);
    EXPECT_FALSE(qh::QVNLibraryload(folder + QLatin1String(qh::cQVNFrameworksDir)));
    EXPECT_EQ(qh::GQVNLibHandle.load(), nullptr);
    EXPECT_EQ(BoundCount(), 0);
}

TEST_F(Binding, FreeEmptiesAllAndUnloads) {
    qh::QVNLibraryFree(); // nothing loaded: nothing happens
    EXPECT_EQ(qh::GQVNLibHandle.load(), nullptr);

    const QString folder = apptest::MakeBundleFolder(true);
    ASSERT_TRUE(qh::QVNLibraryload(folder + QLatin1String(qh::cQVNFrameworksDir)));
    qh::QVNLibraryFree();
    EXPECT_EQ(qh::GQVNLibHandle.load(), nullptr);
    EXPECT_EQ(BoundCount(), 0);
    const QByteArray path = apptest::LibraryPathIn(folder).toUtf8();
    // With RTLD_NOLOAD, dlopen returns a handle only if the library is already resident. Null here
    // shows the free unloaded it.
    EXPECT_EQ(dlopen(path.constData(), RTLD_LAZY | RTLD_NOLOAD), nullptr);
}

TEST_F(Binding, FloatingPointSettingsSurviveTheLoad) {
    const uint16_t x87 = static_cast<uint16_t>((X87ControlWord() & ~0x0C00) | 0x0C00); // truncate
    SetX87ControlWord(x87);
    // x87Before is read after this call and the MXCSR change, so the comparison uses the combined
    // state they leave.
    std::fesetround(FE_DOWNWARD);
    const unsigned mxcsr = _mm_getcsr() | 0x8040; // flush-to-zero, denormals-are-zero
    _mm_setcsr(mxcsr);
    const uint16_t x87Before = X87ControlWord();

    const QString folder = apptest::MakeBundleFolder(true);
    ASSERT_TRUE(qh::QVNLibraryload(folder + QLatin1String(qh::cQVNFrameworksDir)));

    EXPECT_EQ(X87ControlWord(), x87Before);
    // The low six MXCSR bits are sticky exception flags that library code may set. Only the mode
    // bits must match.
    EXPECT_EQ(_mm_getcsr() & ~0x3Fu, mxcsr & ~0x3Fu); // modes, not sticky flags
    EXPECT_EQ(std::fegetround(), FE_DOWNWARD);
    // Restores round-to-nearest and clears flush-to-zero and denormals-are-zero, so later tests in
    // the process run in the usual modes.
    std::fesetround(FE_TONEAREST);
    _mm_setcsr(mxcsr & ~0x8040u);
}

// Relies on no library being loaded, which the fixture's TearDown ensures. QVNCall on a null slot
// returns the zero value of the return type: 0 for an int and nullptr for a handle.
TEST_F(Binding, EmptyEntryPointsAreSkipped) {
    // Nothing bound: a call does nothing and yields zero.
    EXPECT_EQ(qh::QVNCall(qh::qvn_version, nullptr), 0);
    // The void-returning form only has to return without calling anything.
    qh::QVNCall(qh::qvn_play, nullptr);
    EXPECT_EQ(qh::QVNCall(qh::qvn_init), nullptr);
}
