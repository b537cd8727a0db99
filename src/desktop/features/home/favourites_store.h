#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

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
// file through Qt SQL. Every change is one transaction, so the file always holds a whole
// list. A file that cannot be read as the store is set aside (renamed, never deleted) and a
// new, empty store takes its place; notice() then says so once.
class FavouritesStore {
public:
    explicit FavouritesStore(QString path);
    ~FavouritesStore();
    FavouritesStore(const FavouritesStore &) = delete;
    FavouritesStore &operator=(const FavouritesStore &) = delete;

    // Opens (or creates) the file. False when even a new file cannot be made; error() says why.
    bool open();
    bool isOpen() const { return m_open; }
    QString error() const { return m_error; }
    // Set when a damaged file was set aside during open(); where it went.
    std::optional<QString> notice() const { return m_notice; }

    QList<FavouriteChannel> list() const;
    bool contains(const QString &tab, const QString &id) const;
    // Adds at the end (a favourite already kept stays where it is). False for a channel
    // without a tab or id, or when the file cannot be written.
    bool add(const FavouriteChannel &channel);
    bool remove(const QString &tab, const QString &id);

private:
    bool openFile();
    bool prepareSchema();
    void closeFile();

    QString m_path;
    QString m_connection;
    bool m_open = false;
    QString m_error;
    std::optional<QString> m_notice;
};

} // namespace tarvo
