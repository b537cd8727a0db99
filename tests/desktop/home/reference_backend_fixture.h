#pragma once

// The reference backend on a copy of its sample data, and a run of the app's services and
// session against it, for the tests of the screens' state objects.
#include "backend_process.h"
#include "test_platform.h"

#include "desktop/app/session_controller.h"
#include "desktop/features/player/rivex_player/rivex_electron_shell_launcher.h"
#include "desktop/features/player/rivex_player/rivex_player_launcher.h"
#include "desktop/features/player/rivex_player/rivex_player_log.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

namespace tarvo::test {

inline QJsonObject object(std::initializer_list<QPair<QString, QJsonValue>> fields) {
    QJsonObject out;
    for (const auto &[key, value] : fields) {
        out.insert(key, value);
    }
    return out;
}

// The reference backend on its own data folder, which a test may edit while it runs (the
// backend reads its files on every request).
class Backend {
public:
    Backend() {
        copyFolder(QStringLiteral(TARVO_REFERENCE_BACKEND_DATA), data.path());
        // One media cache for every backend of the run: the sample media is made once.
        static QTemporaryDir cache;
        process = std::make_unique<BackendProcess>(QString(), cache.path(),
                                                   QStringList{QStringLiteral("--data"), data.path()});
        if (!process->start()) {
            qFatal("the reference backend did not start");
        }
    }

    QString baseUrl() const { return process->baseUrl(); }

    QJsonObject config() const { return read(QStringLiteral("config.json")).object(); }
    void setConfig(const QJsonObject &config) { write(QStringLiteral("config.json"), QJsonDocument(config)); }
    // Changes one list of the configuration.
    void setConfigList(const QString &key, const QJsonArray &list) {
        QJsonObject c = config();
        c.insert(key, list);
        setConfig(c);
    }
    void writeJson(const QString &relative, const QJsonDocument &document) { write(relative, document); }

    QTemporaryDir data;
    std::unique_ptr<BackendProcess> process;

private:
    static void copyFolder(const QString &from, const QString &to) {
        QDir source(from);
        QDir().mkpath(to);
        for (const QFileInfo &entry : source.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (entry.isDir()) {
                copyFolder(entry.filePath(), to + u'/' + entry.fileName());
            } else {
                QFile::copy(entry.filePath(), to + u'/' + entry.fileName());
            }
        }
    }
    QJsonDocument read(const QString &relative) const {
        QFile file(data.filePath(relative));
        file.open(QIODevice::ReadOnly);
        return QJsonDocument::fromJson(file.readAll());
    }
    void write(const QString &relative, const QJsonDocument &document) {
        QFile file(data.filePath(relative));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            qFatal("cannot write test data");
        }
        file.write(document.toJson());
    }
};

// A signed-out run of the app against a backend: services and session.
struct ServicesRun {
    ServicesRun(std::shared_ptr<MemoryPreferences> prefs, PlatformServices platform)
        : preferences(std::move(prefs))
        , services(await(DesktopServices::create(std::move(platform))))
        , session(*services, SessionTimings{std::chrono::milliseconds(0)}) {
        await(session.bootstrap());
    }
    explicit ServicesRun(const QString &baseUrl,
                         std::shared_ptr<MemoryPreferences> prefs = std::make_shared<MemoryPreferences>())
        : ServicesRun(prefs, testPlatform(baseUrl, prefs)) {}

    void signUp(const QString &name) {
        if (!await(session.registerAccount(QStringLiteral("secret-pass-1"), name))) {
            qFatal("sign-up failed: %s", qPrintable(session.errorText()));
        }
    }

    std::shared_ptr<MemoryPreferences> preferences;
    std::unique_ptr<DesktopServices> services;
    SessionController session;
};

#ifdef STAND_IN_SHELL
// Player windows that open a stand-in shell from `folder`, logging to folder/rivex.log; the
// launchers are kept so a test can count and close them.
struct StandInPlayers {
    explicit StandInPlayers(const QString &folder)
        : shellDir(folder + QStringLiteral("/shell"))
        , log(folder + QStringLiteral("/rivex.log")) {
        QDir().mkpath(shellDir);
        QFile(shellDir + QStringLiteral("/rivex-player-shell.marker")).open(QIODevice::WriteOnly);
        QFile::link(QStringLiteral(STAND_IN_SHELL), shellDir + QStringLiteral("/rivex-player-shell"));
    }
    ~StandInPlayers() {
        for (const auto &launcher : launchers) {
            await(launcher->close());
        }
    }

    // The platform of a run against `baseUrl` whose player windows are these stand-ins.
    PlatformServices platformFor(const QString &baseUrl,
                                 const std::shared_ptr<MemoryPreferences> &preferences) {
        PlatformServices platform = testPlatform(baseUrl, preferences);
        install(platform);
        return platform;
    }
    void install(PlatformServices &platform) {
        platform.playerLauncherFactory = [this] {
            launchers.push_back(std::make_shared<RivexPlayerLauncher>(
                std::make_unique<RivexPlayerServer>(RivexPlayerServerPolicy{}, log),
                std::make_unique<RivexElectronShellLauncher>(log, QStringList{shellDir})));
            return launchers.back();
        };
    }
    QByteArray logText() const {
        QFile file(log.path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QString shellDir;
    RivexPlayerLog log;
    std::vector<std::shared_ptr<RivexPlayerLauncher>> launchers;
};
#endif

} // namespace tarvo::test
