#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace tarvo::backend {

// What the command line chose. Defaults serve the bundled data on the port the client's
// build settings point at.
struct BackendOptions {
    quint16 port = 8787;
    QString dataDir;       // content JSON files (and the artwork list)
    QString dbFile;        // SQLite file of accounts, devices and tokens; ":memory:" keeps nothing
    QString cacheDir;      // generated media and artwork
    QString accessCode;    // the client access code every API call must carry
    int mediaSeconds = 60; // length of the sample clip
    int dyingAfterSeconds = 40;                   // how long the dying live sample plays before it stops
    QString appMessage = QStringLiteral("plain"); // entry of config.json's "app_messages", or "none"

    // Parses the arguments (without the program name). On a bad argument returns none and
    // sets `error`; `--help` returns none with `helpText` set.
    static std::optional<BackendOptions> parse(const QStringList &arguments, QString *error,
                                               QString *helpText);

    static QString defaultDataDir();
    static QString defaultDbFile();
    static QString defaultCacheDir();
};

} // namespace tarvo::backend
