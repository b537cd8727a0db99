/*
 * Turns the text of the sample-account file into checked AccountSeed values and writes the new
 * ones into the account store. parse() walks the document through parseAccount() and the small
 * readers above it. Each of them throws SeedProblem at the first bad value, and parse() catches it
 * and hands its text back as `error`, so callers only ever see an empty optional. apply() hashes
 * the passwords and creates the accounts whose names are still free. loadFile() chains reading,
 * parse() and apply(), and also turns a StoreError into an error text. Relative "last_active"
 * times all resolve against the one clock value that loadFile() passes to parse().
 */
#include "reference_backend/account_seeds.h"

#include "reference_backend/account_service.h"
#include "reference_backend/relative_time.h"
#include "shared/util/json.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <stdexcept>

namespace tarvo::backend {

namespace {

// 1024 * 1024 = 1,048,576 bytes; loadFile() refuses larger files before it reads any of them.
constexpr qint64 kMaxFileBytes = 1024 * 1024;

// The first problem found; its text becomes the error.
class SeedProblem : public std::runtime_error {
public:
    explicit SeedProblem(const QString &message)
        : std::runtime_error(message.toStdString()) {}
};

// Compares each key of the object with every known name and throws at the first key that matches
// none, so a misspelt field is reported instead of silently ignored. The key is cut to 40
// characters in the message; an empty object passes.
void rejectUnknownKeys(const json::Json &object, std::initializer_list<const char *> known,
                       const QString &where) {
    for (auto it = object.begin(); it != object.end(); ++it) {
        bool found = false;
        for (const char *name : known) {
            found |= it.key() == name;
        }
        if (!found) {
            throw SeedProblem(QStringLiteral("%1: unknown field \"%2\"")
                                  .arg(where, QString::fromStdString(it.key()).left(40)));
        }
    }
}

// An explicit JSON null counts as absent, so "device_limit": null keeps the default just as
// leaving the field out does.
const json::Json *field(const json::Json &object, const char *key) {
    const auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

// Missing, null and non-string values all give the same message. Nothing is trimmed here: callers
// trim names and device values, but the password keeps its spaces.
QString requiredText(const json::Json &object, const char *key, const QString &where) {
    const json::Json *value = field(object, key);
    if (!value || !value->is_string()) {
        throw SeedProblem(QStringLiteral("%1: \"%2\" must be a text").arg(where, QLatin1String(key)));
    }
    return json::toQString(*value);
}

// Trimming comes before the length check, so "   " becomes empty and is rejected. The upper bound
// is AccountService::kMaxDeviceFieldLength, the same bound login applies to device values.
QString deviceText(const json::Json &object, const char *key, const QString &where) {
    const QString text = requiredText(object, key, where).trimmed();
    if (text.isEmpty() || text.size() > AccountService::kMaxDeviceFieldLength) {
        throw SeedProblem(QStringLiteral("%1: \"%2\" has 1 to %3 characters")
                              .arg(where, QLatin1String(key))
                              .arg(AccountService::kMaxDeviceFieldLength));
    }
    return text;
}

// An absent or null field gives an empty string, which accountJson() later sends as null ("never
// reported"). A value that is not a string is treated as empty text.
QString lastActive(const json::Json &device, const QDateTime &now, const QString &where) {
    const json::Json *value = field(device, "last_active");
    if (!value) {
        return {};
    }
    const QString text = value->is_string() ? json::toQString(*value).trimmed() : QString();
    // The relative forms such as "-2h" are tried first, and their result is returned as
    // RelativeTime produces it.
    if (const std::optional<QString> resolved = RelativeTime::resolve(text, now)) {
        return *resolved;
    }
    const QDateTime at = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!at.isValid() || at.timeSpec() == Qt::LocalTime) { // a time without its zone is ambiguous
        throw SeedProblem(QStringLiteral("%1: \"last_active\" must be a relative time (\"-2h\"), an ISO 8601 "
                                         "time with its zone, or null")
                              .arg(where));
    }
    // A time carrying a zone or offset is stored in UTC, so an offset of +02:00 moves the stored
    // time back two hours.
    return at.toUTC().toString(Qt::ISODateWithMs);
}

// Checks one account in a fixed order: object, known keys, name, password, limit, ban flag, then
// devices, and finally the device count against the limit. `where` is the 1-based label, such as
// "account 2".
AccountSeed parseAccount(const json::Json &entry, const QDateTime &now, const QString &where) {
    if (!entry.is_object()) {
        throw SeedProblem(QStringLiteral("%1 must be a JSON object").arg(where));
    }
    rejectUnknownKeys(entry, {"name", "password", "device_limit", "is_banned", "devices"}, where);
    AccountSeed seed;
    seed.name = requiredText(entry, "name", where).trimmed();
    // Later messages name the account as well as its place, e.g. account 2 ("demo"), with the name
    // cut to 40 characters.
    const QString named = QStringLiteral("%1 (\"%2\")").arg(where, seed.name.left(40));
    if (const QString problem = AccountService::nameProblem(seed.name); !problem.isEmpty()) {
        throw SeedProblem(QStringLiteral("%1: %2").arg(named, problem));
    }
    seed.password = requiredText(entry, "password", named);
    if (const QString problem = AccountService::passwordProblem(seed.password); !problem.isEmpty()) {
        throw SeedProblem(QStringLiteral("%1: %2").arg(named, problem));
    }
    if (const json::Json *limit = field(entry, "device_limit")) {
        // The integer test comes first, so 2.5 or "3" are rejected before any get<qint64>(). The
        // accepted range is 1 to kMaxDeviceLimit (100).
        if (!limit->is_number_integer() || limit->get<qint64>() < 1 ||
            limit->get<qint64>() > AccountSeeds::kMaxDeviceLimit) {
            throw SeedProblem(QStringLiteral("%1: \"device_limit\" must be a whole number from 1 to %2")
                                  .arg(named)
                                  .arg(AccountSeeds::kMaxDeviceLimit));
        }
        // The value fits an int, since it is at most kMaxDeviceLimit.
        seed.deviceLimit = static_cast<int>(limit->get<qint64>());
    }
    if (const json::Json *banned = field(entry, "is_banned")) {
        if (!banned->is_boolean()) {
            throw SeedProblem(QStringLiteral("%1: \"is_banned\" must be true or false").arg(named));
        }
        seed.isBanned = banned->get<bool>();
    }
    const json::Json *devices = field(entry, "devices");
    if (devices && !devices->is_array()) {
        throw SeedProblem(QStringLiteral("%1: \"devices\" must be a list").arg(named));
    }
    // Device ids must be unique within one account. They are compared exactly, case-sensitively,
    // after trimming.
    QSet<QString> deviceIds;
    // Testing `devices` in the loop condition makes an absent list run zero times.
    for (size_t i = 0; devices && i < devices->size(); ++i) {
        const json::Json &device = (*devices)[i];
        const QString at = QStringLiteral("%1, device %2").arg(named).arg(i + 1);
        if (!device.is_object()) {
            throw SeedProblem(QStringLiteral("%1 must be a JSON object").arg(at));
        }
        rejectUnknownKeys(device, {"device_id", "device_model", "platform", "last_active"}, at);
        StoredDevice stored;
        stored.deviceId = deviceText(device, "device_id", at);
        stored.deviceModel = deviceText(device, "device_model", at);
        stored.platform = deviceText(device, "platform", at);
        stored.lastActive = lastActive(device, now, at);
        if (deviceIds.contains(stored.deviceId)) {
            throw SeedProblem(
                QStringLiteral("%1: the device id \"%2\" is listed twice").arg(at, stored.deviceId));
        }
        deviceIds.insert(stored.deviceId);
        seed.devices.append(stored);
    }
    // Checked only after every device has been read: three devices under a limit of 2 fail here.
    // When "device_limit" is left out, the limit is AccountStore::kDefaultDeviceLimit.
    if (seed.devices.size() > seed.deviceLimit) {
        throw SeedProblem(QStringLiteral("%1: %2 devices are more than its device limit of %3")
                              .arg(named)
                              .arg(seed.devices.size())
                              .arg(seed.deviceLimit));
    }
    return seed;
}

} // namespace

// Text that is not valid JSON and JSON that is not an object both get the same short message,
// without any SeedProblem.
std::optional<QList<AccountSeed>> AccountSeeds::parse(const QByteArray &text, const QDateTime &now,
                                                      QString *error) {
    const std::optional<json::Json> document = json::parse(text);
    if (!document || !document->is_object()) {
        *error = QStringLiteral("not a JSON object");
        return std::nullopt;
    }
    try {
        // "accounts" is the only key allowed at the top level.
        rejectUnknownKeys(*document, {"accounts"}, QStringLiteral("the file"));
        const json::Json *accounts = field(*document, "accounts");
        // A missing "accounts" fails, but an empty list is fine and yields no seeds.
        if (!accounts || !accounts->is_array()) {
            throw SeedProblem(QStringLiteral("\"accounts\" must be a list"));
        }
        QList<AccountSeed> seeds;
        QSet<QString> names;
        for (size_t i = 0; i < accounts->size(); ++i) {
            AccountSeed seed = parseAccount((*accounts)[i], now, QStringLiteral("account %1").arg(i + 1));
            // Names are one account whatever their letter case, as in the store.
            const QString key = seed.name.toCaseFolded();
            // The check uses the case-folded key, so "Demo" after "demo" is reported under the
            // later account's number.
            if (names.contains(key)) {
                throw SeedProblem(
                    QStringLiteral("account %1: the name \"%2\" is listed twice").arg(i + 1).arg(seed.name));
            }
            names.insert(key);
            seeds.append(std::move(seed));
        }
        return seeds;
    } catch (const SeedProblem &problem) {
        *error = QString::fromStdString(problem.what());
        return std::nullopt;
    }
}

// Walks the seeds in file order. A seed whose createAccount() returns false is left out of the
// returned names without any error. StoreError is not caught here; it reaches the caller.
QStringList AccountSeeds::apply(const QList<AccountSeed> &seeds, AccountStore &store,
                                const PasswordHasher &hasher) {
    QStringList added;
    for (const AccountSeed &seed : seeds) {
        if (store.accountByName(seed.name)) {
            continue;
        }
        NewAccount account;
        account.name = seed.name;
        // The slow hash runs on the calling thread, once for each seed that is actually created.
        account.passwordRecord = hasher.hash(seed.password);
        account.deviceLimit = seed.deviceLimit;
        account.isBanned = seed.isBanned;
        account.devices = seed.devices;
        if (store.createAccount(account)) {
            added.append(seed.name);
        }
    }
    return added;
}

bool AccountSeeds::loadFile(const QString &file, AccountStore &store, const PasswordHasher &hasher,
                            QStringList *added, QString *error) {
    // A missing file is success, and `added` is left as the caller set it.
    if (!QFileInfo::exists(file)) {
        return true;
    }
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1 cannot be read").arg(file);
        return false;
    }
    if (in.size() > kMaxFileBytes) {
        *error = QStringLiteral("%1 is too large").arg(file);
        return false;
    }
    QString problem;
    const std::optional<QList<AccountSeed>> seeds =
        parse(in.readAll(), QDateTime::currentDateTimeUtc(), &problem);
    if (!seeds) {
        *error = QStringLiteral("%1: %2").arg(file, problem);
        return false;
    }
    // Only StoreError is caught, and `added` is assigned only when apply() finishes.
    try {
        *added = apply(*seeds, store, hasher);
    } catch (const StoreError &e) {
        *error = QString::fromUtf8(e.what());
        return false;
    }
    return true;
}

} // namespace tarvo::backend
