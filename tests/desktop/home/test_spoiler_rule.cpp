// Spoiler-free mode's rule: which scores it hides, what a reveal shows, how the news line is
// masked, and what is kept between runs.
#include "desktop/features/home/spoiler_rule.h"
#include "desktop/features/home/widgets/home_format.h"
#include "test_platform.h"

#include <QSignalSpy>
#include <QtTest>

using namespace tarvo;
using tarvo::test::MemoryPreferences;

namespace {

// Builds a match with only the fields the spoiler rule reads: id, the two team names and an
// optional score. Every other field keeps its default, so no league or time is set.
MatchModel match(const QString &id, const QString &home, const QString &away,
                 const std::optional<QString> &score) {
    MatchModel m;
    m.id = id;
    m.homeTeam = home;
    m.awayTeam = away;
    m.score = score;
    return m;
}

} // namespace

class SpoilerRuleTest : public QObject {
    Q_OBJECT

private slots:
    // The rows show how the team list matches. A listed team hides the score on either side,
    // ignoring case, and also when it is the first words of a longer team name. It does not match
    // when it is only the start of a single longer word. An absent or blank score shows "VS" even
    // with hiding on. A score padded with spaces is hidden as a whole.
    void hiddenScores_data() {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("allTeams");
        QTest::addColumn<QString>("teams");
        QTest::addColumn<QString>("home");
        QTest::addColumn<QString>("away");
        QTest::addColumn<QVariant>("score"); // a string, or none
        QTest::addColumn<QString>("shown");

        const QString hidden = QStringLiteral("Score hidden");
        QTest::newRow("off") << false << true << ""
                             << "Arsenal"
                             << "Chelsea" << QVariant("2 - 1") << "2 - 1";
        QTest::newRow("all teams") << true << true << ""
                                   << "Arsenal"
                                   << "Chelsea" << QVariant(" 2 - 1 ") << hidden;
        QTest::newRow("all teams, no score") << true << true << ""
                                             << "Arsenal"
                                             << "Chelsea" << QVariant() << "VS";
        QTest::newRow("all teams, blank score") << true << true << ""
                                                << "Arsenal"
                                                << "Chelsea" << QVariant("  ") << "VS";
        QTest::newRow("listed home team") << true << false << "Leeds\nArsenal"
                                          << "Arsenal"
                                          << "Chelsea" << QVariant("2 - 1") << hidden;
        QTest::newRow("listed away team, other case and longer name")
            << true << false << "real madrid"
            << "Getafe"
            << "Real Madrid CF" << QVariant("0 - 3") << hidden;
        QTest::newRow("listed name only inside a word") << true << false << "Arsenal"
                                                        << "Arsenalistas"
                                                        << "Chelsea" << QVariant("1 - 1") << "1 - 1";
        QTest::newRow("team not listed") << true << false << "Leeds"
                                         << "Arsenal"
                                         << "Chelsea" << QVariant("2 - 1") << "2 - 1";
        QTest::newRow("empty list") << true << false << ""
                                    << "Arsenal"
                                    << "Chelsea" << QVariant("2 - 1") << "2 - 1";
    }

    void hiddenScores() {
        QFETCH(bool, enabled);
        QFETCH(bool, allTeams);
        QFETCH(QString, teams);
        QFETCH(QString, home);
        QFETCH(QString, away);
        QFETCH(QVariant, score);
        QFETCH(QString, shown);

        SpoilerRule rule;
        rule.setEnabled(enabled);
        rule.setAllTeams(allTeams);
        rule.setTeamsText(teams);
        const MatchModel m = match(QStringLiteral("m1"), home, away,
                                   score.isValid() ? std::optional(score.toString()) : std::nullopt);
        QCOMPARE(SpoilerRule::shownScore(m, &rule), shown);
        // isHidden is true exactly when the shown text is the hidden marker, so rows that show
        // "VS" count as not hidden even with the mode on.
        QCOMPARE(rule.isHidden(m), shown == SpoilerRule::kHiddenText);
        // The card and the match page read the same rule.
        const QVariantMap card =
            HomeFormat::describeMatch(m, std::nullopt, QDateTime::currentDateTime(), &rule);
        // For every row, the card's centreText and scoreHidden must match shownScore and isHidden,
        // so the two views can never disagree.
        QCOMPARE(card.value("centreText").toString(), shown);
        QCOMPARE(card.value("scoreHidden").toBool(), shown == SpoilerRule::kHiddenText);
    }

