/*
 * Keeps header fields as an ordered list of name/value pairs whose names are compared
 * case-insensitively. set leaves one entry per name, while lookups read either the first match or
 * all matches in insertion order.
 */
#include "http_server/http_server.h"

namespace tarvo::http {

namespace {

bool sameName(const QByteArray &a, const QByteArray &b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

// Keeps the first match in place and removes later duplicates, or appends when there is none. For
// [Host:a, X:1, host:b], set("HOST", c) gives [Host:c, X:1], and the stored name keeps its
// original spelling.
void HttpHeaders::set(const QByteArray &name, QByteArray value) {
    qsizetype first = -1;
    for (qsizetype i = 0; i < m_items.size();) {
        if (!sameName(m_items[i].first, name)) {
            ++i;
        } else if (first < 0) {
            first = i++;
        } else {
            m_items.removeAt(i);
        }
    }
    if (first < 0)
        m_items.append({name, std::move(value)});
    else
        m_items[first].second = std::move(value);
}

void HttpHeaders::remove(const QByteArray &name) {
    m_items.removeIf([&](const auto &item) { return sameName(item.first, name); });
}

bool HttpHeaders::contains(const QByteArray &name) const {
    return std::any_of(m_items.cbegin(), m_items.cend(),
                       [&](const auto &item) { return sameName(item.first, name); });
}

// Returns an empty array both when the name is absent and when its value is empty; contains tells
// these apart.
QByteArray HttpHeaders::value(const QByteArray &name) const {
    for (const auto &item : m_items) {
        if (sameName(item.first, name))
            return item.second;
    }
    return {};
}

QList<QByteArray> HttpHeaders::values(const QByteArray &name) const {
    QList<QByteArray> out;
    for (const auto &item : m_items) {
        if (sameName(item.first, name))
            out.append(item.second);
    }
    return out;
}

} // namespace tarvo::http
