/*
 * Runs a private dbus-daemon for the test process and, if asked, a screen saver object on it that
 * writes its Inhibit and UnInhibit calls into a shared Record. start launches the daemon, reads
 * the address it prints, points DBUS_SESSION_BUS_ADDRESS at it, then opens a separately named bus
 * connection and exports the service object, which has been moved to its own QThread so calls are
 * dispatched there even while the test's thread blocks. The getters copy parts of the Record under
 * its mutex. The destructor undoes start in reverse: connection, thread, object, daemon, then the
 * environment variable.
 */
#include "FakeScreenSaver.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <mutex>

namespace apptest {

namespace {

const char kServiceName[] = "org.freedesktop.ScreenSaver";
const char kObjectPath[] = "/org/freedesktop/ScreenSaver";

// State written by the service thread and read by the test's threads; every access takes m, which
// is mutable so the const getters can lock it.
struct Record {
    mutable std::mutex m;
    // Cookies are handed out in increasing order from here: the first Inhibit returns 7001, the
    // next 7002, and a cookie is not reused after UnInhibit.
    uint32_t nextCookie = 7001;
    std::set<uint32_t> active;
    std::vector<FakeScreenSaver::InhibitCall> inhibits;
    std::vector<uint32_t> uninhibits;
};

// Lives on the service thread: the bus delivers its calls there.
class ScreenSaverService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

public:
    explicit ScreenSaverService(Record *record) : record_(record) {}

public Q_SLOTS:
    // Exported because Q_SCRIPTABLE is combined with ExportScriptableSlots in start, and runs on
    // the service thread. Taking the cookie, marking it active and recording the call happen under
    // one lock, so a reader sees all three updates or none.
    Q_SCRIPTABLE uint Inhibit(const QString &application, const QString &reason) {
        std::lock_guard lock(record_->m);
        const uint32_t cookie = record_->nextCookie++;
        record_->active.insert(cookie);
        record_->inhibits.push_back({application, reason, cookie});
        return cookie;
    }

    // Erasing an unknown cookie from the set does nothing, but the cookie is still appended to
    // uninhibits, so tests also see calls with cookies never handed out.
    Q_SCRIPTABLE void UnInhibit(uint cookie) {
        std::lock_guard lock(record_->m);
        record_->active.erase(cookie);
        record_->uninhibits.push_back(cookie);
    }

private:
    Record *record_;
};

// Gives each instance a distinct connection name, since QDBusConnection names are shared across
// the whole process.
std::atomic<int> connectionCounter{0};

} // namespace

struct FakeScreenSaver::Private {
    Record record;
    QTemporaryDir folder;
    QProcess daemon;
    QString address;
    QString connectionName;
    QThread thread;
    ScreenSaverService *service = nullptr;
    // hadAddress and previousAddress together tell an unset variable from one set to an empty
    // value, which qgetenv alone cannot; addressSet says whether the destructor must restore
    // anything.
    bool hadAddress = false;
    QByteArray previousAddress;
    bool addressSet = false;
};

FakeScreenSaver::FakeScreenSaver() : d_(std::make_unique<Private>()) {}

