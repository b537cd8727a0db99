#include "desktop/features/home/favourites_store.h"
#include "shared/models/channel_model.h"
#include "shared/util/json.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace tarvo;

namespace {

FavouriteChannel channel(const QString &tab, const QString &id, const QString &name = QStringLiteral("Name")) {
    return {tab, id, name, QStringLiteral("channels/logo.png"), QDateTime::fromMSecsSinceEpoch(1000, Qt::UTC)};
}

QStringList keys(const QList<FavouriteChannel> &list) {
    QStringList out;
    for (const FavouriteChannel &c : list)
        out << c.tab + u'/' + c.id;
    return out;
}

} // namespace

class FavouritesStoreTest : public QObject {
    Q_OBJECT

private slots:
    // Favourites keep the order they were starred in, survive a restart, and a second star
    // of the same channel changes nothing.
    void keepsOrderAcrossRestarts() {
        QTemporaryDir dir;
        const QString path = dir.filePath("data/favourites.sqlite");
        {
            FavouritesStore store(path);
            QVERIFY2(store.open(), qPrintable(store.error()));
            QVERIFY(!store.notice());
            QVERIFY(store.add(channel("sports", "ch-2")));
            QVERIFY(store.add(channel("news", "ch-9")));
            QVERIFY(store.add(channel("sports", "ch-1")));
            QVERIFY(store.add(channel("sports", "ch-2", "Renamed")));
            QCOMPARE(keys(store.list()), (QStringList{"sports/ch-2", "news/ch-9", "sports/ch-1"}));
            QVERIFY(store.remove("news", "ch-9"));
            QVERIFY(store.add(channel("news", "ch-9")));
        }
        FavouritesStore again(path);
        QVERIFY(again.open());
        const QList<FavouriteChannel> list = again.list();
        QCOMPARE(keys(list), (QStringList{"sports/ch-2", "sports/ch-1", "news/ch-9"}));
        QCOMPARE(list.first(), channel("sports", "ch-2"));
        QVERIFY(again.contains("sports", "ch-1"));
        QVERIFY(!again.contains("news", "ch-1")); // the same id in another tab is another channel
    }

    // A channel without a tab or id cannot be starred; hostile texts are stored as data.
    void badInput() {
        QTemporaryDir dir;
        FavouritesStore store(dir.filePath("favourites.sqlite"));
        QVERIFY(store.open());
        QVERIFY(!store.add(channel("sports", "")));
        QVERIFY(!store.add(channel("", "ch-1")));
        QVERIFY(!store.add(channel("sports", "   ")));
        QVERIFY(!store.add(channel("sports", QString(10000, u'x'))));
        const QString hostile = QStringLiteral("x'); DROP TABLE favourite_channels; --");
        QVERIFY(store.add(channel("sports", hostile)));
        QVERIFY(store.contains("sports", hostile));
        // A channel with neither name nor logo is still kept (its texts are stored empty).
        QVERIFY2(store.add({QStringLiteral("sports"), QStringLiteral("bare"), QString(), QString(), {}}),
                 qPrintable(store.error()));
        QVERIFY(store.contains("sports", "bare"));
        QCOMPARE(store.list().size(), 2);
    }

    // A damaged file is set aside (kept under a new name) with a notice, and a new list starts.
    void damagedFileIsSetAside_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not a database") << QByteArray("this is not SQLite at all\n").repeated(100);
        QTest::newRow("truncated database") << QByteArray("SQLite format 3\0", 16) + QByteArray(50, '\xff');
    }
    void damagedFileIsSetAside() {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString path = dir.filePath("favourites.sqlite");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        FavouritesStore store(path);
        QVERIFY2(store.open(), qPrintable(store.error()));
        QVERIFY(store.notice());
        QVERIFY2(store.notice()->startsWith(u"Your favourites could not be read"), qPrintable(*store.notice()));
        QVERIFY(store.list().isEmpty());
        QVERIFY(store.add(channel("sports", "ch-1")));
        const QStringList aside = QDir(dir.path()).entryList({"favourites.sqlite.damaged-*"});
        QCOMPARE(aside.size(), 1);
        QFile kept(dir.filePath(aside.first()));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), content);
    }

    // The channel record keeps its identifier for the favourites, outside its JSON form.
    void channelRecordKeepsItsId() {
        const auto parsed = json::parse(QByteArray(R"({"_id":"ch-7","name":"A","streams":[]})"));
        QVERIFY(parsed);
        const ChannelModel model = ChannelModel::fromJson(*parsed);
        QCOMPARE(model.id, QStringLiteral("ch-7"));
        QVERIFY(!model.toJson().contains("_id") && !model.toJson().contains("id"));
        const auto other = json::parse(QByteArray(R"({"id":"ch-8","name":"B"})"));
        QCOMPARE(ChannelModel::fromJson(*other).id, QStringLiteral("ch-8"));
    }
};

QTEST_GUILESS_MAIN(FavouritesStoreTest)
#include "test_favourites_store.moc"
