#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

namespace tarvo::json {

// Outside JSON is parsed into sorted maps (lookups stay logarithmic however many keys a
// hostile reply carries); documents we write keep their key order.
using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Deeper documents are refused before parsing: no legitimate reply nests this far.
inline constexpr int kMaxDepth = 200;

// Parses outside text; none when it is not JSON (or nested deeper than kMaxDepth).
std::optional<Json> parse(QByteArrayView text);

// Depth of the deepest array or object in `text`, counting outside strings only.
int nestingDepth(QByteArrayView text);

QString toQString(const Json &stringValue);
QString toQString(const OrderedJson &stringValue);
Json fromQString(const QString &text);

// The type of a JSON value in the words of type errors ("String", "int", "double", ...).
QString typeName(const Json &value);

// Throws TypeError: "type 'String' is not a subtype of type 'int?' in type cast (key)".
[[noreturn]] void throwTypeError(const Json &value, const char *expected, std::string_view key);

// Strict readers of one key of a JSON object. A missing key or null gives none; a present
// value of another type throws TypeError. `object` must be a JSON object.
std::optional<QString> optText(const Json &object, std::string_view key);
std::optional<qint64> optInt(const Json &object, std::string_view key);
std::optional<bool> optBool(const Json &object, std::string_view key);
std::optional<QStringList> optTextList(const Json &object, std::string_view key);
// The nested object or list, or nullptr when missing or null.
const Json *optObject(const Json &object, std::string_view key);
const Json *optList(const Json &object, std::string_view key);

// Throws TypeError unless `value` is a JSON object.
void requireObject(const Json &value, std::string_view context);

// A list of records: every element must be an object and becomes one record.
template <class Record, class Parse>
std::optional<QList<Record>> optRecordList(const Json &object, std::string_view key, Parse parse)
{
    const Json *list = optList(object, key);
    if (!list) {
        return std::nullopt;
    }
    QList<Record> out;
    out.reserve(static_cast<qsizetype>(list->size()));
    for (const Json &element : *list) {
        requireObject(element, key);
        out.append(parse(element));
    }
    return out;
}

// Writers: absent values become null.
OrderedJson textOrNull(const std::optional<QString> &value);
OrderedJson intOrNull(const std::optional<qint64> &value);
OrderedJson boolOrNull(const std::optional<bool> &value);
OrderedJson textListOrNull(const std::optional<QStringList> &value);

// Compact UTF-8 text of a document.
QByteArray dump(const OrderedJson &value);
QByteArray dump(const Json &value);

} // namespace tarvo::json

namespace tarvo::json {

// A list of records as JSON objects, or null when absent.
template <class Record>
OrderedJson recordListOrNull(const std::optional<QList<Record>> &list)
{
    if (!list) {
        return OrderedJson(nullptr);
    }
    OrderedJson out = OrderedJson::array();
    for (const Record &record : *list) {
        out.push_back(record.toJson());
    }
    return out;
}

} // namespace tarvo::json
