#include "desktop/features/home/favourites_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace tarvo {

namespace {

constexpr int kSchemaVersion = 1;
// Longest tab or id text kept: identifiers are short; anything longer is not one.
constexpr qsizetype kMaxKeyLength = 512;
constexpr qsizetype kMaxTextLength = 2048;

// Texts are stored as text, never NULL: the columns refuse NULL, and an INSERT OR IGNORE
// would drop the whole row without a word.
QString stored(const QString &text, qsizetype limit) {
    const QString cut = text.left(limit);
    return cut.isNull() ? QStringLiteral("") : cut;
}

bool validKey(const QString &text) {
    return !text.trimmed().isEmpty() && text.size() <= kMaxKeyLength;
}

} // namespace

FavouritesStore::FavouritesStore(QString path)
    : m_path(std::move(path))
    , m_connection(QStringLiteral("favourites-") + QUuid::createUuid().toString(QUuid::WithoutBraces)) {}

FavouritesStore::~FavouritesStore() {
    closeFile();
}

void FavouritesStore::closeFile() {
    if (QSqlDatabase::contains(m_connection)) {
        {
            QSqlDatabase db = QSqlDatabase::database(m_connection, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_connection);
    }
    m_open = false;
}

bool FavouritesStore::openFile() {
    closeFile();
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(m_path);
    if (!db.open()) {
        m_error = db.lastError().text();
        return false;
    }
    return true;
}

bool FavouritesStore::prepareSchema() {
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery query(db);
    // A file that is not SQLite, or whose pages are broken, fails here.
    if (!query.exec(QStringLiteral("PRAGMA quick_check")) || !query.next() ||
        query.value(0).toString() != u"ok") {
        m_error = query.lastError().text().isEmpty() ? QStringLiteral("the file is damaged") : query.lastError().text();
        return false;
    }
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next()) {
        m_error = query.lastError().text();
        return false;
    }
    const int version = query.value(0).toInt();
    if (version == 0) {
        if (!db.transaction())
            return false;
        const bool made =
            query.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS favourite_channels ("
                                      " position INTEGER PRIMARY KEY AUTOINCREMENT,"
                                      " tab TEXT NOT NULL, id TEXT NOT NULL, name TEXT NOT NULL,"
                                      " logo TEXT NOT NULL, starred_at INTEGER NOT NULL,"
                                      " UNIQUE (tab, id))")) &&
            query.exec(QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion));
        if (!made) {
            m_error = query.lastError().text();
            db.rollback();
            return false;
        }
        return db.commit();
    }
    if (version != kSchemaVersion) {
        m_error = QStringLiteral("unknown store version %1").arg(version);
        return false;
    }
    // The table must be there and readable as ours.
    if (!query.exec(QStringLiteral("SELECT tab, id, name, logo, starred_at FROM favourite_channels LIMIT 1"))) {
        m_error = query.lastError().text();
        return false;
    }
    return true;
}

bool FavouritesStore::open() {
    m_notice.reset();
    m_error.clear();
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    if (openFile() && prepareSchema()) {
        m_open = true;
        return true;
    }
    // Damaged: keep the old file under a new name, start afresh.
    const QString reason = m_error;
    closeFile();
    if (QFile::exists(m_path)) {
        const QString aside = m_path + QStringLiteral(".damaged-") +
                              QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        if (!QFile::rename(m_path, aside)) {
            m_error = QStringLiteral("cannot set the damaged favourites file aside");
            return false;
        }
        QFile::remove(m_path + QStringLiteral("-journal"));
        m_notice = QStringLiteral("Your favourites could not be read (%1); the file was kept as %2 and a new list "
                                  "was started.")
                       .arg(reason, QFileInfo(aside).fileName());
    }
    m_error.clear();
    if (openFile() && prepareSchema()) {
        m_open = true;
        return true;
    }
    closeFile();
    return false;
}

QList<FavouriteChannel> FavouritesStore::list() const {
    QList<FavouriteChannel> out;
    if (!m_open)
        return out;
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    if (!query.exec(QStringLiteral(
            "SELECT tab, id, name, logo, starred_at FROM favourite_channels ORDER BY position")))
        return out;
    while (query.next()) {
        out.append({query.value(0).toString(), query.value(1).toString(), query.value(2).toString(),
                    query.value(3).toString(), QDateTime::fromMSecsSinceEpoch(query.value(4).toLongLong(), Qt::UTC)});
    }
    return out;
}

bool FavouritesStore::contains(const QString &tab, const QString &id) const {
    if (!m_open)
        return false;
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.prepare(QStringLiteral("SELECT 1 FROM favourite_channels WHERE tab = ? AND id = ?"));
    query.addBindValue(tab);
    query.addBindValue(id);
    return query.exec() && query.next();
}

bool FavouritesStore::add(const FavouriteChannel &channel) {
    if (!m_open || !validKey(channel.tab) || !validKey(channel.id))
        return false;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery query(db);
    query.prepare(QStringLiteral("INSERT OR IGNORE INTO favourite_channels (tab, id, name, logo, starred_at)"
                                 " VALUES (?, ?, ?, ?, ?)"));
    query.addBindValue(channel.tab);
    query.addBindValue(channel.id);
    query.addBindValue(stored(channel.name, kMaxTextLength));
    query.addBindValue(stored(channel.logo, kMaxTextLength));
    const QDateTime when = channel.starredAt.isValid() ? channel.starredAt : QDateTime::currentDateTimeUtc();
    query.addBindValue(when.toMSecsSinceEpoch());
    if (!query.exec()) {
        m_error = query.lastError().text();
        return false;
    }
    // Ignored rows are only the ones already kept; anything else is a failure.
    if (!contains(channel.tab, channel.id)) {
        m_error = QStringLiteral("the favourite was not kept");
        return false;
    }
    return true;
}

bool FavouritesStore::remove(const QString &tab, const QString &id) {
    if (!m_open)
        return false;
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.prepare(QStringLiteral("DELETE FROM favourite_channels WHERE tab = ? AND id = ?"));
    query.addBindValue(tab);
    query.addBindValue(id);
    if (!query.exec()) {
        m_error = query.lastError().text();
        return false;
    }
    return true;
}

} // namespace tarvo
