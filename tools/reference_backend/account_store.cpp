/*
 * Keeps accounts, their devices and the hashes of their sign-in tokens in one SQLite database,
 * reached through a Qt SQL connection named for this store alone. open must succeed before any
 * other call, since every query is prepared on that connection. open also switches on foreign
 * keys, which the cascades from accounts to devices to tokens rely on. Every statement goes
 * through prepare and exec, which turn a driver error into a StoreError. The multi-step writes,
 * createAccount and signIn, run inside a transaction and roll it back on any exception before
 * passing it on.
 */
#include "reference_backend/account_store.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <atomic>

namespace tarvo::backend {

namespace {

// Kept in SQLite's user_version. open refuses a file whose number is higher, and writes this one
// after creating the tables.
constexpr int kSchemaVersion = 1;

// Each store gets its own connection name (tarvo-accounts-1, -2, ...), so two stores in one
// process never share or remove each other's connection. The atomic counter keeps the names
// distinct across threads.
QString newConnectionName() {
    static std::atomic<int> counter{0};
    return QStringLiteral("tarvo-accounts-%1").arg(++counter);
}

// A 24-digit hexadecimal id, the shape the client knows from the real service.
QString newAccountId() {
    // Three random 32-bit words make 12 bytes, and hex writes each byte as two digits, giving 24
    // characters.
    quint32 words[3];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex());
}

// The unique name_key column holds this form, so " Mya " and "mya" give the same key and a second
// sign-up with either is refused.
QString nameKey(const QString &name) {
    return name.trimmed().toCaseFolded();
}

} // namespace

// Only names the connection; the database is not touched until open.
AccountStore::AccountStore()
    : m_connection(newConnectionName()) {}

