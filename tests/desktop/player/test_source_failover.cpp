// A player window's choice of another source when its stream stops: each row plays a short
// story of page reports, check results, timer ticks and user actions against one failover,
// with the clock given by the row, and names the decision expected after every step.
#include "desktop/features/player/source_failover.h"

#include <QtTest>

using namespace tarvo;
using namespace std::chrono_literals;

namespace {

using Decision = SourceFailover::Decision;
using Kind = Decision::Kind;

// An empty Decision is what most steps expect: the failover asks for nothing.
Decision none() {
    return {};
}
// source is the index it moves to and previous the index it leaves; a previous of -1 appears only
// after a retry, where nothing was left.
Decision play(int source, int previous, const QString &notice) {
    Decision d;
    d.kind = Kind::play;
    d.source = source;
    d.previous = previous;
    d.notice = notice;
    return d;
}
Decision check(QList<int> sources) {
    Decision d;
    d.kind = Kind::check;
    d.toCheck = std::move(sources);
    return d;
}
Decision giveUp() {
    Decision d;
    d.kind = Kind::giveUp;
    return d;
}
// Only kind and source are set, so a remember decision must carry an empty notice and an empty
// check list to compare equal.
Decision remember(int source) {
    Decision d;
    d.kind = Kind::remember;
    d.source = source;
    return d;
}

// Picks which failover method a step calls in decisions().
enum class Op { report, checked, tick, back, retry };

// One event in a row's story; fields the chosen Op does not read keep their defaults, so the
// builders below fill only what matters.
struct Step {
    std::chrono::milliseconds at; // since the window opened
    Op op;
    PlaybackState state = PlaybackState::playing;
    // The span passed to report(): 11999ms after playing stays quiet and 12000ms moves on, so
    // limits are reached inclusively.
    std::chrono::milliseconds since{0};
    // -1 marks steps that name no source.
    int source = -1;
    bool works = false;
    Decision expect;
};

// Each builder sets the fields its Op reads and leaves the rest at neutral values, keeping rows
// short.
Step reported(std::chrono::milliseconds at, PlaybackState state, std::chrono::milliseconds since,
              Decision expect) {
    return {at, Op::report, state, since, -1, false, std::move(expect)};
}
Step checkedAt(std::chrono::milliseconds at, int source, bool works, Decision expect) {
    return {at, Op::checked, PlaybackState::playing, 0ms, source, works, std::move(expect)};
}
Step ticked(std::chrono::milliseconds at, Decision expect) {
    return {at, Op::tick, PlaybackState::playing, 0ms, -1, false, std::move(expect)};
}
Step userBack(std::chrono::milliseconds at, Decision expect) {
    return {at, Op::back, PlaybackState::playing, 0ms, -1, false, std::move(expect)};
}
Step userRetry(std::chrono::milliseconds at, Decision expect) {
    return {at, Op::retry, PlaybackState::playing, 0ms, -1, false, std::move(expect)};
}

// Notices are built from these labels by index, so index 0 reads "Source 1" and index 2 "Source
// 3".
const QStringList kThree{QStringLiteral("Source 1"), QStringLiteral("Source 2"), QStringLiteral("Source 3")};

// Renders a decision for failure messages; kind is printed as its integer.
QString describe(const Decision &d) {
    QStringList checks;
    for (const int source : d.toCheck)
        checks << QString::number(source);
    return QStringLiteral("kind %1 source %2 previous %3 notice \"%4\" check [%5]")
        .arg(int(d.kind))
        .arg(d.source)
        .arg(d.previous)
        .arg(d.notice, checks.join(u','));
}

} // namespace

// QTest::addColumn needs these list types registered with the meta-type system.
Q_DECLARE_METATYPE(QList<Step>)
Q_DECLARE_METATYPE(QList<bool>)

