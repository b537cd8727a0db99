#include "desktop/features/home/favourites_store.h"

#include "desktop/app/state_file.h"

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
// Matches and channels whose last working source is kept; the oldest go first.
constexpr int kMaxLastSources = 500;

// Beside the favourites, in the same file and version: a store without this table (an older
// version's) gains it on open, and an older version reading a store with it ignores it.
const QString kLastSourcesTable =
    QStringLiteral("CREATE TABLE IF NOT EXISTS last_sources ("
                   " scope TEXT PRIMARY KEY, source TEXT NOT NULL, worked_at INTEGER NOT NULL)");

// Texts are stored as text, never NULL: the columns refuse NULL, and an INSERT OR IGNORE
// would drop the whole row without a word.
QString stored(const QString &text, qsizetype limit) {
    const QString cut = text.left(limit);
    return cut.isNull() ? QStringLiteral("") : cut;
}

QString readOnlyText() {
    return QStringLiteral(
        "they were saved by a newer version of Tarvo TV Pro and cannot be changed in this one");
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

bool FavouritesStore::openFile(bool readOnly) {
    closeFile();
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(m_path);
    // Another copy of the app holds the file only for the moment of one change; waiting
    // longer would hold the window at start-up.
    db.setConnectOptions(readOnly ? QStringLiteral("QSQLITE_BUSY_TIMEOUT=1000;QSQLITE_OPEN_READONLY")
                                  : QStringLiteral("QSQLITE_BUSY_TIMEOUT=1000"));
    if (!db.open()) {
        m_error = db.lastError().text();
        return false;
    }
    return true;
}

// SQLite's result code says whether the file itself is at fault: only a file that is not a
// database, or is damaged, is set aside. Anything else (busy, locked, no permission, a full
// disk, an error not known here) leaves the file as it is.
FavouritesStore::Found FavouritesStore::failure(const QSqlError &error) {
    m_error = error.text().isEmpty() ? QStringLiteral("the file cannot be read") : error.text();
    bool known = false;
    const int code = error.nativeErrorCode().toInt(&known) & 0xff; // extended codes carry the primary one
    constexpr int kSqlError = 1; // SQLITE_ERROR: our own table is missing or is not ours
    constexpr int kCorrupt = 11; // SQLITE_CORRUPT
    constexpr int kNotADb = 26;  // SQLITE_NOTADB
    if (known && (code == kCorrupt || code == kNotADb || code == kSqlError)) {
        return Found::notAStore;
    }
    return Found::unavailable;
}

FavouritesStore::Found FavouritesStore::prepareSchema() {
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery query(db);
    // A file that is not SQLite, or whose pages are broken, fails here.
    if (!query.exec(QStringLiteral("PRAGMA quick_check")) || !query.next()) {
        return failure(query.lastError());
    }
    if (query.value(0).toString() != u"ok") {
        m_error = QStringLiteral("the file is damaged");
        return Found::notAStore;
    }
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next()) {
        return failure(query.lastError());
    }
    const int version = query.value(0).toInt();
    if (version > kSchemaVersion) {
        m_error = QStringLiteral("the favourites were saved by a newer version (%1) of the app").arg(version);
        return Found::newer;
    }
    if (version < 0) {
        m_error = QStringLiteral("unknown store version %1").arg(version);
        return Found::notAStore;
    }
    if (version == 0) {
        // A new, empty file. A version-0 file holding tables is some other program's
        // database: it is not made into ours.
        if (!query.exec(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name NOT LIKE 'sqlite%'")) ||
            !query.next()) {
            return failure(query.lastError());
        }
        if (query.value(0).toInt() != 0) {
            m_error = QStringLiteral("the file holds another program's data");
            return Found::notAStore;
        }
        if (!db.transaction()) {
            return failure(db.lastError());
        }
        const bool made =
            query.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS favourite_channels ("
                                      " position INTEGER PRIMARY KEY AUTOINCREMENT,"
                                      " tab TEXT NOT NULL, id TEXT NOT NULL, name TEXT NOT NULL,"
                                      " logo TEXT NOT NULL, starred_at INTEGER NOT NULL,"
                                      " UNIQUE (tab, id))")) &&
            query.exec(kLastSourcesTable) &&
            query.exec(QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion));
        if (!made) {
            const QSqlError error = query.lastError();
            db.rollback();
            // Making the table in an empty file fails only for outside reasons.
            const Found found = failure(error);
            return found == Found::notAStore ? Found::unavailable : found;
        }
        if (!db.commit()) {
            failure(db.lastError());
            return Found::unavailable;
        }
        return Found::ok;
    }
    // The table must be there and readable as ours.
    if (!query.exec(QStringLiteral("SELECT tab, id, name, logo, starred_at FROM favourite_channels LIMIT 1"))) {
        return failure(query.lastError());
    }
    // A store of an older version: the favourites stay usable even where the table cannot be
    // added (lastSource() then knows none).
    query.exec(kLastSourcesTable);
    return Found::ok;
}

