// The maker's servers the player talks to, and the texts it sends them and
// reads from them. The hosts are settings of their own, empty by default,
// which keeps the update check and the usage log switched off.
#pragma once

#include <QByteArray>
#include <QString>

class TIniFile;

struct TNetHosts {
    QString downloadServer; // the version page
    QString logServer;      // the usage log
    QString homePage;       // opened from the update notice
};

// The settings section and keys of the hosts.
inline constexpr const char *cNetSection = "Network";
inline constexpr const char *cNetDownloadServer = "DownloadServer";
inline constexpr const char *cNetLogServer = "LogServer";
inline constexpr const char *cNetHomePage = "HomePage";

// `text` when it is a plain host name or address, optionally with ":port"
// (1 to 65535); anything else (a scheme, a path, blanks, user names) gives
// the empty text.
QString CheckedHost(const QString &text);
TNetHosts ReadNetHosts(const TIniFile &ini);

// The value of the first "Version=" line of a version page (the name matched
// without regard to case, neither side trimmed); empty when there is none.
QString PageVersion(const QByteArray &page);

// A query value as it stands, except for the characters that would break the
// query or the request line: blanks and other control characters, "#", "&",
// "%", "+", "=" and anything outside ASCII are percent-encoded (UTF-8).
QByteArray QueryValue(const QString &value);
