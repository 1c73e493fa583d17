/*
 * Reads facts about another process's threads from /proc: scheduler times from schedstat, the
 * current system call from syscall, thread names from comm, and, through maps and mem, whether a
 * waiting thread's stack holds addresses in a given library's code. The X server's pid comes from
 * its lock file. Each function opens and closes its files on every call and reports failure with a
 * sentinel value rather than an error.
 */
#include "ProcessThreads.h"

#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace apptest {

// schedstat's first two fields are the nanoseconds run and waited on a run queue; a missing file
// or short read gives the default -1 values.
SchedTimes SchedTimesOf(pid_t pid, pid_t tid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/task/%d/schedstat", pid, tid);
    FILE *file = std::fopen(path, "r");
    if (!file)
        return {};
    unsigned long long running = 0, waiting = 0;
    const int read = std::fscanf(file, "%llu %llu", &running, &waiting);
    std::fclose(file);
    if (read != 2)
        return {};
    return {static_cast<long long>(running), static_cast<long long>(waiting)};
}

pid_t DisplayServerPid() {
    const char *display = std::getenv("DISPLAY");
    if (!display || display[0] != ':')
        return 0;
    char path[64];
    // The display number follows the colon: ":1.0" gives 1 through atoi and the file
    // /tmp/.X1-lock, whose first number is the server's pid.
    std::snprintf(path, sizeof path, "/tmp/.X%d-lock", std::atoi(display + 1));
    FILE *file = std::fopen(path, "r");
    if (!file)
        return 0;
    int pid = 0;
    const int read = std::fscanf(file, "%d", &pid);
    std::fclose(file);
    return read == 1 ? pid : 0;
}

pid_t ThreadNamed(pid_t pid, const QByteArray &name) {
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    // Directories under task are thread ids; comm holds the name plus a newline, which trimmed
    // removes before comparing. The first match wins.
    for (const QString &tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks + QLatin1Char('/') + tid + QStringLiteral("/comm"));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name)
            return static_cast<pid_t>(tid.toInt());
    }
    return 0;
}

long SystemCallOf(pid_t pid, pid_t tid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/task/%d/syscall", pid, tid);
    FILE *file = std::fopen(path, "r");
    if (!file)
        return -2;
    char first[32] = {};
    const int read = std::fscanf(file, "%31s", first);
    std::fclose(file);
    if (read != 1)
        return -2;
    // "running", or the call's number.
    char *end = nullptr;
    const long call = std::strtol(first, &end, 10);
    // A first word that is not a number, such as "running", leaves end at first and gives -1.
    return end == first ? -1 : call;
}

bool WaitsInLibrary(pid_t pid, pid_t tid, const QByteArray &library) {
    QFile call(QStringLiteral("/proc/%1/task/%2/syscall").arg(pid).arg(tid));
    if (!call.open(QIODevice::ReadOnly))
        return false;
    // The call's number, its six arguments, the stack pointer, the program
    // counter.
    const QList<QByteArray> fields = call.readAll().trimmed().split(' ');
    // Nine fields mean the thread is inside a call; a running thread prints fewer, so the answer
    // is false.
    if (fields.size() != 9)
        return false;
    // Field 7 is the stack pointer, read as hex; the program counter in field 8 is not used.
    const quint64 stack = fields.at(7).toULongLong(nullptr, 16);
    QList<QPair<quint64, quint64>> code;
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const QList<QByteArray> columns = line.simplified().split(' ');
        // Keeps only executable mappings (third permission letter x) whose path contains library,
        // as half-open address ranges.
        if (columns.size() < 6 || columns.at(1).size() < 3 || columns.at(1).at(2) != 'x' ||
            !columns.at(5).contains(library))
            continue;
        const QList<QByteArray> range = columns.at(0).split('-');
        code.append({range.at(0).toULongLong(nullptr, 16), range.at(1).toULongLong(nullptr, 16)});
    }
    // Reading mem needs the right to trace the process; without it, or with no matching code
    // range, the answer is false.
    QFile memory(QStringLiteral("/proc/%1/mem").arg(pid));
    if (code.isEmpty() || !memory.open(QIODevice::ReadOnly) ||
        !memory.seek(static_cast<qint64>(stack)))
        return false;
    // The few frames between the call and its caller in the library.
    constexpr int cWords = 64;
    const QByteArray words = memory.read(cWords * sizeof(quint64));
    // Scans 64 words upward from the stack pointer, 512 bytes, and counts any word inside a
    // library code range as a hit; after a short read only the whole words returned are scanned.
    for (qsizetype at = 0; at + 8 <= words.size(); at += 8) {
        quint64 word;
        std::memcpy(&word, words.constData() + at, sizeof word);
        for (const auto &[begin, end] : code)
            if (word >= begin && word < end)
                return true;
    }
    return false;
}

} // namespace apptest