bool FavouritesStore::open() {
    m_notice.reset();
    m_error.clear();
    m_readOnly = false;
    closeFile();
    QString folderError;
    if (!statefile::makePrivateFolder(QFileInfo(m_path).absolutePath(), &folderError)) {
        m_error = folderError;
        return false;
    }
    const auto companions = {QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm")};
    if (QFileInfo::exists(m_path)) {
        // Written by an older version with the default mode: narrowed to the user.
        statefile::restrictToUser(m_path);
        for (const QString &suffix : companions) {
            if (QFileInfo::exists(m_path + suffix)) {
                statefile::restrictToUser(m_path + suffix);
            }
        }
    } else if (!statefile::writePrivate(m_path, QByteArray(), &m_error)) {
        // An empty file is an empty database: made first so SQLite takes over its mode.
        return false;
    }

    Found found = openFile(false) ? prepareSchema() : Found::unavailable;
    if (found == Found::ok) {
        m_open = true;
        return true;
    }
    const QString reason = m_error;
    closeFile();
    if (found == Found::newer) {
        // Shown as they are; this version never writes into a newer store.
        if (openFile(true)) {
            QSqlQuery query(QSqlDatabase::database(m_connection, false));
            if (query.exec(QStringLiteral(
                    "SELECT tab, id, name, logo, starred_at FROM favourite_channels LIMIT 1"))) {
                m_open = true;
                m_readOnly = true;
                m_error = readOnlyText();
                m_notice =
                    QStringLiteral("Your favourites were saved by a newer version of Tarvo TV Pro: they are "
                                   "shown, but cannot be changed until the app is updated.");
                return true;
            }
        }
        closeFile();
        m_error = reason;
        m_notice =
            QStringLiteral("Your favourites were saved by a newer version of Tarvo TV Pro and cannot be read "
                           "by this one; they are left as they are, and favourites are off until the app is "
                           "updated.");
        return false;
    }
    if (found == Found::unavailable) {
        m_error = reason;
        m_notice = QStringLiteral("Your favourites cannot be opened now (%1); the file is left as it is, and "
                                  "favourites are off until the app is started again.")
                       .arg(reason);
        return false;
    }
    // Not a store: keep the old file under a new name, start afresh.
    const std::optional<QString> aside = statefile::setAside(m_path);
    if (!aside) {
        m_error = QStringLiteral("cannot set the damaged favourites file aside");
        return false;
    }
    for (const QString &suffix : companions) {
        if (QFileInfo::exists(m_path + suffix)) {
            QFile::rename(m_path + suffix, *aside + suffix); // its journal belongs with it
        }
    }
    m_notice =
        QStringLiteral("Your favourites could not be read (%1); the file was kept as %2 and a new list "
                       "was started.")
            .arg(reason, QFileInfo(*aside).fileName());
    m_error.clear();
    if (!statefile::writePrivate(m_path, QByteArray(), &m_error)) {
        return false;
    }
    if (openFile(false) && prepareSchema() == Found::ok) {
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
    if (m_readOnly) {
        m_error = readOnlyText();
        return false;
    }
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

std::optional<QString> FavouritesStore::lastSource(const QString &scope) const {
    if (!m_open || !validKey(scope))
        return std::nullopt;
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.prepare(QStringLiteral("SELECT source FROM last_sources WHERE scope = ?"));
    query.addBindValue(scope);
    if (!query.exec() || !query.next())
        return std::nullopt;
    const QString source = query.value(0).toString();
    if (source.isEmpty())
        return std::nullopt;
    return source;
}

bool FavouritesStore::setLastSource(const QString &scope, const QString &source) {
    if (m_readOnly) {
        m_error = readOnlyText();
        return false;
    }
    if (!m_open || !validKey(scope) || source.isEmpty() || source.size() > kMaxTextLength)
        return false;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!db.transaction()) {
        m_error = db.lastError().text();
        return false;
    }
    QSqlQuery query(db);
    query.prepare(
        QStringLiteral("INSERT OR REPLACE INTO last_sources (scope, source, worked_at) VALUES (?, ?, ?)"));
    query.addBindValue(scope);
    query.addBindValue(source);
    query.addBindValue(QDateTime::currentMSecsSinceEpoch());
    QString failure;
    if (!query.exec()) {
        failure = query.lastError().text();
    } else {
        QSqlQuery trim(db);
        trim.prepare(
            QStringLiteral("DELETE FROM last_sources WHERE scope NOT IN"
                           " (SELECT scope FROM last_sources ORDER BY worked_at DESC, rowid DESC LIMIT ?)"));
        trim.addBindValue(kMaxLastSources);
        if (!trim.exec())
            failure = trim.lastError().text();
    }
    if (!failure.isEmpty()) {
        m_error = failure;
        db.rollback();
        return false;
    }
    if (!db.commit()) {
        m_error = db.lastError().text();
        return false;
    }
    return true;
}

bool FavouritesStore::remove(const QString &tab, const QString &id) {
    if (m_readOnly) {
        m_error = readOnlyText();
        return false;
    }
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
