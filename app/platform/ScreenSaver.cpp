#include "ScreenSaver.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QVariant>

#include <cstdlib>
#include <optional>

namespace platform {

namespace {

const int kCallTimeoutMs = 1000;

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
