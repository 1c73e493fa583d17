// Runs one engine handle the way the player does: qvn_open and qvn_main_loop
// on an engine thread of its own, with recording bus handlers.
#pragma once

#include "qvnkit.h"

#include <gst/gst.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct EngineOptions {
    bool with_handlers = true;
    qvn_timer_cb refresh_ui = nullptr;
    double init_volume = -1; // < 0: qvn_init_volume is not called
    // Runs on the engine thread between qvn_open and qvn_main_loop.
    std::function<void(PQVNHandle)> before_loop;
};

class Engine {
public:
    explicit Engine(EngineOptions options = {});
    ~Engine();
    Engine(const Engine &) = delete;
    Engine &operator=(const Engine &) = delete;

    PQVNHandle h = nullptr;

    // testsupport::WaitFor with pred checked under the recorder's lock, at
    // every recorded message and between them.
    bool wait(const std::function<bool()> &pred, std::chrono::seconds timeout = std::chrono::seconds(30));
    // Waits for the player itself to reach `state` through a state-changed message.
    bool wait_state(GstState state, std::chrono::seconds timeout = std::chrono::seconds(30));
    // set URI, play, and wait for PLAYING.
    bool play_uri(const std::string &uri);
    // Waits until the video sink has been handed a picture.
    bool wait_picture();
    // Ends the loop and joins the engine thread (idempotent).
    void stop_loop();

    std::mutex m;
    std::condition_variable cv;
    std::thread::id engine_thread;
    int eos = 0;
    int errors = 0;
    int state_msgs = 0;
    int inner_state_msgs = 0;
    int duration_msgs = 0;
    std::vector<std::string> error_texts;
    std::vector<std::thread::id> handler_threads;
    std::vector<void *> handler_user_data;
    GstState player_state = GST_STATE_VOID_PENDING;
    bool loop_returned = false;

private:
    static void on_error(void *bus, void *msg, void *data);
    static void on_eos(void *bus, void *msg, void *data);
    static void on_state(void *bus, void *msg, void *data);
    static void on_duration(void *bus, void *msg, void *data);
    static void on_buffering(void *bus, void *msg, void *data);
    static void on_clock_lost(void *bus, void *msg, void *data);
    void record(void *data);

    std::thread thread_;
    bool opened_ = false;
};
