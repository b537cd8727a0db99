#include "desktop/features/home/favourites_store.h"
#include "shared/models/channel_model.h"
#include "shared/util/json.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

using namespace tarvo;

namespace {

// The mode bits of a file (QFile::permissions also reports the current user's rights).
QFile::Permissions modeOf(const QString &path) {
    return QFile::permissions(path) &
           (QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::WriteGroup |
            QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther);
}

FavouriteChannel channel(const QString &tab, const QString &id, const QString &name = QStringLiteral("Name")) {
    return {tab, id, name, QStringLiteral("channels/logo.png"), QDateTime::fromMSecsSinceEpoch(1000, Qt::UTC)};
}

QStringList keys(const QList<FavouriteChannel> &list) {
    QStringList out;
    for (const FavouriteChannel &c : list)
        out << c.tab + u'/' + c.id;
    return out;
}

// Runs statements on the file through a connection of its own, as another program would.
void runSql(const QString &path, const QStringList &statements) {
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "test-sql");
        db.setDatabaseName(path);
        if (!db.open()) {
            qFatal("cannot open %s", qPrintable(path));
        }
        QSqlQuery query(db);
        for (const QString &statement : statements) {
            if (!query.exec(statement)) {
                qFatal("%s: %s", qPrintable(statement), qPrintable(query.lastError().text()));
            }
        }
        query = QSqlQuery();
        db.close();
    }
    QSqlDatabase::removeDatabase("test-sql");
}

