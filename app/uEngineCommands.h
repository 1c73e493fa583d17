// The engine's start and stop commands, carried out in their order on a thread
// of their own. Taking a playback down and bringing the next one up each keep
// the engine's caller waiting for hundreds of milliseconds on a busy machine,
// and the window must go on answering meanwhile. A start still waiting when a
// later one or a stop comes is dropped: only the file that will play starts.
#pragma once

#include "qvnkit.h"
#include "uZOLTConst.h"

#include <QString>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class TEngineCommands {
public:
    // What one start hands the engine; the subtitle beside the file is looked
    // for on the commands' thread, since that reads the file system.
    struct TStart {
        PQVNHandle handle = nullptr;
        uintptr_t window = 0;
        double volume = 1.0;
        TZOLTInputMedia kind = imFile;
        QString path;
    };

    TEngineCommands();
    // Drops what waits and waits for the command under way.
    ~TEngineCommands();
    TEngineCommands(const TEngineCommands &) = delete;
    TEngineCommands &operator=(const TEngineCommands &) = delete;

    void Start(const TStart &start);
    void Stop(PQVNHandle handle);
    // Any other command of the engine that must not overtake a start or stop
    // asked for before it (pause, resume).
    void Run(std::function<void()> command);
    // Waits until every command asked for so far has run.
    void Drain();
    // Drops what waits and waits for the command under way: afterwards no
    // command uses the engine, which may then be shut down. True when a
    // command was dropped.
    bool Quiesce();

private:
    struct TCommand {
        bool isStart = false;
        std::function<void()> run;
    };
    void Queue(TCommand command, bool dropsStarts);
    void Execute();
    static void RunStart(const TStart &start);

    std::mutex FLock;
    std::condition_variable FChanged;
    std::deque<TCommand> FQueue;
    bool FBusy = false;
    bool FTerminated = false;
    std::thread FThread;
};
