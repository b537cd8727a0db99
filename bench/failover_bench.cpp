// How long a Rivex Player window shows a frozen picture when its source dies, before the next
// source moves in the same window, against the zap time of that next source alone, measured in
// one run against the reference backend on loopback (a real shell window on $DISPLAY):
//   zap        a new window on the backend's live sample: from starting the shell to the
//              first state report whose picture has moved
//   frozen     a window on the backend's dying sample (its list stops advancing after
//              --dying-after seconds, then its segments answer 404), with the live sample as
//              the next source and the app's own failover timings: from the last report whose
//              picture moved on the dying source to the first that moved on the next one
//   goal       frozen <= the stall limit + 1.2 x zap
// The shell reports the page's state twice a second: figures are to about 0.5 s.
// Usage: failover_bench [--runs N] [--dying-after S]
#include "desktop/features/player/rivex_player/rivex_player_failover.h"
#include "desktop/features/player/rivex_player/rivex_player_server.h"

#include "bench_command_line.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <unistd.h>
#include <vector>

using namespace tarvo;

namespace {

// The reference backend on a free port; its base URL once its media is ready.
struct Backend {
    QProcess process;
    QString url;

    Backend(const QString &cache, int dyingAfter) {
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start(QStringLiteral(BENCH_BACKEND_EXE),
                      {"--port", "0", "--db", ":memory:", "--media-seconds", "30", "--dying-after",
                       QString::number(dyingAfter), "--cache", cache, "--data",
                       QStringLiteral(BENCH_BACKEND_DATA)});
        if (!process.waitForStarted(30000))
            return;
        static const QRegularExpression listening(
            QStringLiteral("listening on (http://127\\.0\\.0\\.1:\\d+)"));
        QByteArray out;
        QByteArray err;
        QElapsedTimer clock;
        clock.start();
        QString found;
        while (clock.elapsed() < 300000 && process.state() == QProcess::Running) {
            process.waitForReadyRead(200);
            out += process.readAllStandardOutput();
            err += process.readAllStandardError();
            if (const auto match = listening.match(QString::fromUtf8(out)); match.hasMatch())
                found = match.captured(1);
            if (err.contains("sample media failed"))
                break;
            if (!found.isEmpty() && err.contains("sample media ready")) {
                url = found;
                return;
            }
        }
        std::fprintf(stderr, "the reference backend did not get ready:\n%s\n", err.constData());
    }
    ~Backend() {
        process.terminate();
        if (!process.waitForFinished(20000))
            process.kill();
    }
};

// One player shell window whose page state arrives twice a second.
class Shell {
public:
    explicit Shell(const QUrl &page) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("RIVEX_SHELL_REPORT_STATE"), QStringLiteral("1"));
        if (::geteuid() == 0)
            env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        m_process.setProcessEnvironment(env);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        QObject::connect(&m_process, &QProcess::readyReadStandardError, &m_process, [this] { read(); });
        m_process.start(QStringLiteral(BENCH_SHELL_EXE), {m_folder.path()});
        if (m_process.waitForStarted(30000)) {
            m_process.write(page.toString(QUrl::FullyEncoded).toUtf8() + '\n');
            m_process.closeWriteChannel();
        }
    }
    ~Shell() {
        m_process.terminate();
        if (!m_process.waitForFinished(20000))
            m_process.kill();
    }
    // Called with every state the page reports.
    std::function<void(const QJsonObject &)> onState;

private:
    void read() {
        m_pending += m_process.readAllStandardError();
        qsizetype newline;
        while ((newline = m_pending.indexOf('\n')) >= 0) {
            const QByteArray line = m_pending.left(newline);
            m_pending.remove(0, newline + 1);
            if (!line.startsWith("state: ") || !onState)
                continue;
            const QJsonDocument document = QJsonDocument::fromJson(line.mid(7));
            if (document.isObject())
                onState(document.object());
        }
    }

    QTemporaryDir m_folder;
    QProcess m_process;
    QByteArray m_pending;
};

LinkModel linkTo(const QString &url) {
    LinkModel link;
    link.url = url;
    return link;
}

// Runs the event loop until `done` or `limitMs`.
bool waitUntil(const std::function<bool()> &done, qint64 limitMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        usleep(10000);
    }
    return true;
}

// A new window on `url`: ms from starting the shell to its first moving picture; -1 when none.
qint64 zapOnce(const QString &url) {
    RivexPlayerServer server;
    QUrl page;
    bool started = false;
    [&]() -> QCoro::Task<> {
        page = co_await server.start();
        started = true;
    }();
    waitUntil([&] { return started; }, 10000);
    page = server.createSessionUri(rivexPlayerSessionFor(linkTo(url), RivexPlayerLiveMode::live, "Zap"));
    qint64 moved = -1;
    QElapsedTimer clock;
    clock.start();
    Shell shell(page);
    shell.onState = [&](const QJsonObject &state) {
        if (moved < 0 && state.value(QStringLiteral("currentTime")).toDouble() > 0.05)
            moved = clock.elapsed();
    };
    waitUntil([&] { return moved >= 0; }, 90000);
    return moved;
}

