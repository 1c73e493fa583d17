// The worker threads of the software video decoders: for playback as many as
// the processors this process may run on, for a look at the media one.
#include "QVN_Internal.h"

#include <sched.h>

#include <algorithm>

namespace qvn {
namespace {

// The decoders' own choice counts every processor of the machine, whatever
// the process is allowed to use. Each frame thread holds pictures of its own
// (a 1080p picture is 3 MB) and adds a frame of delay, so a process kept to
// two of eight processors decoded with eight threads that only wait for each
// other, and held a hundred megabytes more than with two. The decoders' own
// ceiling of 16 stays.
constexpr int kMaxDecoderThreads = 16;

int usable_processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 0;
    return CPU_COUNT(&set);
}

// `data`: the thread count, 0 for the processors the process may run on.
void fit_decoder_threads(GstBin *, GstBin *, GstElement *element, gpointer data) {
    GstElementFactory *factory = gst_element_get_factory(element);
    const char *klass =
        factory ? gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS) : nullptr;
    if (!klass || !std::strstr(klass, "Decoder") || !std::strstr(klass, "Video"))
        return;
    GParamSpec *spec = g_object_class_find_property(G_OBJECT_GET_CLASS(element), "max-threads");
    if (!spec || spec->value_type != G_TYPE_INT)
        return;
    gint threads = -1;
    g_object_get(element, "max-threads", &threads, nullptr);
    const int wanted = GPOINTER_TO_INT(data) > 0 ? GPOINTER_TO_INT(data) : usable_processors();
    // 0 is the decoder's automatic choice; a count set on purpose stays.
    if (threads == 0 && wanted > 0)
        g_object_set(element, "max-threads", std::min(wanted, kMaxDecoderThreads), nullptr);
}

} // namespace

void fit_decoder_threads_in(GstElement *bin) {
    g_signal_connect(bin, "deep-element-added", G_CALLBACK(fit_decoder_threads), nullptr);
}

// A discovery needs the first picture only. Frame threads each take a picture
// of their own before the first one comes out, so with a thread per processor
// it decoded several pictures (and set up a decoding context per thread) to
// show one, tens of megabytes at 1080p at the very moment the playback of the
// same file starts; one thread gives the first picture first.
void one_decoder_thread_in(GstElement *bin) {
    g_signal_connect(bin, "deep-element-added", G_CALLBACK(fit_decoder_threads),
                     GINT_TO_POINTER(1));
}

} // namespace qvn
