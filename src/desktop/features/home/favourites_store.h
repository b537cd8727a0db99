#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

class QSqlError;

namespace tarvo {

// A channel the user starred: known by its tab and its id; its name and logo as they were
// when starred, so a channel that left the backend's lists can still be shown.
struct FavouriteChannel {
    QString tab;
    QString id;
    QString name;
    QString logo;
    QDateTime starredAt;

    bool operator==(const FavouriteChannel &) const = default;
};

// The favourite channels of this machine, in the order they were starred, kept in an SQLite
// file (readable by the user only) through Qt SQL. Every change is one transaction, so the
// file always holds a whole list. Only a file that is not a store (not SQLite, damaged
// pages, someone else's tables) is set aside (renamed, never deleted) for a new, empty
// store; notice() then says so once. A store of a newer version is opened read-only: its
// favourites are listed but cannot be changed. A busy or unreadable file is left alone and
// favourites are off for the run. notice() says which.
class FavouritesStore {
public:
    explicit FavouritesStore(QString path);
    ~FavouritesStore();
    FavouritesStore(const FavouritesStore &) = delete;
    FavouritesStore &operator=(const FavouritesStore &) = delete;

    // Opens (or creates) the file. False when favourites are off for this run; error() says
    // why and notice() says what the user should know.
    bool open();
    bool isOpen() const { return m_open; }
    // Open, but changes are refused (a newer version's store).
    bool isReadOnly() const { return m_readOnly; }
    QString error() const { return m_error; }
    // Set when open() set a damaged file aside (and where it went), or left the file alone.
    std::optional<QString> notice() const { return m_notice; }

    QList<FavouriteChannel> list() const;
    bool contains(const QString &tab, const QString &id) const;
    // Adds at the end (a favourite already kept stays where it is). False for a channel
    // without a tab or id, or when the file cannot be written.
    bool add(const FavouriteChannel &channel);
    bool remove(const QString &tab, const QString &id);

    // The source that last played for a match or channel (`scope`, e.g. "match:ID"), as the
    // caller named it (a link's key); none when none is known.
    std::optional<QString> lastSource(const QString &scope) const;
    // Keeps it, replacing the one before; the least recently used scopes beyond a few hundred
    // are forgotten. False when the store is off or read-only, or the texts are not usable.
    bool setLastSource(const QString &scope, const QString &source);

private:
    // What open() found in the file.
    enum class Found { ok, notAStore, newer, unavailable };
    bool openFile(bool readOnly);
    Found prepareSchema();
    Found failure(const QSqlError &error);
    void closeFile();

    QString m_path;
    QString m_connection;
    bool m_open = false;
    bool m_readOnly = false;
    QString m_error;
    std::optional<QString> m_notice;
};

} // namespace tarvo