class SourceFailoverTest : public QObject {
    Q_OBJECT

private slots:
    void decisions_data() {
        QTest::addColumn<QStringList>("labels");
        // Index of the source playing when the window opens; notices and previous values count
        // from it.
        QTest::addColumn<int>("current");
        QTest::addColumn<bool>("enabled");
        // Per-source flags for what the window itself can play; an empty list leaves every source
        // eligible.
        QTest::addColumn<QList<bool>>("switchable");
        QTest::addColumn<QList<Step>>("steps");

        const auto failed = PlaybackState::failed;
        const auto playing = PlaybackState::playing;
        const auto buffering = PlaybackState::buffering;
        const auto loading = PlaybackState::loading;
        const QString stopped12 = QStringLiteral("Source 1 stopped — now playing Source 2");
        const QString stopped13 = QStringLiteral("Source 1 stopped — now playing Source 3");

        // Current is 1 here, so the notice names Source 2 stopping; the check 5 s old is fresh, so
        // Source 3 plays without a new check.
        QTest::newRow("fatal error: the next source's fresh check works, it plays at once")
            << kThree << 1 << true << QList<bool>{}
            << QList<Step>{checkedAt(0s, 2, true, none()),
                           reported(5s, failed, 0ms,
                                    play(2, 1, QStringLiteral("Source 2 stopped — now playing Source 3")))};
        QTest::newRow("no fresh results: every later source is checked at once")
            << kThree << 0 << true << QList<bool>{} << QList<Step>{reported(5s, failed, 0ms, check({1, 2}))};
        // Order wins over speed: Source 3's success at 6s is held until Source 2 fails at 7s.
        QTest::newRow("a later source answering first waits for the earlier one, which fails")
            << kThree << 0 << true << QList<bool>{}
            << QList<Step>{reported(5s, failed, 0ms, check({1, 2})), checkedAt(6s, 2, true, none()),
                           checkedAt(7s, 1, false, play(2, 0, stopped13))};
        QTest::newRow("the earlier source is preferred when it works")
            << kThree << 0 << true << QList<bool>{}
            << QList<Step>{reported(5s, failed, 0ms, check({1, 2})), checkedAt(6s, 2, true, none()),
                           checkedAt(7s, 1, true, play(1, 0, stopped12))};
        // The failed result from 0s is still fresh at 30s, so Source 2 is passed over without a
        // request and Source 3 plays.
        QTest::newRow("a fresh failed check is skipped without checking again")
            << kThree << 0 << true << QList<bool>{}
            << QList<Step>{checkedAt(0s, 1, false, none()), checkedAt(0s, 2, true, none()),
                           reported(30s, failed, 0ms, play(2, 0, stopped13))};
        // At 61s the 0s result is stale, and both later sources are checked together, not just the
        // stale one.
        QTest::newRow("a result older than a minute is checked again, and the ones after it")
            << kThree << 0 << true << QList<bool>{}
            << QList<Step>{checkedAt(0s, 1, true, none()), reported(61s, failed, 0ms, check({1, 2}))};
        // The first playing report yields remember once; the next playing report yields nothing.
        QTest::newRow("a stall after playing: 12 s without progress is a failure, not less")
            << kThree << 0 << true << QList<bool>{}
            << QList<Step>{checkedAt(0s, 1, true, none()), reported(1s, playing, 0ms, remember(0)),
                           reported(2s, playing, 0ms, none()), reported(13s, buffering, 11999ms, none()),
                           reported(14s, buffering, 12000ms, play(1, 0, stopped12))};
        QTest::newRow("a picture frozen while the page still says playing counts as a stall")
            << kThree << 0 << true << QList<bool>{}
            << QList<Step>{checkedAt(0s, 1, true, none()), reported(1s, playing, 0ms, remember(0)),
                           reported(14s, playing, 12000ms, play(1, 0, stopped12))};
        // Loading at 13000ms is past the 12 s stall limit yet still quiet, because a source that
        // never played gets 20 s.
        QTest::newRow("a source that never started gets 20 s")
            << kThree << 0 << true << QList<bool>{}
            << QList<Step>{checkedAt(0s, 1, true, none()), reported(13s, loading, 13000ms, none()),
                           reported(20s, loading, 20000ms, play(1, 0, stopped12))};
        QTest::newRow("paused or ended for long is no failure")
            << kThree << 0 << true << QList<bool>{}
            << QList<Step>{reported(1s, playing, 0ms, remember(0)),
                           reported(90s, PlaybackState::paused, 60000ms, none()),
                           reported(95s, PlaybackState::ended, 60000ms, none())};
        // Source 1 failed at 1s; at 299s only 298 s have passed, so it is not offered and the
        // failover gives up.
        QTest::newRow("no loop: the source that failed is not tried again within 5 minutes")
            << QStringList{QStringLiteral("Source 1"), QStringLiteral("Source 2")} << 0 << true
            << QList<bool>{}
            << QList<Step>{checkedAt(0s, 1, true, none()), reported(1s, failed, 0ms, play(1, 0, stopped12)),
                           reported(3s, playing, 0ms, remember(1)), reported(299s, failed, 0ms, giveUp())};
        // At 301s, 300 s after that failure, Source 1 is checked again and previous becomes 1.
        QTest::newRow("after 5 minutes the source that failed is checked again")
            << QStringList{QStringLiteral("Source 1"), QStringLiteral("Source 2")} << 0 << true
            << QList<bool>{}
            << QList<Step>{checkedAt(0s, 1, true, none()), reported(1s, failed, 0ms, play(1, 0, stopped12)),
                           reported(3s, playing, 0ms, remember(1)), reported(301s, failed, 0ms, check({0})),
                           checkedAt(302s, 0, true,
                                     play(0, 1, QStringLiteral("Source 2 stopped — now playing Source 1")))};
        // Giving up at 5s is said once (6s is quiet); background checks come 30 s later at 35s,
        // then 60 s after that at 95s, and a success then plays with a plain "Now playing" notice.
        QTest::newRow("none left: background checks at a gentle, growing pace; one that answers plays")
            << kThree << 0 << true << QList<bool>{}
            << QList<Step>{checkedAt(0s, 1, false, none()),
                           checkedAt(0s, 2, false, none()),
                           reported(5s, failed, 0ms, giveUp()),
                           reported(6s, failed, 0ms, none()),
                           ticked(34s, none()),
                           ticked(35s, check({1, 2})),
                           checkedAt(36s, 1, false, none()),
                           checkedAt(36s, 2, false, none()),
                           ticked(94s, none()),
                           ticked(95s, check({1, 2})),
                           checkedAt(96s, 2, true, play(2, 0, QStringLiteral("Now playing Source 3")))};
        // Back plays the failed source with no notice and no check, even 3 s after it failed.
        QTest::newRow("back: the user returns to the source that failed, however recent")
            << kThree << 0 << true << QList<bool>{}
            << QList<Step>{checkedAt(0s, 1, true, none()), reported(5s, failed, 0ms, play(1, 0, stopped12)),
                           userBack(8s, play(0, 1, QString())), reported(9s, playing, 0ms, remember(0))};
        // Retry checks the current source 1 first, then the others in order; its success plays
        // with previous -1.
        QTest::newRow("retry after none left checks every source anew, the last one played first")
            << kThree << 1 << true << QList<bool>{}
            << QList<Step>{checkedAt(0s, 0, false, none()), checkedAt(0s, 2, false, none()),
                           reported(5s, failed, 0ms, giveUp()), userRetry(10s, check({1, 2, 0})),
                           checkedAt(11s, 1, true, play(1, -1, QStringLiteral("Now playing Source 2")))};
        // Disabled, failures and stalls yield nothing, yet a playing report still yields remember.
        QTest::newRow("turned off: nothing moves, but a source that played is still remembered")
            << kThree << 0 << false << QList<bool>{}
            << QList<Step>{checkedAt(0s, 1, true, none()), reported(1s, playing, 0ms, remember(0)),
                           reported(2s, failed, 0ms, none()), reported(60s, buffering, 50000ms, none())};
        // The only other source cannot be played by the window, so neither a check nor a give-up
        // is issued.
        QTest::newRow("nothing else the window can play: the page keeps its own error")
            << QStringList{QStringLiteral("Source 1"), QStringLiteral("YouTube")} << 0 << true
            << QList<bool>{true, false} << QList<Step>{reported(5s, failed, 0ms, none())};
        QTest::newRow("sources the window cannot play are passed over")
            << kThree << 0 << true << QList<bool>{true, false, true}
            << QList<Step>{reported(5s, failed, 0ms, check({2})),
                           checkedAt(6s, 2, true, play(2, 0, stopped13))};
        // Reports during the pending choice are ignored and the running checks are not requested
        // again; giving up waits for the last result.
        QTest::newRow("reports while the next source is chosen change nothing, checks are not asked twice")
            << kThree << 0 << true << QList<bool>{}
            << QList<Step>{reported(5s, failed, 0ms, check({1, 2})), reported(6s, failed, 0ms, none()),
                           reported(7s, buffering, 30000ms, none()), checkedAt(8s, 1, false, none()),
                           checkedAt(9s, 2, false, giveUp())};
        // After the switch at 14s, the new source has not reported playing, so loading at 13000ms
        // falls under the 20 s limit and stays quiet.
        QTest::newRow("a new source must play again before a later stall counts with the shorter limit")
            << kThree << 0 << true << QList<bool>{}
            << QList<Step>{checkedAt(0s, 1, true, none()), reported(1s, playing, 0ms, remember(0)),
                           reported(14s, buffering, 12000ms, play(1, 0, stopped12)),
                           reported(28s, loading, 13000ms, none())};
    }

