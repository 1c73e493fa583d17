/*
 * Starts one engine handle on its own thread and records, under one mutex, what its bus handlers
 * report, so tests can wait on counts and states through a condition variable. The constructor
 * blocks until qvn_open has run on the engine thread. The destructor quits the loop and joins the
 * thread before qvn_close. Most handlers wake waiters after they unlock.
 */
#include "EngineHarness.h"

#include "WaitFor.h"

Engine::Engine(EngineOptions o) {
    h = qvn_init();
    if (o.init_volume >= 0)
        qvn_init_volume(h, o.init_volume);
    if (o.with_handlers)
        qvn_set_callback(h, this, on_error, on_eos, on_state, on_duration, on_buffering,
                         on_clock_lost, o.refresh_ui, nullptr);
    else
        qvn_set_callback(h, this, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         o.refresh_ui, nullptr);
    // before_loop runs after qvn_open but before opened_ is set, so the constructor returns only
    // once it is done.
    thread_ = std::thread([this, before = o.before_loop] {
        qvn_open(h);
        if (before)
            before(h);
        {
            std::lock_guard lock(m);
            engine_thread = std::this_thread::get_id();
            opened_ = true;
        }
        cv.notify_all();
        qvn_main_loop(h);
        {
            std::lock_guard lock(m);
            loop_returned = true;
        }
        cv.notify_all();
    });
    // Uses wait's default 30 s time-out, and the result is not checked.
    wait([this] { return opened_; });
}

Engine::~Engine() {
    // The loop thread is joined first, so qvn_close runs only after qvn_main_loop has returned.
    stop_loop();
    qvn_close(h);
}

void Engine::stop_loop() {
    // A second call, such as the destructor's after a test already stopped the loop, returns here.
    if (!thread_.joinable())
        return;
    qvn_quit_main_loop(h);
    thread_.join();
}

bool Engine::wait(const std::function<bool()> &pred, std::chrono::seconds timeout) {
    std::unique_lock lock(m);
    return testsupport::WaitFor(lock, cv, pred, timeout);
}

bool Engine::wait_state(GstState state, std::chrono::seconds timeout) {
    return wait([&] { return player_state == state; }, timeout);
}

bool Engine::play_uri(const std::string &uri) {
    qvn_set_uri(h, uri.c_str());
    qvn_play(h);
    return wait_state(GST_STATE_PLAYING);
}

// Every handler calls this with m held; the lists pair each message with its thread and user
// pointer.
void Engine::record(void *data) {
    handler_threads.push_back(std::this_thread::get_id());
    handler_user_data.push_back(data);
}

void Engine::on_error(void *, void *msg, void *data) {
    auto *e = static_cast<Engine *>(data);
    GError *err = nullptr;
    gst_message_parse_error(GST_MESSAGE(msg), &err, nullptr);
    {
        std::lock_guard lock(e->m);
        e->record(data);
        e->errors++;
        // With no GError an empty text is stored, keeping one entry per counted error.
        e->error_texts.push_back(err ? err->message : "");
    }
    if (err)
        g_error_free(err);
    e->cv.notify_all();
}

void Engine::on_eos(void *, void *, void *data) {
    auto *e = static_cast<Engine *>(data);
    {
        std::lock_guard lock(e->m);
        e->record(data);
        e->eos++;
    }
    e->cv.notify_all();
}

void Engine::on_state(void *, void *msg, void *data) {
    auto *e = static_cast<Engine *>(data);
    GstState old_state, new_state;
    gst_message_parse_state_changed(GST_MESSAGE(msg), &old_state, &new_state, nullptr);
    {
        std::lock_guard lock(e->m);
        e->record(data);
        e->state_msgs++;
        // Only the pipeline's own state changes set player_state; its elements' changes are only
        // counted.
        if (GST_MESSAGE_SRC(msg) == GST_OBJECT(e->h->pPipeline))
            e->player_state = new_state;
        else
            e->inner_state_msgs++;
    }
    e->cv.notify_all();
}

void Engine::on_duration(void *, void *, void *data) {
    auto *e = static_cast<Engine *>(data);
    {
        std::lock_guard lock(e->m);
        e->record(data);
        e->duration_msgs++;
    }
    e->cv.notify_all();
}

void Engine::on_buffering(void *, void *, void *data) {
    auto *e = static_cast<Engine *>(data);
    // Records without notify_all, so a waiter sees this only at its next check.
    std::lock_guard lock(e->m);
    e->record(data);
}

void Engine::on_clock_lost(void *, void *, void *data) {
    auto *e = static_cast<Engine *>(data);
    std::lock_guard lock(e->m);
    e->record(data);
}

bool Engine::wait_picture() {
    return wait([this] {
        GstSample *s = nullptr;
        // last-sample hands back a reference, dropped at once; only whether a sample exists
        // matters.
        g_object_get(h->pVideoSink, "last-sample", &s, nullptr);
        if (s)
            gst_sample_unref(s);
        return s != nullptr;
    });
}