QByteArray bytesOf(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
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

    // The store's file and the folders made for it are the user's only; a file an older
    // version left readable by others is narrowed when opened.
    void fileIsPrivate() {
        QTemporaryDir dir;
        const QString folder = dir.filePath("made/data");
        const QString path = folder + "/favourites.sqlite";
        constexpr QFile::Permissions kUserFile = QFile::ReadOwner | QFile::WriteOwner;
        {
            FavouritesStore store(path);
            QVERIFY2(store.open(), qPrintable(store.error()));
            QVERIFY(store.add(channel("sports", "ch-1")));
        }
        QCOMPARE(modeOf(path), kUserFile);
        QCOMPARE(modeOf(folder), kUserFile | QFile::ExeOwner);
        QCOMPARE(modeOf(dir.filePath("made")), kUserFile | QFile::ExeOwner);
        QVERIFY(QFile::setPermissions(path, kUserFile | QFile::ReadGroup | QFile::ReadOther));
        FavouritesStore again(path);
        QVERIFY(again.open());
        QCOMPARE(modeOf(path), kUserFile);
        QCOMPARE(keys(again.list()), QStringList{"sports/ch-1"});
    }

    // A file that is SQLite but not this store is set aside too: another program's tables,
    // or a version this app never writes.
    void foreignDatabaseIsSetAside_data() {
        QTest::addColumn<QStringList>("statements");
        QTest::newRow("other tables")
            << QStringList{"CREATE TABLE notes (body TEXT)", "INSERT INTO notes VALUES ('x')"};
        QTest::newRow("negative version") << QStringList{"PRAGMA user_version = -3"};
        QTest::newRow("our version, no table")
            << QStringList{"CREATE TABLE t (x)", "PRAGMA user_version = 1"};
    }
    void foreignDatabaseIsSetAside() {
        QFETCH(QStringList, statements);
        QTemporaryDir dir;
        const QString path = dir.filePath("favourites.sqlite");
        runSql(path, statements);
        FavouritesStore store(path);
        QVERIFY2(store.open(), qPrintable(store.error()));
        QVERIFY(store.notice() && store.notice()->startsWith(u"Your favourites could not be read"));
        QCOMPARE(QDir(dir.path()).entryList({"favourites.sqlite.damaged-*"}).size(), 1);
        QVERIFY(store.add(channel("sports", "ch-1")));
    }

    // A store of a newer version is never set aside or written: its favourites are shown,
    // changes are refused. One whose table this version cannot read is left alone, off.
    void newerStoreIsLeftAlone() {
        QTemporaryDir dir;
        const QString path = dir.filePath("favourites.sqlite");
        {
            FavouritesStore store(path);
            QVERIFY(store.open());
            QVERIFY(store.add(channel("sports", "ch-1")));
            QVERIFY(store.add(channel("news", "ch-2")));
        }
        runSql(path, {"ALTER TABLE favourite_channels ADD COLUMN colour TEXT", "PRAGMA user_version = 2"});
        const QByteArray before = bytesOf(path);
        {
            FavouritesStore store(path);
            QVERIFY2(store.open(), qPrintable(store.error()));
            QVERIFY(store.isReadOnly());
            QVERIFY(store.notice() && store.notice()->contains(u"newer version"));
            QCOMPARE(keys(store.list()), (QStringList{"sports/ch-1", "news/ch-2"}));
            QVERIFY(store.contains("news", "ch-2"));
            QVERIFY(!store.add(channel("sports", "ch-3")));
            QVERIFY2(store.error().contains(u"newer version"), qPrintable(store.error()));
            QVERIFY(!store.remove("sports", "ch-1"));
        }
        QCOMPARE(bytesOf(path), before);
        QVERIFY(QDir(dir.path()).entryList({"favourites.sqlite.damaged-*"}).isEmpty());

        runSql(path, {"ALTER TABLE favourite_channels RENAME TO channels_v3", "PRAGMA user_version = 3"});
        const QByteArray newer = bytesOf(path);
        FavouritesStore store(path);
        QVERIFY(!store.open());
        QVERIFY(!store.isOpen());
        QVERIFY(store.notice() && store.notice()->contains(u"favourites are off"));
        QVERIFY(store.list().isEmpty());
        QVERIFY(!store.add(channel("sports", "ch-3")));
        QCOMPARE(bytesOf(path), newer);
        QVERIFY(QDir(dir.path()).entryList({"favourites.sqlite.damaged-*"}).isEmpty());
    }

    // The last source that played per match or channel lives in the same file: a store of an
    // older version (favourites only) gains it, keeps its favourites, and it survives a restart;
    // a newer version's store is not written.
    void lastSourceIsKeptBesideTheFavourites() {
        QTemporaryDir dir;
        const QString path = dir.filePath("favourites.sqlite");
        runSql(path, {"CREATE TABLE favourite_channels (position INTEGER PRIMARY KEY AUTOINCREMENT,"
                      " tab TEXT NOT NULL, id TEXT NOT NULL, name TEXT NOT NULL, logo TEXT NOT NULL,"
                      " starred_at INTEGER NOT NULL, UNIQUE (tab, id))",
                      "INSERT INTO favourite_channels (tab, id, name, logo, starred_at)"
                      " VALUES ('sports', 'ch-1', 'One', '', 1000)",
                      "PRAGMA user_version = 1"});
        {
            FavouritesStore store(path);
            QVERIFY2(store.open(), qPrintable(store.error()));
            QVERIFY(!store.isReadOnly());
            QCOMPARE(keys(store.list()), QStringList{"sports/ch-1"});
            QVERIFY(!store.lastSource("match:m-1"));
            QVERIFY(store.setLastSource("match:m-1", "aaaa"));
            QVERIFY(store.setLastSource("channel:sports/ch-1", "bbbb"));
            QVERIFY(store.setLastSource("match:m-1", "cccc"));
            QVERIFY(!store.setLastSource("  ", "dddd"));
            QVERIFY(!store.setLastSource("match:m-2", ""));
            QVERIFY(!store.setLastSource(QString(600, u'm'), "dddd"));
        }
        {
            FavouritesStore store(path);
            QVERIFY2(store.open(), qPrintable(store.error()));
            QCOMPARE(store.lastSource("match:m-1"), QStringLiteral("cccc"));
            QCOMPARE(store.lastSource("channel:sports/ch-1"), QStringLiteral("bbbb"));
            QVERIFY(!store.lastSource("match:m-2"));
            QCOMPARE(keys(store.list()), QStringList{"sports/ch-1"});
            // Only the most recent few hundred are kept.
            for (int i = 0; i < 510; ++i)
                QVERIFY(store.setLastSource(QStringLiteral("match:n-%1").arg(i), "eeee"));
            QVERIFY(!store.lastSource("match:m-1"));
            QVERIFY(!store.lastSource("match:n-9"));
            QCOMPARE(store.lastSource("match:n-10"), QStringLiteral("eeee"));
            QCOMPARE(store.lastSource("match:n-509"), QStringLiteral("eeee"));
        }
        runSql(path, {"PRAGMA user_version = 2"});
        const QByteArray before = bytesOf(path);
        FavouritesStore store(path);
        QVERIFY2(store.open(), qPrintable(store.error()));
        QVERIFY(store.isReadOnly());
        QCOMPARE(store.lastSource("match:n-509"), QStringLiteral("eeee"));
        QVERIFY(!store.setLastSource("match:n-509", "ffff"));
        QCOMPARE(bytesOf(path), before);
    }

    // A store another copy of the app holds locked is left as it is (favourites off for the
    // run, with a notice); once free, it opens with every favourite.
    void busyStoreIsLeftAlone() {
        QTemporaryDir dir;
        const QString path = dir.filePath("favourites.sqlite");
        {
            FavouritesStore store(path);
            QVERIFY(store.open());
            QVERIFY(store.add(channel("sports", "ch-1")));
        }
        {
            QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "other-copy");
            other.setDatabaseName(path);
            QVERIFY(other.open());
            QSqlQuery lock(other);
            QVERIFY2(lock.exec("BEGIN EXCLUSIVE"), qPrintable(lock.lastError().text()));
            FavouritesStore store(path);
            QVERIFY(!store.open());
            QVERIFY2(store.notice() && store.notice()->startsWith(u"Your favourites cannot be opened now"),
                     qPrintable(store.notice().value_or(store.error())));
            QVERIFY(!store.add(channel("sports", "ch-2")));
            QVERIFY(QDir(dir.path()).entryList({"favourites.sqlite.damaged-*"}).isEmpty());
            QVERIFY(lock.exec("ROLLBACK"));
            lock = QSqlQuery();
            other.close();
        }
        QSqlDatabase::removeDatabase("other-copy");
        FavouritesStore store(path);
        QVERIFY2(store.open(), qPrintable(store.error()));
        QVERIFY(!store.notice());
        QCOMPARE(keys(store.list()), QStringList{"sports/ch-1"});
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