    // A reveal shows that match's score only, also when the mode goes off and on again.
    void revealIsPerMatch() {
        SpoilerRule rule;
        rule.setEnabled(true);
        const MatchModel first = match("m1", "Arsenal", "Chelsea", "2 - 1");
        const MatchModel second = match("m2", "Arsenal", "Chelsea", "0 - 0");
        // Clearing the id leaves a match the rule must know by its other fields. otherLeague
        // differs only in its league name.
        MatchModel noId = match("", "Leeds", "Burnley", "1 - 1");
        noId.id.reset();
        MatchModel otherLeague = noId;
        otherLeague.leagueName = "Cup";

        // Only changed emissions after this point are counted. A single reveal must emit exactly
        // once.
        QSignalSpy changed(&rule, &SpoilerRule::changed);
        rule.reveal(first);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(SpoilerRule::shownScore(first, &rule), QStringLiteral("2 - 1"));
        QVERIFY(rule.isHidden(second));

        rule.reveal(noId);
        QVERIFY(!rule.isHidden(noId));
        // The id-less reveal does not cover the same teams in another league, so the league is
        // part of what identifies such a match.
        QVERIFY(rule.isHidden(otherLeague));

        rule.setEnabled(false);
        rule.setEnabled(true);
        QVERIFY(!rule.isHidden(first));
        QVERIFY(rule.isHidden(second));
    }

    // Scores written with a hyphen, en dash, em dash or colon, with or without spaces, are
    // replaced by the marker. Clock times, durations, dates, season ranges and a score with no
    // team names around it are left alone.
    void newsMasking_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("teams"); // "" for all teams
        QTest::addColumn<QString>("shown");