struct Frozen {
    qint64 ms = -1;
    int generation = 0;
};

// A window on the dying sample with the live sample next: ms from the last moving report on
// the first source to the first moving report on the next.
Frozen frozenOnce(const QString &dyingUrl, const QString &nextUrl, int dyingAfter) {
    RivexPlayerServer server;
    bool started = false;
    [&]() -> QCoro::Task<> {
        co_await server.start();
        started = true;
    }();
    waitUntil([&] { return started; }, 10000);
    const QString token =
        server.createSession(rivexPlayerSessionFor(linkTo(dyingUrl), RivexPlayerLiveMode::live, "Failover"));
    const QUrl page = QUrl(
        QStringLiteral("http://127.0.0.1:%1/external_player.html?token=%2").arg(server.port()).arg(token));
    FailoverSources sources;
    sources.links = {linkTo(dyingUrl), linkTo(nextUrl)};
    sources.index = 0;
    RivexPlayerFailover failover(server, token, sources, RivexPlayerLiveMode::live,
                                 QStringLiteral("Failover"));

    QElapsedTimer clock;
    clock.start();
    qint64 lastMovedFirst = -1;
    qint64 movedNext = -1;
    double lastTime = -1;
    int lastGeneration = 0;
    Shell shell(page);
    shell.onState = [&](const QJsonObject &state) {
        const int generation = state.value(QStringLiteral("sourceGeneration")).toInt();
        const double time = state.value(QStringLiteral("currentTime")).toDouble();
        if (generation != lastGeneration) {
            lastGeneration = generation;
            lastTime = -1;
        }
        const bool moving = lastTime >= 0 && time > lastTime + 0.01;
        lastTime = time;
        if (!moving)
            return;
        if (generation == 0)
            lastMovedFirst = clock.elapsed();
        else if (movedNext < 0)
            movedNext = clock.elapsed();
    };
    waitUntil([&] { return movedNext >= 0; }, qint64(dyingAfter) * 1000 + 180000);
    Frozen out;
    out.generation = failover.generation();
    if (movedNext >= 0 && lastMovedFirst >= 0)
        out.ms = movedNext - lastMovedFirst;
    return out;
}

double median(std::vector<double> values) {
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv) {
    bench::BenchCommandLine commandLine(
        "failover_bench",
        "A player window's frozen time when its source dies, until the next source moves in it,\n"
        "against the zap time of that next source alone. Needs a display ($DISPLAY, e.g. xvfb-run).");
    commandLine.number("runs", "pairs of measurements (default 1)", 1)
        .number("dying-after", "seconds the dying sample plays (default 20)", 2);
    commandLine.parse(argc, argv);
    const int runs = commandLine.number("runs", 1);
    const int dyingAfter = commandLine.number("dying-after", 20);

    QCoreApplication app(argc, argv);
    QTemporaryDir cache;
    std::vector<double> zaps;
    std::vector<double> frozen;
    for (int run = 0; run < runs; ++run) {
        // A backend per run: the dying sample lives once, from its first request.
        Backend backend(cache.filePath(QStringLiteral("media")), dyingAfter);
        if (backend.url.isEmpty())
            return 1;
        const QString live = backend.url + QStringLiteral("/media/live/index.m3u8");
        const QString dying = backend.url + QStringLiteral("/media/dying/index.m3u8");
        const qint64 zap = zapOnce(live);
        const Frozen failed = frozenOnce(dying, live, dyingAfter);
        std::printf("run %d: zap %lld ms, frozen %lld ms (window moved %d time(s))\n", run + 1,
                    static_cast<long long>(zap), static_cast<long long>(failed.ms), failed.generation);
        std::fflush(stdout);
        if (zap >= 0)
            zaps.push_back(double(zap));
        if (failed.ms >= 0)
            frozen.push_back(double(failed.ms));
    }
    const double zap = median(zaps);
    const double frozenMs = median(frozen);
    const double stall = double(SourceFailoverSettings{}.stallLimit.count());
    const double goal = stall + 1.2 * zap;
    std::printf("\nnext source alone (zap): %.0f ms\nfrozen picture until the next source moved: %.0f ms\n"
                "goal: <= stall limit %.0f ms + 1.2 x zap = %.0f ms: %s\n",
                zap, frozenMs, stall, goal,
                zap < 0 || frozenMs < 0 ? "no figure"
                : frozenMs <= goal      ? "met"
                                        : "missed");
    return zap < 0 || frozenMs < 0 ? 1 : 0;
}
