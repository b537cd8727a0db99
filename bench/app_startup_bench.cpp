// Start-up figures of tarvo-tv-pro against the reference backend on loopback, each against
// a baseline measured in the same run (printed, never asserted):
//   1. cold start to the first frame of the home page (fresh profile and image cache each
//      run) against the smallest Qt Quick window's start to its first frame;
//   2. peak resident memory at that frame (no web view open) against the same baseline;
//   3. a Live tab of N matches: the most match cards alive while scrolling it to its end,
//      against N (cards must be built lazily).
// Usage: app_startup_bench [--runs N] [--matches N] [--against PROGRAM]
// --against: another build of the app (an older one, say), started in the same runs between
// the app and the baseline, so both are measured under the same load.
// Runs on the display in $DISPLAY, else on the offscreen platform.
#include "bench_command_line.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// A run's result. ms stays -1 when the event never arrived, and line then stays an empty object.
struct Sample {
    qint64 ms = -1;
    QJsonObject line;
};

// Runs a program until it prints a JSON line with the given event; its wall time to that
// line and the line.
Sample runUntil(const QString &program, const QProcessEnvironment &env, const QString &event,
                int limitMs = 120000) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProgram(program);
    // Only stdout is scanned, so stderr goes to the null device rather than to a pipe nobody
    // reads.
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer clock;
    // The clock starts before start(), so the figure includes launching the process.
    clock.start();
    process.start();
    QByteArray out;
    Sample sample;
    // The loop ends on the time limit, on finding the event, or when the process has stopped and
    // produced nothing more.
    while (clock.elapsed() < limitMs && sample.ms < 0) {
        // A 1 s wait with no output from a running process just loops again. Only a stopped
        // process breaks out early.
        if (!process.waitForReadyRead(1000) && process.state() == QProcess::NotRunning) {
            break;
        }
        out += process.readAllStandardOutput();
        // The whole output so far is split and parsed again each pass. An unfinished last line
        // parses to no object and matches only once the rest of it arrives.
        for (const QByteArray &text : out.split('\n')) {
            const QJsonObject line = QJsonDocument::fromJson(text).object();
            if (line.value(QStringLiteral("event")).toString() == event) {
                sample.ms = clock.elapsed();
                sample.line = line;
                break;
            }
        }
    }
    // After the event, the program gets up to 60 s to end on its own before it is killed, so it
    // does not overlap the next start.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
    }
    return sample;
}

// Takes a copy to sort. For an even count it returns the upper middle value: {3,1,4,2} sorts to
// {1,2,3,4}, and index 2 gives 3. An empty list gives 0.
double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Copies recursively. QFile::copy does not overwrite existing files, and failed copies are not
// reported.
void copyFolder(const QString &from, const QString &to) {
    QDir().mkpath(to);
    for (const QFileInfo &entry : QDir(from).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (entry.isDir()) {
            copyFolder(entry.filePath(), to + u'/' + entry.fileName());
        } else {
            QFile::copy(entry.filePath(), to + u'/' + entry.fileName());
        }
    }
}

} // namespace

