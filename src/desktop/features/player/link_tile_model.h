#pragma once

#include "desktop/app/keyed_row_model.h"
#include "shared/models/link_model.h"

#include <QList>
#include <QQmlEngine>
#include <QSet>

namespace tarvo {

// The tiles of a list of stream links (a match's sources, a channel's sources in the
// picker). Roles: "key" (the link's identity), "number" (from 1), "name", "iconKind"
// ("youtube", "embed" or "play"), "opening" (the link is being opened), "lastWorked" (it
// played last time for this match or channel) and "link" (the link as a JSON map). A tile is known by its
// link, not its position: a reloaded list keeps the rows (and the opening marks) of the links it still holds.
class LinkTileModel : public KeyedRowModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Naming naming READ naming WRITE setNaming NOTIFY namingChanged)

public:
    // How a tile is named: a match's tiles trim the name and fall back to "Server <n>"; the
    // picker's tiles show the name as it stands and fall back to "Source <n>" only when the
    // link has none.
    enum Naming { MatchTiles, PickerTiles };
    Q_ENUM(Naming)

    explicit LinkTileModel(QObject *parent = nullptr);

    Naming naming() const { return m_naming; }
    void setNaming(Naming naming);

    void setLinks(QList<LinkModel> links);
    // The same from JSON maps (views and tests); a map that is no link becomes an empty one.
    Q_INVOKABLE void setLinkMaps(const QVariantList &maps);
    const QList<LinkModel> &links() const { return m_links; }
    const LinkModel *linkAt(int row) const;

    // Marks the tiles of a link as opening, or no longer.
    void setOpening(const QString &key, bool opening);
    bool isOpening(const QString &key) const { return m_opening.contains(key); }
    bool isOpeningAt(int row) const;

    // Marks the tile whose link has this remembered key (rememberedKeyOf) as the one that
    // played last time; an empty key marks none.
    void setLastWorked(const QString &rememberedKey);
    // The row of that tile, or -1.
    int lastWorkedRow() const;
    // What is kept of a link to know it again: a digest of its identity, since its address may
    // carry keys or cookies that do not belong in a file.
    static QString rememberedKeyOf(const LinkModel &link);

    // What tells links apart: their address, name and type.
    static QString keyOf(const LinkModel &link);
    static QString tileName(const LinkModel &link, int number, Naming naming);
    // "youtube", "embed" or "play", from the type lower-cased (not trimmed).
    static QString iconKind(const LinkModel &link);

signals:
    void namingChanged();

private:
    void publish();

    Naming m_naming = MatchTiles;
    QList<LinkModel> m_links;
    QSet<QString> m_opening;
    QString m_lastWorked;
};

} // namespace tarvo
