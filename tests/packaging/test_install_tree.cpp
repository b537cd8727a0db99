// `cmake --install` into a temporary prefix, as a user or a package build does: the files it
// puts where, the desktop files as the desktop's own validators see them, and the installed
// programs running from the installed tree (library, player page, plugin module, player shell).
#include "await.h"
#include "desktop/app/desktop_notifier.h"
#include "desktop/features/player/rivex_player/rivex_electron_shell_launcher.h"
#include "fake_backend.h"
#include "install_layout.h"

#include <QDir>
#include <QDirIterator>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "program_run.h"

using namespace tarvo;
using tarvo::test::Ran;
using tarvo::test::run;

namespace {

// The environment of a user's start: nothing points the dynamic loader or Qt at the build.
QProcessEnvironment userEnvironment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"LD_LIBRARY_PATH", "QML_IMPORT_PATH", "QML2_IMPORT_PATH", "QT_PLUGIN_PATH"})
        env.remove(QString::fromLatin1(name));
    return env;
}

bool isElf(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(4) == QByteArray("\x7f"
                                                                        "ELF",
                                                                        4);
}

// A desktop entry's keys of its [Desktop Entry] group (the format is not QSettings'; a small
// reader of its own keeps ";" lists and escapes as they stand).
QHash<QString, QString> desktopEntryKeys(const QString &path) {
    QHash<QString, QString> keys;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return keys;
    bool inGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(u'['))
            inGroup = line == u"[Desktop Entry]";
        else if (inGroup && line.contains(u'=') && !line.startsWith(u'#'))
            keys.insert(line.section(u'=', 0, 0).trimmed(), line.section(u'=', 1).trimmed());
    }
    return keys;
}

} // namespace

class InstallTreeTest : public QObject {
    Q_OBJECT

    // A space in the prefix catches a path that is split or left unquoted somewhere.
    std::unique_ptr<QTemporaryDir> m_root;
    QString m_prefix;

    QString installed(const QString &relative) const { return m_prefix + u'/' + relative; }
    QString bindir() const { return installed(QStringLiteral(TARVO_INSTALL_BINDIR)); }

    // Every file of the installed tree, relative to the prefix, and what the table expects of it.
    struct Expected {
        bool executable = false;
        int iconSize = 0; // a PNG icon of this width and height
    };
    static QMap<QString, Expected> expectedFiles() {
        const QString bin = QStringLiteral(TARVO_INSTALL_BINDIR);
        const QString privateDir = QStringLiteral(TARVO_INSTALL_PRIVATE_DIR);
        const QString qml = QStringLiteral(TARVO_INSTALL_QML_DIR);
        const QString shell = QStringLiteral(TARVO_INSTALL_SHELL_DIR);
        const QString share = QStringLiteral(TARVO_INSTALL_DATADIR);
        const QString id = QString::fromUtf8(install::kAppId);
        QMap<QString, Expected> files{
            {bin + QStringLiteral("/tarvo-tv-pro"), {true, 0}},
            {bin + QStringLiteral("/rivex-proxy"), {true, 0}},
            {privateDir + QStringLiteral("/libtarvo_app.so"), {false, 0}},
            {privateDir + QStringLiteral("/libtarvo_remux.so"), {false, 0}},
            {qml + QStringLiteral("/Tarvo/Embed/qmldir"), {false, 0}},
            {qml + QStringLiteral("/Tarvo/Embed/libtarvo_embed.so"), {false, 0}},
            {shell + QStringLiteral("/rivex-player-shell"), {true, 0}},
            {shell + QStringLiteral("/rivex-player-shell.marker"), {false, 0}},
            {share + QStringLiteral("/applications/") + id + QStringLiteral(".desktop"), {false, 0}},
            {share + QStringLiteral("/metainfo/") + id + QStringLiteral(".metainfo.xml"), {false, 0}},
            {share + QStringLiteral("/icons/hicolor/scalable/apps/") + id + QStringLiteral(".svg"),
             {false, 0}},
        };
        for (const int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
            files.insert(share + QStringLiteral("/icons/hicolor/%1x%1/apps/").arg(size) + id +
                             QStringLiteral(".png"),
                         {false, size});
        }
        return files;
    }

private slots:
    void initTestCase() {
        m_root = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/install tree XXXXXX"));
        QVERIFY(m_root->isValid());
        m_prefix = m_root->filePath(QStringLiteral("usr"));
        const Ran ran = run(QStringLiteral(TARVO_CMAKE_COMMAND),
                            {QStringLiteral("--install"), QStringLiteral(TARVO_BUILD_DIR),
                             QStringLiteral("--prefix"), m_prefix});
        QVERIFY2(!ran.crashed && ran.exitCode == 0, (ran.out + ran.err).constData());
    }

