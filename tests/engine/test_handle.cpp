// The engine handle: creation values, version words, guards, the log category.
#include "qvnkit.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <dlfcn.h>

TEST(Handle, FreshHandleHasCreationValues) {
    PQVNHandle h = qvn_init();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(h) % 8, 0u) << "shared 64-bit fields need 8-byte alignment";
    EXPECT_EQ(h->llDesired_Position, -1);
    EXPECT_EQ(h->llLast_Seek_Time, ~uint64_t{0});
    EXPECT_EQ(h->dRate, 1.0);
    EXPECT_EQ(h->llDuration, 0);
    EXPECT_EQ(h->dVolume, 0.0);
    EXPECT_EQ(h->eTarget_State, 0);
    EXPECT_EQ(h->stStreamsInfo.nText, 0);
    for (void *p : {h->pPipeline, h->pVideoFlip, h->pVideoScale, h->pVideoRate, h->pVideoSink,
                    h->pTextSink, h->pCairoOverlay, h->pFilter, h->pVideoConv, h->pContext,
                    h->pMainloop, h->pSubpad, h->pError, h->pCallbackData})
        EXPECT_EQ(p, nullptr);
    qvn_close(h);
}

// Walks every registered debug category and counts those named `name`, so a second registration
// fails the test; it returns the last match, or null if none. g_slist_free frees only the list
// nodes, not the categories.
static GstDebugCategory *find_category(const char *name) {
    GstDebugCategory *found = nullptr;
    int count = 0;
    GSList *all = gst_debug_get_all_categories();
    for (GSList *l = all; l; l = l->next) {
        auto *c = static_cast<GstDebugCategory *>(l->data);
        if (g_strcmp0(gst_debug_category_get_name(c), name) == 0) {
            found = c;
            count++;
        }
    }
    g_slist_free(all);
    EXPECT_LE(count, 1) << "one category per process";
    return found;
}

TEST(Handle, TwoHandlesShareOneDebugCategoryAtDebug) {
    PQVNHandle a = qvn_init();
    GstDebugCategory *cat = find_category("Qvnkit");
    ASSERT_NE(cat, nullptr);
    EXPECT_STREQ(gst_debug_category_get_description(cat), "Core Qvnkit");
    // Lowered to WARNING here so the check after the second qvn_init shows that creating a handle
    // sets the shared category back to DEBUG.
    gst_debug_category_set_threshold(cat, GST_LEVEL_WARNING);
    PQVNHandle b = qvn_init();
    EXPECT_NE(a, b);
    EXPECT_EQ(find_category("Qvnkit"), cat);
    EXPECT_EQ(gst_debug_category_get_threshold(cat), GST_LEVEL_DEBUG);
    // Independent records.
    a->dRate = 2.0;
    EXPECT_EQ(b->dRate, 1.0);
    qvn_close(a);
    qvn_close(b);
}

// qvn_version gives 1 for any handle and 0 for null; the handle's version record stores the
// framework's micro number in nMinor and its minor number in nMicro.
TEST(Handle, VersionWordsPutMicroBeforeMinor) {
    PQVNHandle h = qvn_init();
    guint major, minor, micro, nano;
    gst_version(&major, &minor, &micro, &nano);
    EXPECT_EQ(qvn_version(h), 1);
    EXPECT_EQ(h->stVersion.nMajor, major);
    EXPECT_EQ(h->stVersion.nMinor, micro);
    EXPECT_EQ(h->stVersion.nMicro, minor);
    EXPECT_EQ(h->stVersion.nNano, nano);
    EXPECT_EQ(qvn_version(nullptr), 0);
    qvn_close(h);
}

TEST(Handle, NullHandleAndMissingPlayerAreGuarded) {
    // Handle-only guard.
    int64_t v = 42;
    EXPECT_EQ(qvn_query_position(nullptr, &v), 0);
    EXPECT_EQ(qvn_query_duration(nullptr, &v), 0);
    EXPECT_EQ(qvn_reset(nullptr), 0);
    EXPECT_EQ(v, 42);
    qvn_close(nullptr);
    qvn_quit_main_loop(nullptr);
    qvn_set_uri(nullptr, "file:///x");
    qvn_set_rate(nullptr, 2.0);

    // Handle present, no player yet: nothing happens, not even the duration reset.
    PQVNHandle h = qvn_init();
    qvn_set_uri(h, "file:///x");
    EXPECT_EQ(h->llDuration, 0);
    qvn_set_rate(h, 2.0);
    EXPECT_EQ(h->dRate, 1.0);
    EXPECT_EQ(qvn_query_position(h, &v), 0);
    EXPECT_EQ(v, 42);
    qvn_close(h);
}

TEST(Handle, ExportedDataAndSymbols) {
    EXPECT_STREQ(QvnkitVersionString, "@(#)PROGRAM:Qvnkit  PROJECT:Qvnkit-1\n");
    EXPECT_EQ(QvnkitVersionNumber, 1.0);
    // dlopen(nullptr) opens the running program and its global libraries, so dlsym shows which
    // engine symbols are exported.
    void *self = dlopen(nullptr, RTLD_NOW);
    EXPECT_NE(dlsym(self, "qvn_quit_main_loop"), nullptr);
    EXPECT_EQ(dlsym(self, "qvn_image_capture"), nullptr);
    dlclose(self);
}

// Each call overwrites GST_DEBUG_DUMP_DOT_DIR, so the second directory replaces the first rather
// than adding to it.
TEST(Handle, DotDirSetsTheEnvironment) {
    qvn_set_dot_dir("/tmp/qvn-dots");
    EXPECT_STREQ(g_getenv("GST_DEBUG_DUMP_DOT_DIR"), "/tmp/qvn-dots");
    qvn_set_dot_dir("/tmp/qvn-dots2");
    EXPECT_STREQ(g_getenv("GST_DEBUG_DUMP_DOT_DIR"), "/tmp/qvn-dots2");
}