    void decisions() {
        QFETCH(QStringList, labels);
        QFETCH(int, current);
        QFETCH(bool, enabled);
        QFETCH(QList<bool>, switchable);
        QFETCH(QList<Step>, steps);

        // Every step's time is this fixed point plus its offset, so rows depend on no real clock.
        const SourceFailover::TimePoint opened{std::chrono::hours(1)};
        SourceFailover failover(labels, current, enabled, {}, switchable);
        for (qsizetype i = 0; i < steps.size(); ++i) {
            const Step &step = steps.at(i);
            const SourceFailover::TimePoint now = opened + step.at;
            Decision got;
            switch (step.op) {
            case Op::report:
                got = failover.report(step.state, step.since, now);
                break;
            case Op::checked:
                // The same step time is passed for both time arguments.
                got = failover.checked(step.source, step.works, now, now);
                break;
            case Op::tick:
                got = failover.tick(now);
                break;
            case Op::back:
                got = failover.back(now);
                break;
            case Op::retry:
                got = failover.retry(now);
                break;
            }
            // Stops the row at the first mismatch, naming the step index and both decisions.
            QVERIFY2(got == step.expect, qPrintable(QStringLiteral("step %1: got %2, expected %3")
                                                        .arg(i)
                                                        .arg(describe(got), describe(step.expect))));
        }
    }

    // The page's words for its state; anything else is no report.
    void stateNames() {
        QCOMPARE(playbackStateNamed(QStringLiteral("playing")), PlaybackState::playing);
        QCOMPARE(playbackStateNamed(QStringLiteral("error")), PlaybackState::failed);
        QCOMPARE(playbackStateNamed(QStringLiteral("buffering")), PlaybackState::buffering);
        // The match is exact: case differs here, and a trailing newline below, so neither maps to
        // a state.
        QVERIFY(!playbackStateNamed(QStringLiteral("PLAYING")));
        QVERIFY(!playbackStateNamed(QString()));
        QVERIFY(!playbackStateNamed(QStringLiteral("playing\n")));
    }
};

// The failover needs no widgets, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(SourceFailoverTest)
#include "test_source_failover.moc"