    // The whole tree, file by file: nothing missing, nothing else (no test program, no build
    // leftovers), programs executable, icons of their size.
    void installedFiles_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("executable");
        QTest::addColumn<int>("iconSize");
        const QMap<QString, Expected> files = expectedFiles();
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            QTest::newRow(qPrintable(it.key())) << it.key() << it->executable << it->iconSize;
    }
    void installedFiles() {
        QFETCH(QString, path);
        QFETCH(bool, executable);
        QFETCH(int, iconSize);
        const QFileInfo info(installed(path));
        QVERIFY2(info.isFile(), qPrintable(path));
        QVERIFY(info.size() > 0);
        QCOMPARE(info.isExecutable(), executable);
        // Readable by everyone: the package's files are installed for every user.
        QVERIFY(info.permission(QFileDevice::ReadOther));
        if (iconSize > 0) {
            QImageReader reader(info.filePath());
            QCOMPARE(reader.format(), QByteArray("png"));
            QCOMPARE(reader.size(), QSize(iconSize, iconSize));
        }
    }
    void nothingElseIsInstalled() {
        QStringList found;
        QDirIterator it(m_prefix, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << QDir(m_prefix).relativeFilePath(it.next());
        found.sort();
        QCOMPARE(found, QStringList(expectedFiles().keys()));
    }

    // The Debian package holds the same files under /usr, the programs stripped, and declares
    // what the programs link and what Qt loads by name at run time.
    void debianPackage() {
        QTemporaryDir out;
        QVERIFY(out.isValid());
        const Ran cpack =
            run(QStringLiteral(TARVO_CPACK_COMMAND),
                {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                 QStringLiteral(TARVO_BUILD_DIR "/CPackConfig.cmake"), QStringLiteral("-B"), out.path()});
        QVERIFY2(!cpack.crashed && cpack.exitCode == 0, (cpack.out + cpack.err).constData());
        const QStringList debs = QDir(out.path()).entryList({QStringLiteral("*.deb")}, QDir::Files);
        QCOMPARE(debs, QStringList{QStringLiteral("tarvo-tv-pro_" TARVO_APP_VERSION "_amd64.deb")});
        const QString deb = out.filePath(debs.first());

        const Ran contents = run(QStringLiteral("dpkg-deb"), {QStringLiteral("--contents"), deb});
        QVERIFY2(contents.exitCode == 0, contents.err.constData());
        QStringList files;
        QMap<QString, QString> modes;
        for (const QByteArray &line : contents.out.split('\n')) {
            // "-rwxr-xr-x root/root  118560 2026-12-17 15:40 ./usr/bin/rivex-proxy"
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() < 6 || !fields[0].startsWith('-'))
                continue;
            const QString path = QString::fromUtf8(fields[5]).mid(int(qstrlen("./usr/")));
            files << path;
            modes.insert(path, QString::fromUtf8(fields[0]));
        }
        files.sort();
        QCOMPARE(files, QStringList(expectedFiles().keys()));
        const QMap<QString, Expected> expected = expectedFiles();
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            QCOMPARE(modes.value(it.key()),
                     it->executable ? QStringLiteral("-rwxr-xr-x") : QStringLiteral("-rw-r--r--"));

        const Ran fields =
            run(QStringLiteral("dpkg-deb"), {QStringLiteral("--field"), deb, QStringLiteral("Depends")});
        QVERIFY2(fields.exitCode == 0, fields.err.constData());
        QStringList depends;
        for (const QByteArray &part : fields.out.trimmed().split(','))
            depends << QString::fromUtf8(part.trimmed().split(' ').first());
        for (const char *package :
             {// linked, found by dpkg-shlibdeps
              "libqt6core6", "libqt6quick6", "libqt6webenginecore6", "libqt6webenginewidgets6",
              "libqt6webenginequick6", "libqt6keychain1", "libqcoro6core0", "libhttp-parser2.9",
              // loaded by name
              "qml6-module-qtquick", "qml6-module-qtquick-controls", "qml6-module-qt5compat-graphicaleffects",
              "qml6-module-qtwebengine", "qml6-module-qtqml-workerscript", "libqt6sql6-sqlite"})
            QVERIFY2(depends.contains(QString::fromLatin1(package)), package);
    }

    // The installed programs load their libraries through a path relative to themselves: no
    // library path names a folder of the build (or any absolute folder).
    void libraryPathsAreRelative() {
        int elves = 0;
        for (const QString &path : expectedFiles().keys()) {
            if (!isElf(installed(path)))
                continue;
            ++elves;
            const Ran dynamic = run(QStringLiteral("readelf"), {QStringLiteral("-d"), installed(path)});
            QVERIFY2(dynamic.exitCode == 0, dynamic.err.constData());
            for (const QByteArray &line : dynamic.out.split('\n')) {
                if (!line.contains("(RUNPATH)") && !line.contains("(RPATH)"))
                    continue;
                const QByteArray value = line.mid(line.indexOf('[') + 1).chopped(1);
                for (const QByteArray &entry : value.split(':'))
                    QVERIFY2(entry.startsWith("$ORIGIN"), (path.toUtf8() + ": " + line).constData());
            }
        }
        QCOMPARE(elves, 6);
    }

    // Validated by the desktop's own tools, and the names that tie the files together agree:
    // the launcher, the icon, the program, the notifications' desktop-entry hint, the version.
    void desktopFilesValidate() {
        const QString id = QString::fromUtf8(install::kAppId);
        const QString share = installed(QStringLiteral(TARVO_INSTALL_DATADIR));
        const QString desktopFile =
            share + QStringLiteral("/applications/") + id + QStringLiteral(".desktop");
        const QString metainfo = share + QStringLiteral("/metainfo/") + id + QStringLiteral(".metainfo.xml");

        const Ran desktop = run(QStringLiteral("desktop-file-validate"), {desktopFile});
        QVERIFY2(!desktop.crashed && desktop.exitCode == 0, (desktop.out + desktop.err).constData());
        QVERIFY2(desktop.out.trimmed().isEmpty(), desktop.out.constData()); // not even a hint
        const Ran appstream = run(QStringLiteral("appstreamcli"),
                                  {QStringLiteral("validate"), QStringLiteral("--no-net"), metainfo});
        QVERIFY2(!appstream.crashed && appstream.exitCode == 0, (appstream.out + appstream.err).constData());

        QCOMPARE(DesktopNotifier::kDesktopEntry + QStringLiteral(".desktop"),
                 QFileInfo(desktopFile).fileName());
        const QHash<QString, QString> entry = desktopEntryKeys(desktopFile);
        QCOMPARE(entry.value(QStringLiteral("Categories")), QStringLiteral("AudioVideo;Video;TV;Player;"));
        QCOMPARE(entry.value(QStringLiteral("Icon")), id);
        // Exec names a program of the installed bin folder (found on PATH), with no arguments.
        QCOMPARE(entry.value(QStringLiteral("Exec")), QStringLiteral("tarvo-tv-pro"));
        QVERIFY(QFileInfo(bindir() + QStringLiteral("/tarvo-tv-pro")).isExecutable());

        QFile xml(metainfo);
        QVERIFY(xml.open(QIODevice::ReadOnly));
        QDomDocument doc;
        QVERIFY(doc.setContent(&xml));
        const QDomElement component = doc.documentElement();
        QCOMPARE(component.firstChildElement(QStringLiteral("id")).text(), id);
        QCOMPARE(component.firstChildElement(QStringLiteral("launchable")).text(),
                 QFileInfo(desktopFile).fileName());
        QCOMPARE(component.firstChildElement(QStringLiteral("provides"))
                     .firstChildElement(QStringLiteral("binary"))
                     .text(),
                 QStringLiteral("tarvo-tv-pro"));
        // The newest release entry is this version: a version bump without one fails here.
        const QDomElement release = component.firstChildElement(QStringLiteral("releases"))
                                        .firstChildElement(QStringLiteral("release"));
        QCOMPARE(release.attribute(QStringLiteral("version")), QStringLiteral(TARVO_APP_VERSION));
        int screenshots = 0;
        for (QDomElement shot = component.firstChildElement(QStringLiteral("screenshots"))
                                    .firstChildElement(QStringLiteral("screenshot"));
             !shot.isNull(); shot = shot.nextSiblingElement(QStringLiteral("screenshot"))) {
            QVERIFY(shot.firstChildElement(QStringLiteral("image")).text().startsWith(u"https://"));
            QVERIFY(!shot.firstChildElement(QStringLiteral("caption")).text().isEmpty());
            ++screenshots;
        }
        QVERIFY(screenshots > 0);
    }

    // The installed app starts (its library found beside it, its views from its resources) and
    // draws its home page; the backend is a closed port, so it shows the page's error state.
    void installedAppStarts() {
        const Ran version =
            run(bindir() + QStringLiteral("/tarvo-tv-pro"), {QStringLiteral("--version")}, userEnvironment());
        QVERIFY2(!version.crashed && version.exitCode == 0, version.err.constData());
        QVERIFY2(version.out.contains(TARVO_APP_VERSION), version.out.constData());

        QProcessEnvironment env = userEnvironment();
        const QString nowhere = QStringLiteral("http://127.0.0.1:%1").arg(test::closedPort());
        env.insert(QStringLiteral("TARVO_AUTH_BASE_URL"), nowhere);
        env.insert(QStringLiteral("TARVO_API_BASE_URL"), nowhere);
        env.insert(QStringLiteral("TARVO_STARTUP_PROBE"), QStringLiteral("1"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // Started from somewhere else than the build: the current folder is no hint either.
        QProcess app;
        app.setProcessEnvironment(env);
        app.setWorkingDirectory(m_root->path());
        app.start(bindir() + QStringLiteral("/tarvo-tv-pro"), {});
        QVERIFY(app.waitForFinished(120000));
        const QByteArray out = app.readAllStandardOutput();
        const QByteArray err = app.readAllStandardError();
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QVERIFY2(app.exitCode() == 0, err.constData());
        QVERIFY2(out.contains("{\"event\":\"home-frame\""), (out + err).constData());
    }

    // The installed rivex-proxy serves its player page and the page's scripts, which travel
    // inside the app library.
    void installedProxyServesThePlayerPage() {
        QProcess proxy;
        proxy.setProcessEnvironment(userEnvironment());
        proxy.setWorkingDirectory(m_root->path());
        proxy.start(bindir() + QStringLiteral("/rivex-proxy"),
                    {QStringLiteral("--url"),
                     QStringLiteral("http://127.0.0.1:%1/live.m3u8").arg(test::closedPort()),
                     QStringLiteral("--no-probe")});
        QByteArray line;
        QTRY_VERIFY2_WITH_TIMEOUT((line += proxy.readAllStandardOutput()).contains('\n') ||
                                      proxy.state() == QProcess::NotRunning,
                                  "a first line", 60000);
        QVERIFY2(line.startsWith("page http://127.0.0.1:"),
                 (line + proxy.readAllStandardError()).constData());
        const QUrl page(QString::fromUtf8(line.mid(5).trimmed()));

        QNetworkAccessManager network;
        network.setProxy(QNetworkProxy::NoProxy);
        const auto get = [&network, &page](const QString &path) {
            QUrl url = page;
            url.setPath(path);
            url.setQuery(QString());
            std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(url)));
            QSignalSpy finished(reply.get(), &QNetworkReply::finished);
            finished.wait(30000);
            return std::pair{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                             reply->readAll()};
        };
        const auto [pageStatus, pageBody] = get(QStringLiteral("/external_player.html"));
        QCOMPARE(pageStatus, 200);
        QVERIFY2(pageBody.contains("player.js"), pageBody.left(300).constData());
        QFile source(QStringLiteral(TARVO_SOURCE_DIR "/assets/player/external_player.html"));
        QVERIFY(source.open(QIODevice::ReadOnly));
        QCOMPARE(pageBody, source.readAll());
        for (const QString &script :
             {QStringLiteral("/player.js"), QStringLiteral("/hls.js"), QStringLiteral("/shaka.js")}) {
            const auto [status, body] = get(script);
            QCOMPARE(status, 200);
            QVERIFY2(body.size() > 1000, qPrintable(script));
        }
        proxy.terminate();
        QVERIFY(proxy.waitForFinished(30000));
        QCOMPARE(proxy.exitCode(), 0);
    }

    // The app finds the installed player shell from its own folder, as it finds the build's
    // from the build folder; a program elsewhere finds none.
    void playerShellIsFound_data() {
        QTest::addColumn<QString>("programFolder");
        QTest::addColumn<QString>("shell"); // empty: none
        QTest::newRow("installed") << QStringLiteral("@bin") << QStringLiteral("@shell");
        QTest::newRow("build tree") << QStringLiteral(TARVO_APP_DIR)
                                    << QStringLiteral(TARVO_PLAYER_SHELL_EXE);
        QTest::newRow("elsewhere") << QStringLiteral("@root") << QString();
    }
    void playerShellIsFound() {
        QFETCH(QString, programFolder);
        QFETCH(QString, shell);
        const auto resolve = [this](QString path) {
            path.replace(QStringLiteral("@bin"), bindir());
            path.replace(QStringLiteral("@shell"),
                         installed(QStringLiteral(TARVO_INSTALL_SHELL_DIR "/rivex-player-shell")));
            path.replace(QStringLiteral("@root"), m_root->path());
            return path;
        };
        RivexElectronShellLauncher launcher(
            {}, RivexElectronShellLauncher::candidateDirectoriesFor(resolve(programFolder), m_root->path()));
        const std::optional<ElectronShell> found = test::await(launcher.findElectronShell());
        if (shell.isEmpty()) {
            QVERIFY(!found);
            return;
        }
        QVERIFY(found);
        QCOMPARE(QFileInfo(found->executable).canonicalFilePath(),
                 QFileInfo(resolve(shell)).canonicalFilePath());
    }

    // The embedded page's plugin module loads from the installed qml folder, found the way the
    // app finds it.
    void embedModuleLoadsFromTheInstalledTree() {
        const QString qmlDir =
            QDir::cleanPath(bindir() + u'/' + QString::fromUtf8(install::kQmlDirFromPrograms));
        QCOMPARE(qmlDir, installed(QStringLiteral(TARVO_INSTALL_QML_DIR)));
        QQmlEngine engine;
        engine.addImportPath(qmlDir);
        QQmlComponent component(&engine);
        component.setData("import QtQml\nimport Tarvo.Embed\nQtObject {}\n",
                          QUrl(QStringLiteral("inline.qml")));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        std::unique_ptr<QObject> object(component.create());
        QVERIFY(object);
        // The plugin mapped into this process is the installed one.
        QFile maps(QStringLiteral("/proc/self/maps"));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        const QByteArray mapped = maps.readAll();
        QVERIFY(mapped.contains((qmlDir + QStringLiteral("/Tarvo/Embed/libtarvo_embed.so")).toUtf8()));
    }
};

QTEST_MAIN(InstallTreeTest)
#include "test_install_tree.moc"
