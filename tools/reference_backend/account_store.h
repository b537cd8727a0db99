#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

#include <optional>
#include <stdexcept>

class QSqlQuery;

namespace tarvo::backend {

// A failure of the database itself (disk full, corrupt file): the request fails, the
// server goes on.
class StoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct StoredDevice {
    qint64 row = 0;
    QString deviceId;
    QString platform;
    QString deviceModel;
    QString lastActive; // empty for a seeded device whose last activity is unknown
};

struct StoredAccount {
    QString id;
    QString name;
    std::optional<QString> email;
    QString passwordRecord;
    int deviceLimit = 3;
    bool isBanned = false;
    bool showAdult = false;
    QString createdAt;
    QString updatedAt;
    QList<StoredDevice> devices; // oldest sign-in first
};

// An account to create whole, with devices it was signed in on before (the sample accounts
// of the data folder). No token belongs to those devices.
struct NewAccount {
    QString name;
    QString passwordRecord;
    int deviceLimit = 3;
    bool isBanned = false;
    QList<StoredDevice> devices; // `row` is not used
};

// Who presented a token.
struct TokenOwner {
    QString accountId;
    qint64 deviceRow = 0;
    QString deviceId;
};

// Accounts, their devices and the hashes of their tokens in SQLite (Qt SQL). Every
// statement is prepared with bound values; no outside text ever becomes SQL. Each token
// belongs to one device, and removing a device removes its tokens with it.
class AccountStore {
public:
    static constexpr int kDefaultDeviceLimit = 3;

    AccountStore();
    ~AccountStore();
    AccountStore(const AccountStore &) = delete;
    AccountStore &operator=(const AccountStore &) = delete;

    // Opens (creating when needed) the database file, or an in-memory one for ":memory:".
    bool open(const QString &file, QString *error);

    // Names compare without regard to letter case ("Mya" and "mya" are one account).
    std::optional<StoredAccount> accountByName(const QString &name);
    std::optional<StoredAccount> accountById(const QString &id);

    // False when the name is taken.
    bool createAccount(const QString &name, const QString &passwordRecord, int deviceLimit);
    // The account and its devices in one transaction; false when the name is taken.
    bool createAccount(const NewAccount &account);

    enum class SignIn { Done, DeviceLimitReached, NoSuchAccount };
    // Signs the account in on a device: a known device gets its model, platform and time
    // updated and its old tokens replaced; a new one is added unless the account already
    // has its limit of devices. One transaction.
    SignIn signIn(const QString &accountId, const QString &deviceId, const QString &platform,
                  const QString &deviceModel, const QByteArray &accessHash, const QByteArray &refreshHash);

    std::optional<TokenOwner> ownerOfAccessToken(const QByteArray &accessHash);
    void touchDevice(qint64 deviceRow);
    // Removes one device of the account with its tokens; false when it has no such device.
    bool removeDevice(const QString &accountId, const QString &deviceId);

    static QString nowText();

private:
    QSqlQuery prepare(const QString &sql);
    void exec(QSqlQuery &query);
    void execSql(const QString &sql);
    std::optional<StoredAccount> accountWhere(const QString &column, const QVariant &value);
    void insertTokens(qint64 deviceRow, const QByteArray &accessHash, const QByteArray &refreshHash,
                      const QString &now);

    QString m_connection;
};

} // namespace tarvo::backend
