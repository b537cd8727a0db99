/*
 * Turns the backend's command-line arguments into a BackendOptions value, with default folders
 * placed under the user's standard data and cache locations. parse declares every option on a
 * QCommandLineParser, then reads and checks them one by one, and stops at the first bad value. On
 * failure it returns nothing and fills the error text; when help is asked for, it returns nothing
 * and fills the help text instead. The default helpers also feed the help text, so the defaults
 * shown match the defaults applied.
 */
#include "reference_backend/backend_options.h"

#include "build_settings.h"

#include <QCommandLineParser>
#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>

namespace tarvo::backend {

namespace {

constexpr auto kToolFolder = "tarvo-reference-backend";

// Takes the writable location Qt reports for the given kind. If Qt reports none, it falls back to
// the home folder joined with the given relative path. In both cases the tool folder is appended,
// so an empty GenericCacheLocation gives ~/.cache/tarvo-reference-backend.
QString homeSubfolder(QStandardPaths::StandardLocation location, const char *fallback) {
    QString base = QStandardPaths::writableLocation(location);
    if (base.isEmpty()) {
        base = QDir::home().filePath(QString::fromLatin1(fallback));
    }
    return QDir(base).filePath(QString::fromLatin1(kToolFolder));
}

} // namespace

QString BackendOptions::defaultDataDir() {
    // Fixed at compile time by the build's TARVO_REFERENCE_DATA_DIR macro, not looked up at run
    // time.
    return QStringLiteral(TARVO_REFERENCE_DATA_DIR);
}

QString BackendOptions::defaultDbFile() {
    // GenericDataLocation is ~/.local/share whatever the application name is.
    return QDir(homeSubfolder(QStandardPaths::GenericDataLocation, ".local/share"))
        .filePath(QStringLiteral("accounts.sqlite"));
}

QString BackendOptions::defaultCacheDir() {
    return homeSubfolder(QStandardPaths::GenericCacheLocation, ".cache");
}

// error and helpText are dereferenced without a null check, so callers must pass valid pointers.
// Only one of them is written on each path that returns nullopt, and neither is written on
// success.
std::optional<BackendOptions> BackendOptions::parse(const QStringList &arguments, QString *error,
                                                    QString *helpText) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Development and demo backend of Tarvo TV Pro: account service, content API and sample media "
        "on 127.0.0.1."));
    const QCommandLineOption helpOption({QStringLiteral("h"), QStringLiteral("help")},
                                        QStringLiteral("Show this help."));
    const QCommandLineOption portOption(
        QStringLiteral("port"), QStringLiteral("Port on 127.0.0.1 (0 picks a free one). Default 8787."),
        QStringLiteral("port"), QStringLiteral("8787"));
    const QCommandLineOption dataOption(
        QStringLiteral("data"),
        QStringLiteral("Folder of the content JSON files. Default: the bundled "
                       "tools/reference_backend/data."),
        QStringLiteral("dir"), defaultDataDir());
    const QCommandLineOption dbOption(QStringLiteral("db"),
                                      QStringLiteral("SQLite file of the accounts (created when missing); "
                                                     "\":memory:\" keeps nothing. Default: %1.")
                                          .arg(defaultDbFile()),
                                      QStringLiteral("file"), defaultDbFile());
    const QCommandLineOption codeOption(QStringLiteral("access-code"),
                                        QStringLiteral("Client access code expected in the access-code "
                                                       "header. Default: the build setting."),
                                        QStringLiteral("code"), QString::fromLatin1(build::kAccessCode));
    const QCommandLineOption cacheOption(
        QStringLiteral("cache"),
        QStringLiteral("Folder for generated media and images. Default: %1.").arg(defaultCacheDir()),
        QStringLiteral("dir"), defaultCacheDir());
    const QCommandLineOption secondsOption(QStringLiteral("media-seconds"),
                                           QStringLiteral("Length of the sample clip in seconds (4 to 600, "
                                                          "rounded up to whole 2-second segments). "
                                                          "Default 60."),
                                           QStringLiteral("seconds"), QStringLiteral("60"));
    const QCommandLineOption dyingOption(
        QStringLiteral("dying-after"),
        QStringLiteral("How long the live sample that dies (/media/dying/) plays before its playlist "
                       "stops and its segments go (2 to 3600 seconds). Default 40."),
        QStringLiteral("seconds"), QStringLiteral("40"));
    const QCommandLineOption messageOption(
        QStringLiteral("message"),
        QStringLiteral("The app message the configuration carries: a name of config.json's "
                       "\"app_messages\" (the bundled data has plain and update) or none. Default plain."),
        QStringLiteral("name"), QStringLiteral("plain"));
    parser.addOptions({helpOption, portOption, dataOption, dbOption, codeOption, cacheOption, secondsOption,
                       dyingOption, messageOption});

    // QCommandLineParser::parse treats the first element as the program name. Prepending a
    // placeholder keeps the caller's first real argument from being swallowed.
    QStringList withProgram = arguments;
    withProgram.prepend(QString::fromLatin1(kToolFolder));
    if (!parser.parse(withProgram)) {
        *error = parser.errorText();
        return std::nullopt;
    }
    // Help is only looked at after parsing succeeds, so -h together with an unknown option reports
    // the error rather than the help.
    if (parser.isSet(helpOption)) {
        *helpText = parser.helpText();
        return std::nullopt;
    }
    if (!parser.positionalArguments().isEmpty()) {
        *error = QStringLiteral("Unexpected argument: %1").arg(parser.positionalArguments().constFirst());
        return std::nullopt;
    }

    BackendOptions options;
    bool ok = false;
    // toUInt fails on text and on negative numbers, so "-1" is rejected here. 0 passes and is kept
    // as the request for a free port.
    const uint port = parser.value(portOption).toUInt(&ok);
    if (!ok || port > 65535) {
        *error = QStringLiteral("--port must be a number from 0 to 65535.");
        return std::nullopt;
    }
    options.port = static_cast<quint16>(port);
    const int seconds = parser.value(secondsOption).toInt(&ok);
    if (!ok || seconds < 4 || seconds > 600) {
        *error = QStringLiteral("--media-seconds must be a number from 4 to 600.");
        return std::nullopt;
    }
    // Rounds an odd count up to whole 2-second segments: 7 becomes 8, and 599 becomes 600. Even
    // values stay as they are, so the result stays within 4 to 600.
    options.mediaSeconds = seconds + seconds % 2;
    const int dyingAfter = parser.value(dyingOption).toInt(&ok);
    if (!ok || dyingAfter < 2 || dyingAfter > 3600) {
        *error = QStringLiteral("--dying-after must be a number from 2 to 3600.");
        return std::nullopt;
    }
    options.dyingAfterSeconds = dyingAfter;
    // Relative paths resolve against the current folder. Only the data folder must already exist;
    // the cache folder is not checked here.
    options.dataDir = QDir(parser.value(dataOption)).absolutePath();
    if (!QDir(options.dataDir).exists()) {
        *error = QStringLiteral("--data: no such folder: %1").arg(options.dataDir);
        return std::nullopt;
    }
    const QString db = parser.value(dbOption);
    // ":memory:" is passed through verbatim because SQLite reads that exact name as an in-memory
    // database. Resolving it to a path would create a file named :memory: instead.
    options.dbFile = db == QStringLiteral(":memory:") ? db : QDir::current().absoluteFilePath(db);
    options.cacheDir = QDir(parser.value(cacheOption)).absolutePath();
    options.accessCode = parser.value(codeOption);
    // A code of only spaces is rejected, but the stored code keeps any surrounding spaces, since
    // the trimmed copy is used only for this check.
    if (options.accessCode.trimmed().isEmpty()) {
        *error = QStringLiteral("--access-code must not be empty.");
        return std::nullopt;
    }
    options.appMessage = parser.value(messageOption).trimmed();
    // The name has 1 to 64 characters and starts with a letter or digit. "none" passes like any
    // other name; whether the name exists in config.json is not checked here.
    static const QRegularExpression messageName(QStringLiteral("^[a-z0-9][a-z0-9_-]{0,63}$"));
    if (!messageName.match(options.appMessage).hasMatch()) {
        *error = QStringLiteral("--message takes a name of lower-case letters, digits, \"-\" and \"_\" "
                                "(plain, update or none).");
        return std::nullopt;
    }
    return options;
}

} // namespace tarvo::backend
