/*
 * Keeps headers as an ordered list of name and value pairs, and toJson writes them in that order.
 * set and value match names exactly, so "Accept" and "accept" can be separate entries. The
 * IgnoringCase methods match names in any case.
 */
#include "desktop/features/player/header_map.h"

namespace tarvo {

HeaderMap::HeaderMap(std::initializer_list<Entry> entries) {
    // Each entry goes through set, so a repeated name keeps the first one's position and the last
    // one's value.
    for (const Entry &entry : entries)
        set(entry.first, entry.second);
}

void HeaderMap::set(const QString &name, const QString &value) {
    for (Entry &entry : m_entries) {
        if (entry.first == name) {
            entry.second = value;
            return;
        }
    }
    m_entries.append({name, value});
}

std::optional<QString> HeaderMap::value(const QString &name) const {
    for (const Entry &entry : m_entries) {
        if (entry.first == name)
            return entry.second;
    }
    return std::nullopt;
}

bool HeaderMap::contains(const QString &name) const {
    return value(name).has_value();
}

bool HeaderMap::containsIgnoringCase(const QString &name) const {
    for (const Entry &entry : m_entries) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

void HeaderMap::replaceIgnoringCase(const QString &name, const QString &value) {
    // Every case variant is removed first and the caller's spelling is then appended at the end.
    // For example, an existing "user-agent" entry is dropped and "User-Agent" is added last.
    m_entries.removeIf(
        [&](const Entry &entry) { return entry.first.compare(name, Qt::CaseInsensitive) == 0; });
    m_entries.append({name, value});
}

json::OrderedJson HeaderMap::toJson() const {
    json::OrderedJson object = json::OrderedJson::object();
    for (const Entry &entry : m_entries)
        object[entry.first.toStdString()] = entry.second.toStdString();
    return object;
}

} // namespace tarvo
