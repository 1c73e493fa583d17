// What a file source reads: the regular file its name named when it was
// handed over, held open, never what the name names by the time the source
// starts. A name can turn into a pipe between a look and an open, and the
// file source's own open then waits for a writer without end, in whichever
// thread starts the pipeline (the caller's, for a play).
#include "QVN_Internal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qvn {
namespace {

// The descriptor of the regular file at `path`, opened without blocking (a
// pipe's open returns at once too) and checked as opened, not by its name;
// -1 for anything else.
int open_regular(const char *path) {
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    const int error = errno;
    struct stat info {};
    if (fd >= 0 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
        return fd;
    if (fd >= 0)
        close(fd);
    QVN_ERROR("not reading '%s': %s", path, fd < 0 ? g_strerror(error) : "not a regular file");
    return -1;
}

void close_held(gpointer data) { close(GPOINTER_TO_INT(data) - 1); }

// Keeps `fd` (none for -1) as long as `holder` lives or until the next call
// with the same key, which closes the one held before.
void hold(GObject *holder, GQuark key, int fd) {
    g_object_set_qdata_full(holder, key, fd < 0 ? nullptr : GINT_TO_POINTER(fd + 1),
                            fd < 0 ? nullptr : close_held);
}

// The descriptor's own name reopens the same file, whatever became of the
// first name. A refused name is given a location that names nothing, so
// the start fails at once as for a missing file.
std::string location_of(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

GQuark source_held_quark() { return qvn::quark("qvn-file-source-held"); }

bool is_file_source(GstElement *element) {
    GstElementFactory *factory = gst_element_get_factory(element);
    return factory && g_strcmp0(GST_OBJECT_NAME(factory), "filesrc") == 0;
}

// The player makes a new source at every start and takes it out again at
// the stop: the file is held from the one to the other, and nothing stays
// open while the player is stopped. The player's part that makes the source
// is not always inside it yet when it does, so its own announcement of the
// source comes in too; the first of the two pins the file.
void pin_once(GstElement *element) {
    if (is_file_source(element) && !g_object_get_qdata(G_OBJECT(element), source_held_quark()))
        pin_file_source(element);
}

void file_source_added(GstBin *, GstBin *, GstElement *element, gpointer) { pin_once(element); }

void file_source_made(GstElement *, GstElement *source, gpointer) { pin_once(source); }

void file_source_removed(GstBin *, GstBin *, GstElement *element, gpointer) {
    if (is_file_source(element))
        hold(G_OBJECT(element), source_held_quark(), -1);
}

} // namespace

std::string pin_file_uri(GObject *holder, const char *key, const char *uri) {
    const GQuark quark = qvn::quark(key);
    if (!uri || !g_str_has_prefix(uri, "file:")) {
        hold(holder, quark, -1);
        return uri ? uri : "";
    }
    gchar *path = g_filename_from_uri(uri, nullptr, nullptr);
    if (!path) {
        hold(holder, quark, -1);
        return uri;
    }
    const int fd = open_regular(path);
    g_free(path);
    hold(holder, quark, fd);
    gchar *pinned = g_filename_to_uri(location_of(fd).c_str(), nullptr, nullptr);
    std::string result = pinned ? pinned : uri;
    g_free(pinned);
    return result;
}

void pin_file_source(GstElement *source) {
    gchar *location = nullptr;
    g_object_get(source, "location", &location, nullptr);
    if (!location)
        return;
    const int fd = open_regular(location);
    g_free(location);
    hold(G_OBJECT(source), source_held_quark(), fd);
    g_object_set(source, "location", location_of(fd).c_str(), nullptr);
}

void pin_file_sources_in(GstElement *bin) {
    g_signal_connect(bin, "deep-element-added", G_CALLBACK(file_source_added), nullptr);
    g_signal_connect(bin, "source-setup", G_CALLBACK(file_source_made), nullptr);
    g_signal_connect(bin, "deep-element-removed", G_CALLBACK(file_source_removed), nullptr);
}

} // namespace qvn