AccountStore::~AccountStore() {
    {
        // This handle must be destroyed before removeDatabase, or Qt finds the connection still in
        // use; the inner block ends its life first.
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        if (db.isValid()) {
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(m_connection);
}

// UTC with milliseconds. Every created_at, updated_at and last_active written here uses this text.
QString AccountStore::nowText() {
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

// error must point somewhere, because every failure writes to it. A failed open, a too-new schema
// and a StoreError thrown during setup all return false with error set.
bool AccountStore::open(const QString &file, QString *error) {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(file);
    if (!db.open()) {
        *error = db.lastError().text();
        return false;
    }
    try {
        // SQLite leaves foreign keys off for each new connection. Without this line, the ON DELETE
        // CASCADE clauses below would never remove devices or tokens.
        execSql(QStringLiteral("PRAGMA foreign_keys = ON"));
        // Waits up to 3000 ms for a lock held by another connection before a statement fails as
        // busy.
        execSql(QStringLiteral("PRAGMA busy_timeout = 3000"));
        QSqlQuery version = prepare(QStringLiteral("PRAGMA user_version"));
        exec(version);
        // A fresh file reports 0, so it passes the check below and gets the tables.
        const int found = version.next() ? version.value(0).toInt() : 0;
        if (found > kSchemaVersion) {
            *error = QStringLiteral("%1 was written by a newer version (schema %2)").arg(file).arg(found);
            return false;
        }
        // IF NOT EXISTS makes reopening an existing schema-1 file change nothing.
        execSql(QStringLiteral("CREATE TABLE IF NOT EXISTS accounts ("
                               " id TEXT PRIMARY KEY,"
                               " name TEXT NOT NULL,"
                               " name_key TEXT NOT NULL UNIQUE,"
                               " email TEXT,"
                               " password TEXT NOT NULL,"
                               " device_limit INTEGER NOT NULL DEFAULT 3,"
                               " is_banned INTEGER NOT NULL DEFAULT 0,"
                               " show_adult INTEGER NOT NULL DEFAULT 0,"
                               " created_at TEXT NOT NULL,"
                               " updated_at TEXT NOT NULL)"));
        // UNIQUE (account_id, device_id) allows one row per device per account; signIn's lookup of
        // a known device relies on it.
        execSql(QStringLiteral("CREATE TABLE IF NOT EXISTS devices ("
                               " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                               " account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,"
                               " device_id TEXT NOT NULL,"
                               " platform TEXT NOT NULL,"
                               " device_model TEXT NOT NULL,"
                               " last_active TEXT NOT NULL,"
                               " created_at TEXT NOT NULL,"
                               " UNIQUE (account_id, device_id))"));
        // Only hashes of tokens are stored. The hash is the key, so one hash belongs to one device
        // only, and the CHECK allows just the two kinds that insertTokens writes.
        execSql(QStringLiteral("CREATE TABLE IF NOT EXISTS tokens ("
                               " token_hash BLOB PRIMARY KEY,"
                               " kind TEXT NOT NULL CHECK (kind IN ('access', 'refresh')),"
                               " device_row INTEGER NOT NULL REFERENCES devices(id) ON DELETE CASCADE,"
                               " created_at TEXT NOT NULL)"));
        // Serves the per-device token delete in signIn and the cascade when a device row goes.
        execSql(QStringLiteral("CREATE INDEX IF NOT EXISTS tokens_by_device ON tokens (device_row)"));
        // Written after all tables exist, so a file that failed part-way keeps its old number.
        execSql(QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion));
    } catch (const StoreError &e) {
        *error = QString::fromUtf8(e.what());
        return false;
    }
    return true;
}

// false fetches the open connection without trying to open it. A statement that does not compile
// throws here instead of returning an unusable query.
QSqlQuery AccountStore::prepare(const QString &sql) {
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    if (!query.prepare(sql)) {
        throw StoreError("database: cannot prepare a statement: " + query.lastError().text().toStdString());
    }
    return query;
}

void AccountStore::exec(QSqlQuery &query) {
    if (!query.exec()) {
        throw StoreError("database: " + query.lastError().text().toStdString());
    }
}

void AccountStore::execSql(const QString &sql) {
    QSqlQuery query = prepare(sql);
    exec(query);
}

// Looks up by the folded key, so any letter case or surrounding spaces find the same account.
std::optional<StoredAccount> AccountStore::accountByName(const QString &name) {
    return accountWhere(QStringLiteral("name_key"), nameKey(name));
}

std::optional<StoredAccount> AccountStore::accountById(const QString &id) {
    return accountWhere(QStringLiteral("id"), id);
}

std::optional<StoredAccount> AccountStore::accountWhere(const QString &column, const QVariant &value) {
    // `column` is one of two fixed names chosen above, never outside text.
    QSqlQuery query = prepare(QStringLiteral("SELECT id, name, email, password, device_limit, is_banned, "
                                             "show_adult, created_at, updated_at FROM accounts WHERE %1 = ?")
                                  .arg(column));
    query.addBindValue(value);
    exec(query);
    // No row gives nullopt. Both id and name_key are unique, so at most one row comes back.
    if (!query.next()) {
        return std::nullopt;
    }
    StoredAccount account;
    account.id = query.value(0).toString();
    account.name = query.value(1).toString();
    // A NULL email stays an empty optional rather than becoming an empty string.
    if (!query.value(2).isNull()) {
        account.email = query.value(2).toString();
    }
    account.passwordRecord = query.value(3).toString();
    account.deviceLimit = query.value(4).toInt();
    account.isBanned = query.value(5).toInt() != 0;
    account.showAdult = query.value(6).toInt() != 0;
    account.createdAt = query.value(7).toString();
    account.updatedAt = query.value(8).toString();

    // ORDER BY id lists devices in the order their rows were added.
    QSqlQuery devices = prepare(QStringLiteral("SELECT id, device_id, platform, device_model, last_active "
                                               "FROM devices WHERE account_id = ? ORDER BY id"));
    devices.addBindValue(account.id);
    exec(devices);
    while (devices.next()) {
        account.devices.append(StoredDevice{devices.value(0).toLongLong(), devices.value(1).toString(),
                                            devices.value(2).toString(), devices.value(3).toString(),
                                            devices.value(4).toString()});
    }
    return account;
}

// Wraps the fields in a NewAccount with no devices and isBanned false, then takes the full path.
bool AccountStore::createAccount(const QString &name, const QString &passwordRecord, int deviceLimit) {
    NewAccount account;
    account.name = name;
    account.passwordRecord = passwordRecord;
    account.deviceLimit = deviceLimit;
    return createAccount(account);
}

bool AccountStore::createAccount(const NewAccount &account) {
    // This is only an early refusal; the unique name_key still decides when two sign-ups race past
    // this check.
    if (accountByName(account.name)) {
        return false;
    }
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!db.transaction()) {
        throw StoreError("database: cannot start a transaction: " + db.lastError().text().toStdString());
    }
    try {
        const QString now = nowText();
        const QString id = newAccountId();
        QSqlQuery insert =
            prepare(QStringLiteral("INSERT INTO accounts (id, name, name_key, password, device_limit, "
                                   "is_banned, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
        insert.addBindValue(id);
        // The stored name is trimmed but keeps its case; only name_key is folded.
        insert.addBindValue(account.name.trimmed());
        insert.addBindValue(nameKey(account.name));
        insert.addBindValue(account.passwordRecord);
        insert.addBindValue(account.deviceLimit);
        insert.addBindValue(account.isBanned ? 1 : 0);
        insert.addBindValue(now);
        insert.addBindValue(now);
        if (!insert.exec()) {
            const QString error = insert.lastError().text();
            db.rollback();
            // Two sign-ups of one name raced each other: the unique key decided.
            if (accountByName(account.name)) {
                return false;
            }
            throw StoreError("database: " + error.toStdString());
        }
        // Seeded devices get rows but no tokens. They still count toward the device limit in
        // signIn until removed.
        for (const StoredDevice &device : account.devices) {
            // An unknown last activity is stored as an empty text (Qt binds an empty QString
            // as NULL).
            QSqlQuery add = prepare(QStringLiteral("INSERT INTO devices (account_id, device_id, platform, "
                                                   "device_model, last_active, created_at) "
                                                   "VALUES (?, ?, ?, ?, COALESCE(?, ''), ?)"));
            add.addBindValue(id);
            add.addBindValue(device.deviceId);
            add.addBindValue(device.platform);
            add.addBindValue(device.deviceModel);
            add.addBindValue(device.lastActive);
            add.addBindValue(now);
            exec(add);
        }
        // A failed commit throws, and the catch below rolls back and rethrows.
        if (!db.commit()) {
            throw StoreError("database: cannot commit: " + db.lastError().text().toStdString());
        }
        return true;
    } catch (...) {
        db.rollback();
        throw;
    }
}

// All reads and writes below share one transaction, so a failure part-way leaves neither a new
// device row nor half its tokens.
AccountStore::SignIn AccountStore::signIn(const QString &accountId, const QString &deviceId,
                                          const QString &platform, const QString &deviceModel,
                                          const QByteArray &accessHash, const QByteArray &refreshHash) {
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!db.transaction()) {
        throw StoreError("database: cannot start a transaction: " + db.lastError().text().toStdString());
    }
    try {
        QSqlQuery limit = prepare(QStringLiteral("SELECT device_limit FROM accounts WHERE id = ?"));
        limit.addBindValue(accountId);
        exec(limit);
        // The account may have gone since the caller looked it up; nothing has been written yet.
        if (!limit.next()) {
            db.rollback();
            return SignIn::NoSuchAccount;
        }
        const int deviceLimit = limit.value(0).toInt();
        const QString now = nowText();

        QSqlQuery known =
            prepare(QStringLiteral("SELECT id FROM devices WHERE account_id = ? AND device_id = ?"));
        known.addBindValue(accountId);
        known.addBindValue(deviceId);
        exec(known);
        qint64 deviceRow = 0;
        // A known device signs in again whatever the limit. With limit 3 and three devices, any of
        // those three still signs in, while a fourth device is refused.
        if (known.next()) {
            deviceRow = known.value(0).toLongLong();
            QSqlQuery update = prepare(QStringLiteral("UPDATE devices SET platform = ?, device_model = ?, "
                                                      "last_active = ? WHERE id = ?"));
            update.addBindValue(platform);
            update.addBindValue(deviceModel);
            update.addBindValue(now);
            update.addBindValue(deviceRow);
            exec(update);
            // The device's old access and refresh tokens stop working; only the pair inserted
            // below remains.
            QSqlQuery revoke = prepare(QStringLiteral("DELETE FROM tokens WHERE device_row = ?"));
            revoke.addBindValue(deviceRow);
            exec(revoke);
        } else {
            QSqlQuery count = prepare(QStringLiteral("SELECT COUNT(*) FROM devices WHERE account_id = ?"));
            count.addBindValue(accountId);
            exec(count);
            // A count at or over the limit refuses a new device; with limit 0, every new device is
            // refused.
            if (count.next() && count.value(0).toInt() >= deviceLimit) {
                db.rollback();
                return SignIn::DeviceLimitReached;
            }
            QSqlQuery insert = prepare(QStringLiteral("INSERT INTO devices (account_id, device_id, platform, "
                                                      "device_model, last_active, created_at) "
                                                      "VALUES (?, ?, ?, ?, ?, ?)"));
            insert.addBindValue(accountId);
            insert.addBindValue(deviceId);
            insert.addBindValue(platform);
            insert.addBindValue(deviceModel);
            insert.addBindValue(now);
            insert.addBindValue(now);
            exec(insert);
            // The AUTOINCREMENT id of the new row, which the token rows reference.
            deviceRow = insert.lastInsertId().toLongLong();
        }
        insertTokens(deviceRow, accessHash, refreshHash, now);
        // updated_at records the latest sign-in.
        QSqlQuery touch = prepare(QStringLiteral("UPDATE accounts SET updated_at = ? WHERE id = ?"));
        touch.addBindValue(now);
        touch.addBindValue(accountId);
        exec(touch);
        if (!db.commit()) {
            throw StoreError("database: cannot commit: " + db.lastError().text().toStdString());
        }
        return SignIn::Done;
    } catch (...) {
        db.rollback();
        throw;
    }
}

// Writes one access row and one refresh row for the device. A hash already in the table breaks the
// primary key and throws, which signIn turns into a rollback.
void AccountStore::insertTokens(qint64 deviceRow, const QByteArray &accessHash, const QByteArray &refreshHash,
                                const QString &now) {
    const QList<QPair<QByteArray, QString>> tokens = {{accessHash, QStringLiteral("access")},
                                                      {refreshHash, QStringLiteral("refresh")}};
    for (const auto &[hash, kind] : tokens) {
        QSqlQuery insert =
            prepare(QStringLiteral("INSERT INTO tokens (token_hash, kind, device_row, created_at) "
                                   "VALUES (?, ?, ?, ?)"));
        insert.addBindValue(hash);
        insert.addBindValue(kind);
        insert.addBindValue(deviceRow);
        insert.addBindValue(now);
        exec(insert);
    }
}

// Only rows of kind 'access' match, so a refresh token presented here finds no owner. The join
// supplies the account and the device's row and id.
std::optional<TokenOwner> AccountStore::ownerOfAccessToken(const QByteArray &accessHash) {
    QSqlQuery query = prepare(QStringLiteral("SELECT d.account_id, d.id, d.device_id FROM tokens t "
                                             "JOIN devices d ON d.id = t.device_row "
                                             "WHERE t.token_hash = ? AND t.kind = 'access'"));
    query.addBindValue(accessHash);
    exec(query);
    if (!query.next()) {
        return std::nullopt;
    }
    return TokenOwner{query.value(0).toString(), query.value(1).toLongLong(), query.value(2).toString()};
}

// Does not check that the row exists; an unknown row simply updates nothing.
void AccountStore::touchDevice(qint64 deviceRow) {
    QSqlQuery update = prepare(QStringLiteral("UPDATE devices SET last_active = ? WHERE id = ?"));
    update.addBindValue(nowText());
    update.addBindValue(deviceRow);
    exec(update);
}

bool AccountStore::removeDevice(const QString &accountId, const QString &deviceId) {
    QSqlQuery remove = prepare(QStringLiteral("DELETE FROM devices WHERE account_id = ? AND device_id = ?"));
    remove.addBindValue(accountId);
    remove.addBindValue(deviceId);
    exec(remove);
    // Zero affected rows means the account had no device with that id.
    return remove.numRowsAffected() > 0;
}

} // namespace tarvo::backend
