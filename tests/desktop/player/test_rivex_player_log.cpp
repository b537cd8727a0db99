// The Rivex Player log: place, line format, masking and robustness.
#include "desktop/features/player/rivex_player/rivex_player_log.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <thread>

using namespace tarvo;
using Fields = RivexPlayerLog::Fields;
using tarvo::json::OrderedJson;

namespace {

QStringList readLines(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(file.readAll());
    if (text.endsWith(u'\n'))
        text.chop(1);
    return text.split(u'\n');
}

// Sets or clears environment variables for one test and restores them afterwards.
class ScopedEnvironment {
public:
    void set(const char *name, const std::optional<QByteArray> &value) {
        m_saved.append({name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt});
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~ScopedEnvironment() {
        for (auto it = m_saved.crbegin(); it != m_saved.crend(); ++it) {
            if (it->second)
                qputenv(it->first, *it->second);
            else
                qunsetenv(it->first);
        }
    }

private:
    QList<QPair<const char *, std::optional<QByteArray>>> m_saved;
};

} // namespace

class RivexPlayerLogTest : public QObject {
    Q_OBJECT

private slots:
    void defaultPath_data() {
        QTest::addColumn<std::optional<QByteArray>>("home");
        QTest::addColumn<std::optional<QByteArray>>("state");
        QTest::addColumn<QString>("expected");
        const QString tmp = QDir::tempPath() + QStringLiteral("/tarvo_tv_pro_rivex_player.log");
        using Env = std::optional<QByteArray>;
        QTest::newRow("XDG state home")
            << Env("/home/u") << Env("/var/state") << "/var/state/Tarvo TV Pro/rivex_player.log";
        QTest::newRow("default under HOME, trimmed")
            << Env(" /home/u \n") << Env() << "/home/u/.local/state/Tarvo TV Pro/rivex_player.log";
        QTest::newRow("relative XDG state is ignored")
            << Env("/home/u") << Env("state") << "/home/u/.local/state/Tarvo TV Pro/rivex_player.log";
        QTest::newRow("no HOME") << Env() << Env() << tmp;
        QTest::newRow("blank HOME") << Env("   ") << Env("") << tmp;
    }
    void defaultPath() {
        QFETCH(std::optional<QByteArray>, home);
        QFETCH(std::optional<QByteArray>, state);
        QFETCH(QString, expected);
        ScopedEnvironment environment;
        environment.set("HOME", home);
        environment.set("XDG_STATE_HOME", state);
        QCOMPARE(RivexPlayerLog::defaultPath(), expected);
        QCOMPARE(RivexPlayerLog().path(), expected);
    }

    void lineFormat() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("nested/folders/rivex_player.log"));
        const RivexPlayerLog log(path);
        log.write(
            QStringLiteral("server-start"),
            {{"uri", "http://127.0.0.1:1234/external_player.html"}, {"n", 7}, {"d", 0.5}, {"ok", true}});
        log.write(QStringLiteral("empty"));
        OrderedJson headers = OrderedJson::object();
        headers["Referer"] = "https://r.example/";
        headers["User-Agent"] = "Box 1";
        log.write(QStringLiteral("values"), {{"list", OrderedJson::array({"a", "b c"})},
                                             {"map", headers},
                                             {"none", nullptr},
                                             {"error", "line one\nline two\r\n"}});