// The connection is dropped before the thread stops, so no call is delivered to the service
// afterwards; the thread is joined before the object is deleted because the object belongs to that
// thread.
FakeScreenSaver::~FakeScreenSaver() {
    if (!d_->connectionName.isEmpty()) {
        QDBusConnection(d_->connectionName).unregisterService(QString::fromLatin1(kServiceName));
        QDBusConnection::disconnectFromBus(d_->connectionName);
    }
    if (d_->thread.isRunning()) {
        d_->thread.quit();
        d_->thread.wait();
    }
    delete d_->service;
    // terminate asks the daemon to exit; kill follows only if it has not exited within 10 seconds.
    if (d_->daemon.state() != QProcess::NotRunning) {
        d_->daemon.terminate();
        if (!d_->daemon.waitForFinished(10000)) {
            d_->daemon.kill();
            d_->daemon.waitForFinished(10000);
        }
    }
    if (d_->addressSet) {
        if (d_->hadAddress)
            qputenv("DBUS_SESSION_BUS_ADDRESS", d_->previousAddress);
        else
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
}

// fail prints the reason and yields false; whatever was started before a failure is left for the
// destructor, which checks each part before undoing it.
bool FakeScreenSaver::start(bool withService, const QString &socketPath) {
    auto fail = [](const char *what) {
        std::fprintf(stderr, "FakeScreenSaver: %s\n", what);
        return false;
    };
    if (!d_->folder.isValid())
        return fail("no temporary folder");
    const QString socket =
        socketPath.isEmpty() ? d_->folder.filePath(QStringLiteral("bus")) : socketPath;
    d_->daemon.setProgram(QStringLiteral("dbus-daemon"));
    // --nofork keeps the daemon as the QProcess child so it can be terminated, and
    // --print-address=1 writes the address to standard output, the channel read below; standard
    // error is forwarded to the test's own.
    d_->daemon.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"),
                             QStringLiteral("--print-address=1"),
                             QStringLiteral("--address=unix:path=") + socket});
    d_->daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    d_->daemon.start();
    if (!d_->daemon.waitForStarted(10000))
        return fail("dbus-daemon did not start");
    // Bytes may arrive without the newline, so the loop keeps waiting until a whole line is
    // buffered or 30 seconds pass with no new data.
    while (!d_->daemon.canReadLine()) {
        if (!d_->daemon.waitForReadyRead(30000))
            return fail("dbus-daemon printed no address");
    }
    d_->address = QString::fromUtf8(d_->daemon.readLine().trimmed());
    if (d_->address.isEmpty())
        return fail("dbus-daemon printed an empty address");

    // The previous value is saved only here, just before it is replaced, so a failure earlier
    // leaves the environment untouched.
    d_->hadAddress = qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS");
    d_->previousAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    d_->addressSet = true;
    qputenv("DBUS_SESSION_BUS_ADDRESS", d_->address.toUtf8());
    if (!withService)
        return true;

    d_->connectionName =
        QStringLiteral("fake-screensaver-%1").arg(connectionCounter.fetch_add(1));
    // A connection of its own, rather than the default session bus, so the destructor can
    // unregister and disconnect it by name.
    QDBusConnection bus = QDBusConnection::connectToBus(d_->address, d_->connectionName);
    if (!bus.isConnected())
        return fail("the service cannot connect to the bus");
    d_->service = new ScreenSaverService(&d_->record);
    // The object is moved to the thread before registration, so the connection delivers its calls
    // on that thread.
    d_->service->moveToThread(&d_->thread);
    d_->thread.setObjectName(QStringLiteral("FakeScreenSaver"));
    d_->thread.start();
    if (!bus.registerObject(QString::fromLatin1(kObjectPath), d_->service,
                            QDBusConnection::ExportScriptableSlots))
        return fail("cannot register the service object");
    if (!bus.registerService(QString::fromLatin1(kServiceName)))
        return fail("cannot own the service name");
    return true;
}

QString FakeScreenSaver::address() const { return d_->address; }

std::set<uint32_t> FakeScreenSaver::activeCookies() const {
    std::lock_guard lock(d_->record.m);
    return d_->record.active;
}

int FakeScreenSaver::inhibitCount() const {
    std::lock_guard lock(d_->record.m);
    return static_cast<int>(d_->record.inhibits.size());
}

std::vector<FakeScreenSaver::InhibitCall> FakeScreenSaver::inhibitCalls() const {
    std::lock_guard lock(d_->record.m);
    return d_->record.inhibits;
}

std::vector<uint32_t> FakeScreenSaver::uninhibitCalls() const {
    std::lock_guard lock(d_->record.m);
    return d_->record.uninhibits;
}

} // namespace apptest

#include "FakeScreenSaver.moc"
