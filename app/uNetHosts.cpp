/*
 * Keeps a host setting only when it is a bare host name with an optional port, reads the version
 * line of a fetched page and percent-encodes query values as UTF-8.
 */
#include "uNetHosts.h"

#include "uIniFile.h"

#include <QRegularExpression>
#include <QStringList>

QString CheckedHost(const QString &text) {
    static const QRegularExpression host(QRegularExpression::anchoredPattern(QStringLiteral(
        "[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*"
        "(?::(?<port>[0-9]{1,5}))?")));
    const QRegularExpressionMatch match = host.match(text);
    // 253 allows a full host name and 6 allows a ":" with five digits, as in ":65535".
    if (!match.hasMatch() || text.size() > 253 + 6)
        return QString();
    if (match.hasCaptured(QStringLiteral("port"))) {
        const int port = match.captured(QStringLiteral("port")).toInt();
        // The pattern limits the number of digits, not the value: ":0" and ":99999" end here,
        // while ":00080" passes as port 80.
        if (port < 1 || port > 65535)
            return QString();
    }
    return text;
}

TNetHosts ReadNetHosts(const TIniFile &ini) {
    const QString section = QLatin1String(cNetSection);
    return {CheckedHost(ini.ReadString(section, QLatin1String(cNetDownloadServer), QString())),
            CheckedHost(ini.ReadString(section, QLatin1String(cNetLogServer), QString())),
            CheckedHost(ini.ReadString(section, QLatin1String(cNetHomePage), QString()))};
}

QString PageVersion(const QByteArray &page) {
    const QStringList lines =
        QString::fromUtf8(page).split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    for (const QString &line : lines) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // The first matching line wins; "Version =1" does not match, since the space stays part of
        // the name.
        if (eq >= 0 && line.left(eq).compare(QLatin1String("Version"), Qt::CaseInsensitive) == 0)
            return line.mid(eq + 1);
    }
    return QString();
}

QByteArray QueryValue(const QString &value) {
    QByteArray out;
    for (const char c : value.toUtf8()) {
        const auto byte = static_cast<unsigned char>(c);
        const bool breaks = byte <= 0x20 || byte >= 0x7F || c == '#' || c == '&' || c == '%' ||
                            c == '+' || c == '=';
        if (breaks)
            out += '%' + QByteArray::number(byte, 16).toUpper().rightJustified(2, '0');
        else
            out += c;
    }
    return out;
}
