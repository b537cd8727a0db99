// However much a configuration lists or however long its texts, the home screen gets a
// bounded amount of it: a few slides, tabs and contact links, texts cut to their place.
#include "desktop/features/home/home_config_rules.h"
#include "shared/util/json.h"

#include <QtTest>

#include <nlohmann/json.hpp>

using namespace tarvo;
using OJ = nlohmann::ordered_json;
using Rules = HomeConfigRules;

namespace {

// Builds `count` slides that share one title but have their own covers, "/c0.jpg" upwards, with
// falling `sort` values, so the slide built last sorts first.
OJ slides(int count, const std::string &title = "Slide") {
    OJ list = OJ::array();
    for (int i = 0; i < count; ++i) {
        // The sort is count - i: for count 3 the slides get 3, 2 and 1, and for count 100
        // "/c99.jpg" gets 1 and "/c0.jpg" gets 100.
        list.push_back({{"cover", "/c" + std::to_string(i) + ".jpg"}, {"title", title}, {"sort", count - i}});
    }
    return list;
}

// Every tab is enabled and has its own name and address, so the rows below measure the tab limit
// and nothing else.
OJ tabs(int count) {
    OJ list = OJ::array();
    for (int i = 0; i < count; ++i) {
        list.push_back({{"name", "Tab " + std::to_string(i)},
                        {"url", "http://x/" + std::to_string(i)},
                        {"enabled", true}});
    }
    return list;
}

// Contact links of one type and label, each with its own address; `label` lets a caller pass a
// longer text.
OJ contacts(int count, const std::string &label = "Call us") {
    OJ list = OJ::array();
    for (int i = 0; i < count; ++i) {
        list.push_back(
            {{"type", "telegram"}, {"label", label}, {"url", "https://t.me/" + std::to_string(i)}});
    }
    return list;
}

// Through the real parser, as the configuration arrives.
std::optional<ConfigModel> parsed(const OJ &config) {
    // Dumps the nlohmann value and reads it back with the project's parser, so the model is built
    // from the same kind of bytes a downloaded configuration would be.
    const std::optional<json::Json> read = json::parse(QByteArray::fromStdString(config.dump()));
    if (!read) {
        // A row that does not parse would check nothing, so the whole run stops here instead of
        // reporting a misleading pass.
        qFatal("test configuration does not parse");
    }
    return ConfigModel::fromJson(*read);
}

// Ten MiB of 'x' (10 * 1024 * 1024 = 10,485,760 characters), far past every text limit; it is used
// as a news line and as slide titles.
const std::string kHuge(10 * 1024 * 1024, 'x');

} // namespace

class HomeConfigBoundsTest : public QObject {
    Q_OBJECT

private slots:
    // Each row stores its configuration as compact JSON bytes, with the counts and texts the views
    // must get from it.
    void whatTheViewsGet_data() {
        QTest::addColumn<QByteArray>("config"); // JSON
        QTest::addColumn<int>("slides");
        QTest::addColumn<int>("liveTabs");
        QTest::addColumn<int>("channelTabs"); // labels, "Favourites" included
        QTest::addColumn<int>("contacts");
        QTest::addColumn<QString>("firstTitle");
        QTest::addColumn<int>("newsLength");

        // Dumps the nlohmann object so the first column holds bytes, which whatTheViewsGet parses
        // again.
        const auto row = [](const char *name, const OJ &config, int slideCount, int live, int channel,
                            int links, const QString &title, int news) {
            QTest::newRow(name) << QByteArray::fromStdString(config.dump()) << slideCount << live << channel
                                << links << title << news;
        };
        // The news content "  Kick-off at nine  " is 20 characters; trimmed it is "Kick-off at
        // nine", 16, which is the expected length. The channel labels count 3: two tabs plus
        // "Favourites".
        row("ordinary configuration",
            OJ{{"carousel_sliders", slides(3)},
               {"live_tabs", tabs(2)},
               {"channel_tabs", tabs(2)},
               {"contact_links", contacts(2)},
               {"marquee_text", {{"content", "  Kick-off at nine  "}}}},
            3, 2, 3, 2, "Slide", 16);
        // A configuration's channel section always offers "Favourites".
        row("100,000 slides", OJ{{"carousel_sliders", slides(100000)}}, int(Rules::kMaxSlides), 0, 1, 0,
            "Slide", 0);
        // 5000 of each list: live tabs stop at kMaxTabs, channel labels at kMaxTabs plus the
        // "Favourites" label, and contacts at kMaxContactLinks. There are no slides, so the empty
        // title is never read.
        row("thousands of tabs and links",
            OJ{{"live_tabs", tabs(5000)}, {"channel_tabs", tabs(5000)}, {"contact_links", contacts(5000)}}, 0,
            int(Rules::kMaxTabs), int(Rules::kMaxTabs) + 1, int(Rules::kMaxContactLinks), "", 0);
        // The ten MiB news line comes back exactly kNewsLength characters long.
        row("10 MB news line", OJ{{"marquee_text", {{"content", kHuge}}}}, 0, 0, 1, 0, "",
            int(Rules::kNewsLength));
        // Each title is cut to kTitleLength - 1 characters plus one ellipsis (U+2026), so the
        // shown title is exactly kTitleLength long.
        row("10 MB slide title", OJ{{"carousel_sliders", slides(2, kHuge)}}, 2, 0, 1, 0,
            QString(Rules::kTitleLength - 1, u'x') + QChar(0x2026), 0);
        // One slide whose cover address is 10,009 characters long leaves no slides at all: the
        // slide is dropped, not its address cut.
        row("cover address too long to be real",
            OJ{{"carousel_sliders", OJ::array({{{"cover", "http://x/" + std::string(10000, 'c')}}})}}, 0, 0,
            1, 0, "", 0);
    }