        const QStringList lines = readLines(path);
        QCOMPARE(lines.size(), 3);
        static const QRegularExpression stamp(
            QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}\\.\\d{3}(\\d{3})? "));
        for (const QString &line : lines)
            QVERIFY2(stamp.match(line).hasMatch(), qPrintable(line));
        const auto body = [&](int i) { return lines[i].mid(lines[i].indexOf(u' ') + 1); };
        QCOMPARE(
            body(0),
            QStringLiteral("server-start uri=http://127.0.0.1:1234/external_player.html n=7 d=0.5 ok=true"));
        QCOMPARE(body(1), QStringLiteral("empty "));
        QCOMPARE(body(2), QStringLiteral(
                              "values list=[a, b c] map={Referer:https://r.example/, User-Agent:Box 1} none= "
                              "error=line one\\nline two\\r\\n"));
    }

    void credentialsAreMasked() {
        OrderedJson headers = OrderedJson::object();
        headers["authorization"] = "Bearer abcdefghijklmnop";
        headers["Cookie"] = "sid=1";
        headers["PROXY-AUTHORIZATION"] = "Basic dXNlcjpwYXNzd29yZA==";
        headers["Referer"] = "https://r.example/";
        QCOMPARE(RivexPlayerLog::clean(headers),
                 QStringLiteral("{authorization:Bear...mnop, Cookie:..., PROXY-AUTHORIZATION:Basi...ZA==, "
                                "Referer:https://r.example/}"));
        // Session tokens inside logged addresses and arguments.
        OrderedJson launch = OrderedJson::object();
        launch["uri"] = "http://127.0.0.1:5/external_player.html?token=0123456789abcdefXYZ#x";
        launch["args"] = OrderedJson::array(
            {"/opt/shell",
             "--player-url=http://127.0.0.1:5/external_player.html?a=1&TOKEN=0123456789abcdefXYZ"});
        launch["short"] = "http://127.0.0.1:5/p?token=abc&b=2";
        QCOMPARE(RivexPlayerLog::clean(launch),
                 QStringLiteral("{uri:http://127.0.0.1:5/external_player.html?token=0123...fXYZ#x, "
                                "args:[/opt/shell, --player-url=http://127.0.0.1:5/external_player.html?a=1&"
                                "TOKEN=0123...fXYZ], short:http://127.0.0.1:5/p?token=...&b=2}"));
        QCOMPARE(RivexPlayerLog::maskToken(QStringLiteral("abcdefgh")), QStringLiteral("abcdefgh"));
        QCOMPARE(RivexPlayerLog::maskToken(QStringLiteral("abcdefghijklmnopqrstuvwx")),
                 QStringLiteral("abcd...uvwx"));
    }

    void unwritableLogIsSkipped() {
        QTemporaryDir dir;
        QFile blocker(dir.filePath(QStringLiteral("file")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // The folder would have to be created inside a plain file.
        const RivexPlayerLog log(dir.filePath(QStringLiteral("file/sub/rivex_player.log")));
        log.write(QStringLiteral("event"), {{"a", 1}});
        QVERIFY(!QFile::exists(log.path()));
    }

    void concurrentWritersNeverInterleave() {
        // Each line is one append: long lines from several writers come out whole.
        QTemporaryDir dir;
        const RivexPlayerLog log(dir.filePath(QStringLiteral("rivex_player.log")));
        constexpr int kWriters = 4;
        constexpr int kLines = 300;
        std::vector<std::thread> writers;
        for (int w = 0; w < kWriters; ++w) {
            writers.emplace_back([&log, w] {
                const QString payload(6000, QChar(u'a' + w));
                for (int i = 0; i < kLines; ++i)
                    log.write(QStringLiteral("w%1").arg(w), {{"i", i}, {"payload", payload.toStdString()}});
            });
        }
        for (std::thread &writer : writers)
            writer.join();
        const QStringList lines = readLines(log.path());
        QCOMPARE(lines.size(), kWriters * kLines);
        static const QRegularExpression whole(
            QStringLiteral("^\\S+ w(\\d) i=\\d+ payload=([a-d])\\2{5999}$"));
        for (const QString &line : lines) {
            const QRegularExpressionMatch match = whole.match(line);
            QVERIFY2(match.hasMatch(), qPrintable(line.left(120)));
            QCOMPARE(match.captured(2).at(0), QChar(u'a' + match.captured(1).toInt()));
        }
    }
};

QTEST_GUILESS_MAIN(RivexPlayerLogTest)
#include "test_rivex_player_log.moc"
