#include "ScreenSaver.h"

#include "SessionBus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QSet>
#include <QVariant>

#include <cstdlib>
#include <optional>

namespace platform {

namespace {

const int kCallTimeoutMs = 1000;

// The bus library's own connection waits 25 s for each step of a bus that
// does not answer, on the caller's thread: a fresh connection is made only
// to a bus that answered a check bounded by the call's time-out. One that
// did not is not asked again.
bool AnswersInTime(const QString &address) {
    static QSet<QString> silent;
    if (silent.contains(address))
        return false;
    if (BusAnswers(address.toUtf8(), kCallTimeoutMs))
        return true;
    silent.insert(address);
    return false;
}

// The session bus named by the environment at the time of the call. The
// connection is keyed by the address so a changed address is never served by
// an old connection, and a failed or lost one is dropped so the next call
// tries again.
std::optional<QDBusConnection> SessionBus() {
    const char *address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address || !*address)
        return std::nullopt;
    const QString addressText = QString::fromUtf8(address);
    const QString name = QStringLiteral("vireo-screensaver:") + addressText;
    QDBusConnection existing(name);
    if (existing.isConnected())
        return existing;
    QDBusConnection::disconnectFromBus(name);
    if (!AnswersInTime(addressText))
        return std::nullopt;
    QDBusConnection fresh = QDBusConnection::connectToBus(addressText, name);
    if (!fresh.isConnected()) {
        QDBusConnection::disconnectFromBus(name);
        return std::nullopt;
    }
    return fresh;
}

QDBusMessage CallScreenSaver(const QString &method, const QList<QVariant> &arguments) {
    std::optional<QDBusConnection> bus = SessionBus();
    if (!bus)
        return {};
    const QString service = QStringLiteral("org.freedesktop.ScreenSaver");
    QDBusMessage call = QDBusMessage::createMethodCall(
        service, QStringLiteral("/org/freedesktop/ScreenSaver"), service, method);
    call.setArguments(arguments);
    return bus->call(call, QDBus::Block, kCallTimeoutMs);
}

} // namespace

uint32_t ScreenSaverInhibit(const QString &application, const QString &reason) {
    const QDBusMessage reply =
        CallScreenSaver(QStringLiteral("Inhibit"), {QVariant(application), QVariant(reason)});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != QLatin1String("u"))
        return 0;
    return reply.arguments().constFirst().toUInt();
}

void ScreenSaverUnInhibit(uint32_t cookie) {
    if (cookie == 0)
        return;
    CallScreenSaver(QStringLiteral("UnInhibit"), {QVariant::fromValue(cookie)});
}

} // namespace platform
