// Filtering a grid of 2,000 matches as the user types: SearchFilter (case, accents, Unicode
// normalisation) against a plain case-insensitive QString::contains over the same texts, the
// baseline, and against one frame at 60 Hz (16.7 ms).
#include "desktop/features/home/search_filter.h"
#include "desktop/features/home/widgets/match_list_model.h"

#include "bench_command_line.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <algorithm>
#include <cstdio>

using namespace tarvo;

namespace {

// One grid card: its three texts and their folded forms. makeCards leaves folded empty; main fills
// it once, before any timed loop.
struct Card {
    QStringList texts;  // home team, away team, league
    QStringList folded; // the same through SearchFilter::fold, made once per list
};

// Names cycle by index over 12 teams and 6 leagues; the home name gets the index appended. Each
// away name is teams[(i*7+3) % 12]. For example i=0 gives "Bayern München0", "Real Sociedad" and
// "Bundesliga".
QList<Card> makeCards(int count) {
    const QStringList teams{"Bayern München", "Borussia Dortmund", "Atlético Madrid", "Real Sociedad",
                            "Olympique Lyonnais", "Beşiktaş", "Fenerbahçe", "Northbridge Lions",
                            "Harbor City FC", "ရန်ကုန် ယူနိုက်တက်", "ရှမ်း ယူနိုက်တက်", "Dynamo Kyiv"};
    const QStringList leagues{"Bundesliga", "La Liga", "Ligue 1", "Süper Lig", "Premier Cup",
                              "မြန်မာ နေရှင်နယ် လိဂ်"};
    QList<Card> cards;
    for (int i = 0; i < count; ++i) {
        cards.append({{teams[i % teams.size()] + QString::number(i), teams[(i * 7 + 3) % teams.size()],
                       leagues[i % leagues.size()]},
                      {}});
    }
    return cards;
}

// Takes the list by value, so sorting leaves the caller's order alone. For an even count it
// returns the upper middle: 210 samples (7 queries × 30 rounds) gives index 105.
double medianMs(QList<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv) {
    tarvo::bench::BenchCommandLine("search_filter_bench",
                                   "Filtering a grid of 2,000 matches as the user types, against a plain\n"
                                   "case-insensitive search over the same texts and one frame at 60 Hz.")
        .parse(argc, argv);
    QCoreApplication app(argc, argv);
    QList<Card> cards = makeCards(2000);
    // The one-time cost of folding all 6,000 texts is timed on its own clock. It is reported next
    // to the per-keystroke figures.
    QElapsedTimer foldClock;
    foldClock.start();
    for (Card &card : cards) {
        for (const QString &text : std::as_const(card.texts))
            card.folded.append(SearchFilter::fold(text));
    }
    const double foldMs = foldClock.nsecsElapsed() / 1e6;
    // Growing prefixes stand for typing, while accent-free spellings must find accented names
    // through folding. The list also has Myanmar script and one query that matches nothing.
    const QStringList queries{"b", "ba", "bay", "munchen", "atletico mad", "ရန်ကုန်", "zzz"};
    constexpr int kRounds = 30;
    int shownTotal = 0;
    QList<double> ours, oursFolded, plain;
    for (int round = 0; round < kRounds; ++round) {
        for (const QString &query : queries) {
            QElapsedTimer clock;
            clock.start();
            // Building the filter falls inside the timed span, so each sample includes preparing
            // the query.
            const SearchFilter filter(query);
            int shown = 0;
            for (const Card &card : cards)
                shown += filter.matches(card.texts) ? 1 : 0;
            ours.append(clock.nsecsElapsed() / 1e6);
            // Counts from every path go into shownTotal, which decides the exit code, so the
            // counting feeds the result.
            shownTotal += shown;

            clock.restart();
            int foldedShown = 0;
            for (const Card &card : cards)
                foldedShown += filter.matchesFolded(card.folded) ? 1 : 0;
            oursFolded.append(clock.nsecsElapsed() / 1e6);
            // The folded path must find exactly the same cards as the unfolded one. On any
            // difference the bench stops with exit code 1 before printing.
            if (foldedShown != shown) {
                std::fprintf(stderr, "folded and unfolded filtering disagree for %s\n", qPrintable(query));
                return 1;
            }

            clock.restart();
            int plainShown = 0;
            // The baseline does no accent folding, so its count can differ from the filter's; it
            // is added to the total but not compared.
            for (const Card &card : cards) {
                const bool hit = std::any_of(card.texts.cbegin(), card.texts.cend(), [&](const QString &text) {
                    return text.contains(query, Qt::CaseInsensitive);
                });
                plainShown += hit ? 1 : 0;
            }
            plain.append(clock.nsecsElapsed() / 1e6);
            shownTotal += plainShown;
        }
    }
    // The folded-once median is the figure held against the frame budget of 1000/60 ≈ 16.67 ms.
    const double oursMs = medianMs(oursFolded);
    const double unfoldedMs = medianMs(ours);
    const double plainMs = medianMs(plain);
    std::printf("2000 matches, %lld queries x %d rounds (medians per keystroke)\n",
                static_cast<long long>(queries.size()), kRounds);
    std::printf("baseline (case-insensitive contains): %6.2f ms  1.00\n", plainMs);
    std::printf("search filter, texts folded each time: %5.2f ms  %.2f\n", unfoldedMs, unfoldedMs / plainMs);
    std::printf("search filter, texts folded once:     %6.2f ms  %.2f  (folding the list once: %.2f ms)\n", oursMs,
                oursMs / plainMs, foldMs);
    std::printf("one frame at 60 Hz:                   16.67 ms  goal: filter <= 1 frame: %s (%.0f %% of it; worst %.2f ms)\n",
                oursMs <= 16.67 ? "met" : "missed", 100.0 * oursMs / 16.67,
                *std::max_element(oursFolded.cbegin(), oursFolded.cend()));

    // The grid's own path: the match list model narrowed by the query (its rows reset) and
    // the cards of one screen (12) drawn from it, as the view asks for them.
    QList<MatchModel> matches;
    for (const Card &card : std::as_const(cards)) {
        MatchModel match;
        match.homeTeam = card.texts[0];
        match.awayTeam = card.texts[1];
        match.leagueName = card.texts[2];
        match.time = QStringLiteral("2031-05-04T18:30:00Z");
        matches.append(match);
    }
    // setMatches is timed once, apart from the per-query samples.
    MatchListModel model;
    QElapsedTimer listClock;
    listClock.start();
    model.setMatches(matches);
    const double listMs = listClock.nsecsElapsed() / 1e6;
    QList<double> grid;
    for (int round = 0; round < kRounds; ++round) {
        for (const QString &query : queries) {
            QElapsedTimer clock;
            clock.start();
            // Each sample covers narrowing the model plus reading the CardRole map of at most 12
            // rows. For "zzz" the model can be empty and no row is read.
            model.setFilter(SearchFilter(query));
            for (int row = 0; row < std::min(12, model.count()); ++row)
                shownTotal += model.data(model.index(row), MatchListModel::CardRole).toMap().size() > 0 ? 1 : 0;
            grid.append(clock.nsecsElapsed() / 1e6);
            // The reset to an empty filter runs after the sample is stored, so it is not timed.
            model.setFilter(SearchFilter()); // the next query starts from the whole list
        }
    }
    const double gridMs = medianMs(grid);
    std::printf("grid model: filter + one screen of cards: %5.2f ms  %.2f  (setting the list of 2000: %.2f ms; worst %.2f ms): %s\n",
                gridMs, gridMs / plainMs, listMs, *std::max_element(grid.cbegin(), grid.cend()),
                gridMs <= 16.67 ? "within one frame" : "over one frame");
    return shownTotal < 0 ? 1 : 0;
}
