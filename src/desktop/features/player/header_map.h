#pragma once

#include "shared/util/json.h"

#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace tarvo {

// Request headers in insertion order. Like a map keyed by text: set() replaces the value of
// an entry with exactly the same name and keeps its place; the *IgnoringCase helpers serve
// the rules that compare names without regard to letter case.
class HeaderMap {
public:
    using Entry = QPair<QString, QString>;

    HeaderMap() = default;
    HeaderMap(std::initializer_list<Entry> entries);

    void set(const QString &name, const QString &value);
    std::optional<QString> value(const QString &name) const;
    bool contains(const QString &name) const;
    bool containsIgnoringCase(const QString &name) const;
    // Drops every entry whose name matches without regard to case, then appends one.
    void replaceIgnoringCase(const QString &name, const QString &value);

    const QList<Entry> &entries() const { return m_entries; }
    bool isEmpty() const { return m_entries.isEmpty(); }
    qsizetype size() const { return m_entries.size(); }

    // A JSON object with the entries as string members, in order.
    json::OrderedJson toJson() const;

    bool operator==(const HeaderMap &) const = default;

private:
    QList<Entry> m_entries;
};

} // namespace tarvo