        QTest::newRow("hyphen") << "Arsenal 2-1 Chelsea"
                                << ""
                                << "Arsenal Score hidden Chelsea";
        QTest::newRow("en dash with spaces") << QString::fromUtf8("Arsenal 2 \u2013 1 Chelsea") << ""
                                             << "Arsenal Score hidden Chelsea";
        QTest::newRow("em dash") << QString::fromUtf8("Lakers 104\u201499 Celtics") << ""
                                 << "Lakers Score hidden Celtics";
        QTest::newRow("colon") << "FT: Bayern 2:1 Dortmund"
                               << ""
                               << "FT: Bayern Score hidden Dortmund";
        // Punctuation right after the score stays in place after the marker.
        QTest::newRow("after the names, end of sentence")
            << "Arsenal beat Chelsea 3-0. Highlights now."
            << ""
            << "Arsenal beat Chelsea Score hidden. Highlights now.";
        QTest::newRow("several") << "Arsenal 2-1 Chelsea · Leeds 0 - 0 Burnley"
                                 << ""
                                 << QString::fromUtf8(
                                        "Arsenal Score hidden Chelsea \u00b7 Leeds Score hidden Burnley");
        QTest::newRow("clock time") << "Derby kick-off 20:00 tonight, pre-match from 9:30"
                                    << ""
                                    << "Derby kick-off 20:00 tonight, pre-match from 9:30";
        QTest::newRow("duration") << "A 3-day football festival, tickets 3-4 days ahead"
                                  << ""
                                  << "A 3-day football festival, tickets 3-4 days ahead";
        QTest::newRow("dates and seasons") << "Final on 2025-03-05 and 05/03, season 2024-25 starts"
                                           << ""
                                           << "Final on 2025-03-05 and 05/03, season 2024-25 starts";
        QTest::newRow("no score") << "Welcome to Tarvo TV Pro"
                                  << ""
                                  << "Welcome to Tarvo TV Pro";
        QTest::newRow("bare numbers") << "1-2"
                                      << ""
                                      << "1-2";
        // With a team list, only the score in the part of the line that names a listed team is
        // masked; the other score on the same line stays.
        QTest::newRow("listed team's part only") << "Arsenal 2-1 Chelsea | Leeds 0-0 Burnley"
                                                 << "burnley"
                                                 << "Arsenal 2-1 Chelsea | Leeds Score hidden Burnley";
        QTest::newRow("no listed team named") << "Arsenal 2-1 Chelsea"
                                              << "Leeds"
                                              << "Arsenal 2-1 Chelsea";
    }

    void newsMasking() {
        QFETCH(QString, text);
        QFETCH(QString, teams);
        QFETCH(QString, shown);

        SpoilerRule rule;
        rule.setEnabled(true);
        // An empty teams cell means all teams, so allTeams is set from it.
        rule.setAllTeams(teams.isEmpty());
        rule.setTeamsText(teams);
        QCOMPARE(rule.newsText(text), shown);
        // newsHidden is true exactly when newsText changed the line.
        QCOMPARE(rule.newsHidden(text), shown != text);

        // A reveal shows this line as sent; another line stays masked.
        rule.revealNews(text);
        // revealNews works on the exact text. Adding a single space makes it a different line,
        // which is masked again.
        QCOMPARE(rule.newsText(text), text);
        if (shown != text) {
            QCOMPARE(rule.newsText(text + QStringLiteral(" ")), shown + QStringLiteral(" "));
        }
        rule.setEnabled(false);
        // With the mode off, nothing is masked, whatever was revealed.
        QCOMPARE(rule.newsText(text + QStringLiteral(" ")), text + QStringLiteral(" "));
    }

    // The switch and the team list are kept with the preferences; reveals are not.
    void keptBetweenRuns() {
        auto preferences = std::make_shared<MemoryPreferences>();
        {
            // Built on the memory store: the defaults are off and all teams.
            SpoilerRule rule(preferences);
            QVERIFY(!rule.enabled());
            QVERIFY(rule.allTeams());
            rule.setEnabled(true);
            rule.setAllTeams(false);
            // The typed text is split on commas and newlines, trimmed, and inner runs of spaces
            // are collapsed. A repeat that differs only in case keeps its first spelling, and
            // blank entries and the "--" entry are dropped, leaving two names.
            rule.setTeamsText(" Arsenal, arsenal ,\n  Real   Madrid \n\n,--");
            QCOMPARE(rule.teams(), QStringList({"Arsenal", "Real Madrid"}));
            rule.reveal(match("m1", "Arsenal", "Chelsea", "2 - 1"));
        }
        SpoilerRule again(preferences);
        QVERIFY(again.enabled());
        QVERIFY(!again.allTeams());
        QCOMPARE(again.teams(), QStringList({"Arsenal", "Real Madrid"}));
        // teamsText is rebuilt from the cleaned list, one name per line, not kept as typed.
        QCOMPARE(again.teamsText(), QStringLiteral("Arsenal\nReal Madrid"));
        // The reveal was not stored, so a new rule hides this score again.
        QVERIFY(again.isHidden(match("m1", "Arsenal", "Chelsea", "2 - 1")));

        // A stored list that is too long or holds oversized names is cut to its bounds.
        QStringList many;
        for (int i = 0; i < 500; ++i) {
            many << QStringLiteral("Team %1").arg(i);
        }
        // An oversized name goes first, and "Team 0" must still come out first, so the oversized
        // name is dropped rather than cut short. Of the 501 entries, only kMaxTeams are kept.
        many.prepend(QString(1000, QLatin1Char('x')));
        // Written straight under kTeamsKey as one newline-joined string, so the bounds are applied
        // when the stored value is read, not only in setTeamsText.
        preferences->values.insert(SpoilerRule::kTeamsKey, many.join('\n'));
        SpoilerRule bounded(preferences);
        QCOMPARE(bounded.teams().size(), SpoilerRule::kMaxTeams);
        QCOMPARE(bounded.teams().first(), QStringLiteral("Team 0"));
    }

    // A store that refuses: the choice holds for this run and the failure is told.
    void storeFailure() {
        auto preferences = std::make_shared<MemoryPreferences>();
        // Every write to this store fails.
        preferences->failWrites = true;
        SpoilerRule rule(preferences);
        QSignalSpy failed(&rule, &SpoilerRule::storeFailed);
        rule.setEnabled(true);
        // The in-memory value still changes even though saving it failed.
        QVERIFY(rule.enabled());
        QCOMPARE(failed.count(), 1);
        // storeFailed carries a readable message as its first argument.
        QVERIFY(failed.first().first().toString().startsWith("Could not save the setting: "));
        // The refused write left nothing in the store.
        QVERIFY(preferences->values.isEmpty());
    }
};

QTEST_GUILESS_MAIN(SpoilerRuleTest)
#include "test_spoiler_rule.moc"