int main(int argc, char *argv[]) {
    tarvo::bench::BenchCommandLine commandLine(
        "app_startup_bench",
        "Start-up figures of tarvo-tv-pro against the reference backend on loopback, each against a\n"
        "baseline measured in the same run: cold start to the home page's first frame, peak memory\n"
        "at that frame, and the most match cards alive while a long Live tab scrolls.\n"
        "Runs on the display in $DISPLAY, else on the offscreen platform.");
    // Both number options have a minimum of 1, so parse rejects 0 or less with exit code 2 before
    // any run starts.
    commandLine.number("runs", "cold starts to measure (default 5)", 1)
        .number("matches", "matches in the long Live tab (default 2000)", 1)
        .text("against", "PROGRAM", "another build of tarvo-tv-pro measured in the same runs")
        .parse(argc, argv);
    // The application object is made after parse, so --help and a wrong command line exit without
    // one.
    QCoreApplication app(argc, argv);
    const int runs = commandLine.number("runs", 5);
    const int matchCount = commandLine.number("matches", 2000);
    const QString against = commandLine.value("against");

    // The backend, with a first Live tab of `matchCount` matches.
    QTemporaryDir work;
    const QString data = work.filePath(QStringLiteral("data"));
    // The backend data is copied into the temporary folder so that its Live sample can be
    // rewritten without touching the copy the build provides.
    copyFolder(QStringLiteral(BENCH_BACKEND_DATA), data);
    QFile sampleFile(data + QStringLiteral("/matches/live-football.json"));
    sampleFile.open(QIODevice::ReadOnly);
    const QJsonArray samples = QJsonDocument::fromJson(sampleFile.readAll()).array();
    sampleFile.close();
    QJsonArray many;
    // Cycles through the sample matches and gives each copy its own _id. With 3 samples, i = 5
    // copies sample 2 as "bench-5".
    for (int i = 0; i < matchCount; ++i) {
        QJsonObject match = samples.at(i % samples.size()).toObject();
        match.insert(QStringLiteral("_id"), QStringLiteral("bench-%1").arg(i));
        many.append(match);
    }
    // The same file is overwritten with the long list, so the backend started below serves
    // matchCount matches.
    sampleFile.open(QIODevice::WriteOnly | QIODevice::Truncate);
    sampleFile.write(QJsonDocument(many).toJson(QJsonDocument::Compact));
    sampleFile.close();

    QProcess backend;
    backend.setProgram(QStringLiteral(BENCH_BACKEND_EXE));
    // Port 0 lets the backend pick a free port, which is then read back from its "listening on"
    // line.
    backend.setArguments({QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"), data,
                          QStringLiteral("--db"), work.filePath(QStringLiteral("accounts.sqlite")),
                          QStringLiteral("--cache"), work.filePath(QStringLiteral("cache"))});
    backend.setStandardErrorFile(QProcess::nullDevice());
    backend.start();
    QString baseUrl;
    static const QRegularExpression listening(QStringLiteral("listening on (http://127\\.0\\.0\\.1:\\d+)"));
    QByteArray out;
    // Gives up once 10 s pass with no new output. The whole output is matched again each time, so
    // a line split across reads is still found.
    while (baseUrl.isEmpty() && backend.waitForReadyRead(10000)) {
        out += backend.readAllStandardOutput();
        const QRegularExpressionMatch match = listening.match(QString::fromLatin1(out));
        if (match.hasMatch()) {
            baseUrl = match.captured(1);
        }
    }
    if (baseUrl.isEmpty()) {
        std::fprintf(stderr, "app_startup_bench: the reference backend did not start\n");
        return 1;
    }

    QProcessEnvironment base = QProcessEnvironment::systemEnvironment();
    // With no X display, the children render on the offscreen platform instead.
    if (!base.contains(QStringLiteral("DISPLAY"))) {
        base.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }
    // Takes the environment by value and returns a changed copy. HOME and every XDG folder point
    // into a new folder per index, so each start sees an empty config and cache. Both base URLs
    // point at the loopback backend.
    const auto freshProfile = [&](int run, QProcessEnvironment env) {
        const QString home = work.filePath(QStringLiteral("home-%1").arg(run));
        QDir().mkpath(home);
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/.local/state"));
        env.insert(QStringLiteral("TARVO_AUTH_BASE_URL"), baseUrl);
        env.insert(QStringLiteral("TARVO_API_BASE_URL"), baseUrl);
        return env;
    };

    std::vector<double> appMs, appKb, baseMs, baseKb, otherMs, otherKb;
    // Each run starts the app, then the other build, then the baseline, so all three are measured
    // under the same load.
    for (int run = 0; run < runs; ++run) {
        QProcessEnvironment env = freshProfile(run, base);
        env.insert(QStringLiteral("TARVO_STARTUP_PROBE"), QStringLiteral("1"));
        const Sample appSample = runUntil(QStringLiteral(BENCH_APP_EXE), env, QStringLiteral("home-frame"));
        if (!against.isEmpty()) {
            // Profile indices stay apart from the app's: with runs = 5, the app uses 0–4, the
            // cards run uses 5 and the other build uses 6–10.
            QProcessEnvironment otherEnv = freshProfile(runs + 1 + run, base);
            otherEnv.insert(QStringLiteral("TARVO_STARTUP_PROBE"), QStringLiteral("1"));
            const Sample other = runUntil(against, otherEnv, QStringLiteral("home-frame"));
            if (other.ms < 0) {
                std::fprintf(stderr, "app_startup_bench: run %d of %s gave no figure\n", run,
                             against.toLocal8Bit().constData());
                return 1;
            }
            otherMs.push_back(double(other.ms));
            otherKb.push_back(other.line.value(QStringLiteral("hwmKb")).toDouble());
        }
        // The baseline gets the plain environment, with no fresh profile and no probe.
        const Sample baseSample = runUntil(QStringLiteral(BENCH_BASELINE_EXE), base, QStringLiteral("frame"));
        // A start that gives no figure ends the bench with exit code 1 instead of skewing the
        // medians.
        if (appSample.ms < 0 || baseSample.ms < 0) {
            std::fprintf(stderr, "app_startup_bench: run %d gave no figure (app %lld ms, baseline %lld ms)\n",
                         run, static_cast<long long>(appSample.ms), static_cast<long long>(baseSample.ms));
            return 1;
        }
        appMs.push_back(double(appSample.ms));
        appKb.push_back(appSample.line.value(QStringLiteral("hwmKb")).toDouble());
        baseMs.push_back(double(baseSample.ms));
        baseKb.push_back(baseSample.line.value(QStringLiteral("hwmKb")).toDouble());
    }
    // The cards figure is measured once, after the timed runs, on its own fresh profile.
    QProcessEnvironment cardsEnv = freshProfile(runs, base);
    cardsEnv.insert(QStringLiteral("TARVO_STARTUP_PROBE"), QStringLiteral("cards"));
    const Sample cards = runUntil(QStringLiteral(BENCH_APP_EXE), cardsEnv, QStringLiteral("cards"));

    std::printf("runs: %d (median of each), platform: %s\n", runs,
                base.contains(QStringLiteral("DISPLAY")) ? "X display" : "offscreen");
    // The divisor is at least 1, so a zero baseline median cannot divide by zero. For example, 900
    // ms against 600 ms gives a ratio of 1.50.
    std::printf("cold start to home page frame: %.0f ms; baseline window first frame: %.0f ms; ratio %.2f\n",
                median(appMs), median(baseMs), median(appMs) / std::max(1.0, median(baseMs)));
    // hwmKb is in kilobytes, so dividing by 1024 gives MB. A line without hwmKb counts as 0.
    std::printf("peak RSS at that frame: %.1f MB; baseline: %.1f MB; ratio %.2f\n", median(appKb) / 1024,
                median(baseKb) / 1024, median(appKb) / std::max(1.0, median(baseKb)));
    if (!against.isEmpty()) {
        std::printf("the other build (%s), same runs: home page frame %.0f ms, peak RSS %.1f MB\n",
                    against.toLocal8Bit().constData(), median(otherMs), median(otherKb) / 1024);
    }
    // The goals, in the same run: the start-up's specified 600 ms pause plus 1.5 × the bare
    // window, and 1.2 × the bare window's memory.
    const double startGoal = 600 + 1.5 * median(baseMs);
    // For example, a 100000 kB baseline gives a goal of 120000 kB, printed as 117.2 MB.
    const double memoryGoal = 1.2 * median(baseKb);
    std::printf("goal cold start <= 600 ms + 1.5 x baseline = %.0f ms: %s (%.0f ms)\n", startGoal,
                median(appMs) <= startGoal ? "met" : "missed", median(appMs));
    std::printf("goal peak RSS <= 1.2 x baseline = %.1f MB: %s (%.1f MB)\n", memoryGoal / 1024,
                median(appKb) <= memoryGoal ? "met" : "missed", median(appKb) / 1024);
    // A negative ms means the app never printed a "cards" line within runUntil's limit.
    if (cards.ms >= 0) {
        const int matches = cards.line.value(QStringLiteral("matches")).toInt();
        const int alive = cards.line.value(QStringLiteral("maxAlive")).toInt();
        std::printf(
            "Live tab of %d matches scrolled to its end in %d steps: at most %d cards alive; ratio %.4f; "
            "peak RSS %.1f MB\n",
            matches, cards.line.value(QStringLiteral("steps")).toInt(), alive,
            matches > 0 ? double(alive) / matches : 0.0,
            cards.line.value(QStringLiteral("hwmKb")).toDouble() / 1024);
    } else {
        std::printf("Live tab of %d matches: no figure (the grid did not report)\n", matchCount);
    }
    // The backend is asked to stop and given up to 10 s before the bench returns.
    backend.terminate();
    backend.waitForFinished(10000);
    return 0;
}
