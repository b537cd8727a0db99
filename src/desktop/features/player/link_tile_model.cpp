/*
 * Turns a list of stream links into the rows of a KeyedRowModel whose key role is "key". Each
 * setter stores its input and calls publish(), which rebuilds every row from m_links, m_naming,
 * m_opening and m_lastWorked and hands the rows to setRows. Opening marks are held by identity key
 * rather than row, and the last-worked mark is matched against a SHA-256 digest of that key. The
 * static helpers keyOf, rememberedKeyOf, tileName and iconKind compute each row's values and are
 * usable on their own.
 */
#include "desktop/features/player/link_tile_model.h"

#include "desktop/app/qml_json.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>

namespace tarvo {

namespace {

// An absent field becomes JSON null, so a link with no name gets a different key from one whose
// name is an empty string.
QJsonValue optionalText(const std::optional<QString> &text) {
    return text ? QJsonValue(*text) : QJsonValue();
}

} // namespace

// The role names are listed in the order publish() fills them, and "key" is named as the role that
// tells rows apart.
LinkTileModel::LinkTileModel(QObject *parent)
    : KeyedRowModel({QStringLiteral("key"), QStringLiteral("number"), QStringLiteral("name"),
                     QStringLiteral("iconKind"), QStringLiteral("opening"), QStringLiteral("lastWorked"),
                     QStringLiteral("link")},
                    QStringLiteral("key"), parent) {}

// An unchanged naming neither rebuilds the rows nor emits namingChanged.
void LinkTileModel::setNaming(Naming naming) {
    if (naming == m_naming) {
        return;
    }
    m_naming = naming;
    publish();
    emit namingChanged();
}

void LinkTileModel::setLinks(QList<LinkModel> links) {
    m_links = std::move(links);
    publish();
}

// Every input map yields exactly one link, even one that fails to parse, so the row numbers match
// the positions in `maps`.
void LinkTileModel::setLinkMaps(const QVariantList &maps) {
    QList<LinkModel> links;
    for (const QVariant &map : maps) {
        try {
            links << LinkModel::fromJson(fromVariantMap(map.toMap()));
        } catch (const std::exception &) {
            links << LinkModel{};
        }
    }
    setLinks(std::move(links));
}

const LinkModel *LinkTileModel::linkAt(int row) const {
    return row >= 0 && row < m_links.size() ? &m_links.at(row) : nullptr;
}

// Returns early when the set already holds the requested state, so a repeated mark does not
// rebuild the rows. Every link with the same identity shares the mark.
void LinkTileModel::setOpening(const QString &key, bool opening) {
    if (opening == m_opening.contains(key)) {
        return;
    }
    if (opening) {
        m_opening.insert(key);
    } else {
        m_opening.remove(key);
    }
    publish();
}

// A row out of range gives false.
bool LinkTileModel::isOpeningAt(int row) const {
    const LinkModel *link = linkAt(row);
    return link && isOpening(keyOf(*link));
}

void LinkTileModel::setLastWorked(const QString &rememberedKey) {
    if (rememberedKey == m_lastWorked) {
        return;
    }
    m_lastWorked = rememberedKey;
    publish();
}

// A linear scan that returns the first matching row, so of two links with the same identity only
// the earlier one is reported. An empty mark returns -1 without hashing anything.
int LinkTileModel::lastWorkedRow() const {
    if (m_lastWorked.isEmpty()) {
        return -1;
    }
    for (qsizetype i = 0; i < m_links.size(); ++i) {
        if (rememberedKeyOf(m_links.at(i)) == m_lastWorked) {
            return int(i);
        }
    }
    return -1;
}

// The hex form of the 32-byte digest is 64 lowercase characters.
QString LinkTileModel::rememberedKeyOf(const LinkModel &link) {
    return QString::fromLatin1(
        QCryptographicHash::hash(keyOf(link).toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString LinkTileModel::keyOf(const LinkModel &link) {
    const QJsonArray identity{optionalText(link.url), optionalText(link.name), optionalText(link.type)};
    return QString::fromUtf8(QJsonDocument(identity).toJson(QJsonDocument::Compact));
}

// With the name "  " at number 3, a picker tile shows "  " as it stands, while a match tile trims
// it to empty and shows "Server 3". With no name at all, a picker tile shows "Source 3".
QString LinkTileModel::tileName(const LinkModel &link, int number, Naming naming) {
    if (naming == PickerTiles) {
        return link.name ? *link.name : QStringLiteral("Source %1").arg(number);
    }
    const QString name = link.name.value_or(QString()).trimmed();
    return name.isEmpty() ? QStringLiteral("Server %1").arg(number) : name;
}

// "YouTube" gives "youtube", but " embed" with a leading space gives "play".
QString LinkTileModel::iconKind(const LinkModel &link) {
    const QString type = link.type.value_or(QString()).toLower();
    if (type == u"youtube") {
        return QStringLiteral("youtube");
    }
    if (type == u"embed") {
        return QStringLiteral("embed");
    }
    return QStringLiteral("play");
}

// Numbers are 1-based positions, so the first link is tile 1. The lastWorked test skips hashing
// while no key is marked.
void LinkTileModel::publish() {
    QList<QVariantMap> rows;
    rows.reserve(m_links.size());
    for (qsizetype i = 0; i < m_links.size(); ++i) {
        const LinkModel &link = m_links.at(i);
        const QString key = keyOf(link);
        rows << QVariantMap{
            {QStringLiteral("key"), key},
            {QStringLiteral("number"), int(i + 1)},
            {QStringLiteral("name"), tileName(link, int(i + 1), m_naming)},
            {QStringLiteral("iconKind"), iconKind(link)},
            {QStringLiteral("opening"), m_opening.contains(key)},
            {QStringLiteral("lastWorked"), !m_lastWorked.isEmpty() && rememberedKeyOf(link) == m_lastWorked},
            {QStringLiteral("link"), toVariantMap(link.toJson())}};
    }
    setRows(std::move(rows));
}

} // namespace tarvo
