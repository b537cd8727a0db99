#pragma once

#include "reference_backend/account_store.h"
#include "reference_backend/password_hasher.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tarvo::backend {

// One sample account of <data>/accounts.json, its password still in clear (sample data).
struct AccountSeed {
    QString name;
    QString password;
    int deviceLimit = AccountStore::kDefaultDeviceLimit;
    bool isBanned = false;
    QList<StoredDevice> devices;
};

// The sample accounts the demo starts with (one at its device limit, one below it, a banned
// one). The file is a JSON object:
//   {"accounts": [{"name", "password", "device_limit", "is_banned",
//                  "devices": [{"device_id", "device_model", "platform", "last_active"}]}]}
// "device_limit", "is_banned", "devices" and "last_active" may be left out; "last_active"
// is relative to the clock ("-2h"), an ISO 8601 time, or null for "never reported".
// Accounts whose names exist already are left as they are, so what the demo did to them
// (devices removed, limits changed) survives a restart.
class AccountSeeds {
public:
    static constexpr int kMaxDeviceLimit = 100;

    // Reads the file's text; none with `error` set at the first problem, naming the account.
    static std::optional<QList<AccountSeed>> parse(const QByteArray &text, const QDateTime &now,
                                                   QString *error);

    // Creates the seeds whose names are free and returns their names. Hashes each password
    // (slow on purpose). Throws StoreError.
    static QStringList apply(const QList<AccountSeed> &seeds, AccountStore &store,
                             const PasswordHasher &hasher);

    // parse() and apply() for a file; a missing file adds nothing. False with `error` set
    // when the file cannot be read, is malformed, or the database fails.
    static bool loadFile(const QString &file, AccountStore &store, const PasswordHasher &hasher,
                         QStringList *added, QString *error);
};

} // namespace tarvo::backend