    // Checks two views of the same data: the slide maps from slides() and the models from
    // visibleCarouselSliders(), and for the live section both the labels and the tab list.
    void whatTheViewsGet() {
        QFETCH(QByteArray, config);
        QFETCH(int, slides);
        QFETCH(int, liveTabs);
        QFETCH(int, channelTabs);
        QFETCH(int, contacts);
        QFETCH(QString, firstTitle);
        QFETCH(int, newsLength);

        const std::optional<ConfigModel> model = parsed(OJ::parse(config.toStdString()));
        const QVariantList shown = Rules::slides(model);
        QCOMPARE(shown.size(), slides);
        QCOMPARE(Rules::visibleCarouselSliders(model).size(), slides);
        // The first title is compared only when a slide is kept; in rows with no slides the title
        // column is unused.
        if (slides > 0) {
            QCOMPARE(shown.first().toMap().value("title").toString(), firstTitle);
        }
        QCOMPARE(Rules::tabLabels(model, HomeSection::live).size(), liveTabs);
        QCOMPARE(Rules::tabs(model, HomeSection::live).size(), liveTabs);
        QCOMPARE(Rules::tabLabels(model, HomeSection::channels).size(), channelTabs);
        QCOMPARE(Rules::contactLinks(model).size(), contacts);
        QCOMPARE(Rules::marqueeText(model).size(), newsLength);
    }

    // The slides kept of a long list are the first by `sort` among those read.
    void keptSlidesFollowTheOrder() {
        // 100 slides with sorts 100 down to 1. The first kept has sort 1 and the last has sort 20
        // ("/c80.jpg", 100 - 80), so the list is sorted before it is cut.
        const std::optional<ConfigModel> model = parsed(OJ{{"carousel_sliders", slides(100)}});
        const QList<SliderModel> kept = Rules::visibleCarouselSliders(model);
        QCOMPARE(kept.size(), Rules::kMaxSlides);
        QCOMPARE(kept.first().cover, QStringLiteral("/c99.jpg")); // sort 1
        QCOMPARE(kept.last().cover, QStringLiteral("/c80.jpg"));  // sort 20
    }

    void shortenedTexts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("expected");
        QTest::newRow("fits, trimmed") << "  Derby day  " << 20 << "Derby day";
        QTest::newRow("exactly the length") << "abcde" << 5 << "abcde";
        // "abcdefgh" at 5 keeps four characters, "abcd", and the ellipsis is the fifth, so the
        // limit includes the ellipsis.
        QTest::newRow("cut with an ellipsis") << "abcdefgh" << 5 << QString("abcd") + QChar(0x2026);
        // Cutting "abc defgh" at four characters gives "abc ", and the trailing blank is dropped
        // before the ellipsis is added.
        QTest::newRow("no blank before the ellipsis") << "abc defgh" << 5 << QString("abc") + QChar(0x2026);
        // Four emoji are eight UTF-16 units: cutting at 4 would split the second one.
        QTest::newRow("never half a character")
            << QString::fromUtf8("\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80") << 4
            << QString::fromUtf8("\xF0\x9F\x98\x80") + QChar(0x2026);
        // A text of blanks trims to empty and gets no ellipsis.
        QTest::newRow("blank") << "   " << 5 << "";
    }

    void shortenedTexts() {
        QFETCH(QString, text);
        QFETCH(int, length);
        QFETCH(QString, expected);
        QCOMPARE(Rules::shortened(text, length), expected);
    }

    // An announcement's long texts are cut; an action address too long to be real takes its
    // button with it.
    void boundedAnnouncement() {
        // A one-MiB run of 'y' (1,048,576 characters), used for the title, the content and the
        // tail of the action address.
        const QString huge(1024 * 1024, u'y');
        const QVariantMap message = Rules::boundedMessage({{"title", huge},
                                                           {"content", huge},
                                                           {"actionText", "Update"},
                                                           {"actionUrl", "https://x/" + huge},
                                                           {"coverUrl", "https://x/c.png"}});
        // Title and content are each cut to their own limit, not to one shared length.
        QCOMPARE(message.value("title").toString().size(), Rules::kMessageTitleLength);
        QCOMPARE(message.value("content").toString().size(), Rules::kMessageLength);
        QCOMPARE(message.value("actionUrl").toString(), QString());
        // "Update" is short, but it is dropped because its address was dropped.
        QCOMPARE(message.value("actionText").toString(), QString());
        // A cover address of normal length passes through unchanged.
        QCOMPARE(message.value("coverUrl").toString(), QStringLiteral("https://x/c.png"));
    }
};

// QTEST_GUILESS_MAIN runs the slots under a QCoreApplication, with no GUI application.
QTEST_GUILESS_MAIN(HomeConfigBoundsTest)
#include "test_home_config_bounds.moc"
