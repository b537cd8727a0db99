/*
 * Checks the search filter that the home screen uses to match text. Each query is cleaned and
 * split into words, and every word must occur, ignoring case and accents, in at least one of the
 * given texts. The filter can also return a text as escaped HTML with the matched parts in bold.
 * Data-driven slots feed rows to the same check, and each row builds a fresh filter.
 */
#include "desktop/features/home/search_filter.h"

#include <QtTest>

using namespace tarvo;

class SearchFilterTest : public QObject {
    Q_OBJECT

private slots:
    void matches_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<bool>("matched");
        // The rows share these three texts, so each result depends only on how the query is read.
        const QStringList match{"Bayern München", "Borussia Dortmund", "Bundesliga"};
        QTest::newRow("empty query") << "" << match << true;
        QTest::newRow("case") << "BAYERN" << match << true;
        QTest::newRow("accent left out") << "munchen" << match << true;
        QTest::newRow("accent typed") << "MÜNCHEN" << match << true;
        // Folding works both ways: here the accent is in the query but missing from the text.
        QTest::newRow("accent in the query only") << "bündesliga" << match << true;
        QTest::newRow("two words, two texts") << "bayern dortmund" << match << true;
        // One missing word is enough to fail, even when the other word matches.
        QTest::newRow("two words, one missing") << "bayern chelsea" << match << false;
        QTest::newRow("league") << "liga" << match << true;
        // Control characters are removed without splitting the word, so the query is read as
        // "bayern".
        QTest::newRow("blanks and controls") << "  \u0001bay\u0007ern\t " << match << true;
        QTest::newRow("no match") << "arsenal" << match << false;
        // Myanmar: U+1026 and U+1025 U+102E are the same letter after normalisation.
        QTest::newRow("myanmar composed query") << QString(QChar(0x1026)) << QStringList{QString(QChar(0x1025)) + QChar(0x102E)} << true;
        QTest::newRow("myanmar decomposed query") << QString(QChar(0x1025)) + QChar(0x102E) << QStringList{QString(QChar(0x1026))} << true;
        // A Myanmar vowel sign changes the word: it is not dropped like an accent.
        QTest::newRow("myanmar marks kept") << QString(QChar(0x1000)) + QChar(0x102D) << QStringList{QString(QChar(0x1000)) + QChar(0x102C)} << false;
        QTest::newRow("myanmar word") << QStringLiteral("မြန်မာ") << QStringList{QStringLiteral("မြန်မာ့ လိဂ်")} << true;
    }
    void matches() {
        QFETCH(QString, query);
        QFETCH(QStringList, texts);
        QFETCH(bool, matched);
        QCOMPARE(SearchFilter(query).matches(texts), matched);
    }

    // Long and hostile queries are cut and cleaned, never a failure.
    void queryIsCleaned() {
        QCOMPARE(SearchFilter(QString(10000, u'a')).query().size(), SearchFilter::kMaxQueryLength);
        // Leading NUL and ESC are removed and the zero-width space goes with them. The double
        // blank collapses to one, and the trailing space and newline are trimmed.
        QCOMPARE(SearchFilter(QStringLiteral("\u0000\u001b[31m ab  \u200Bcd \n")).query(), QStringLiteral("[31m ab cd"));
        QVERIFY(SearchFilter(QStringLiteral("\u0001\u0002 \t")).isEmpty());
        // The long query is cut before matching, so this passes only if the cap is at most 300
        // characters.
        QVERIFY(SearchFilter(QString(10000, u'a')).matches({QString(300, u'a')}));
    }

    void highlighting_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("html");
        QTest::newRow("accented part") << "munchen" << "Bayern München" << "Bayern <b>München</b>";
        // Each query word is highlighted wherever it occurs, whatever the order of the words.
        QTest::newRow("two words") << "fc ar" << "Arsenal FC" << "<b>Ar</b>senal <b>FC</b>";
        QTest::newRow("overlapping words merge") << "arse sen" << "Arsenal" << "<b>Arsen</b>al";
        // The bold tags wrap the escaped letter, and the text's own markup comes out escaped.
        QTest::newRow("escaped") << "b" << "<b>&" << "&lt;<b>b</b>&gt;&amp;";
        QTest::newRow("nothing") << "zz" << "Arsenal" << "Arsenal";
        // The composed query matches both decomposed code points of the text, and the bold tags
        // enclose both of them.
        QTest::newRow("myanmar") << QString(QChar(0x1026)) << QString(QChar(0x1000)) + QChar(0x1025) + QChar(0x102E)
                                 << QString(QChar(0x1000)) + "<b>" + QChar(0x1025) + QChar(0x102E) + "</b>";
    }
    void highlighting() {
        QFETCH(QString, query);
        QFETCH(QString, text);
        QFETCH(QString, html);
        QCOMPARE(SearchFilter(query).highlighted(text), html);
    }
};

// Runs without a GUI application object, so the test needs no display.
QTEST_GUILESS_MAIN(SearchFilterTest)
#include "test_search_filter.moc"
