/*
 * Links the nlohmann JSON library to Qt types with strict reading. Outside text enters through
 * parse, which first bounds nesting with a lexical scan and then parses without exceptions. Record
 * readers then pull fields through the opt* readers, which treat a missing key and null alike and
 * throw TypeError naming the found type, the expected type and the key. Writers turn optional
 * values back into a value or null, and dump renders either JSON kind compactly.
 */
#include "shared/util/json.h"

#include "shared/util/errors.h"

#include <limits>

namespace tarvo::json {

int nestingDepth(QByteArrayView text)
{
    // depth counts the brackets opened and not yet closed, and deepest keeps its maximum; for
    // example "[{},[[]]]" reaches 3.
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        switch (c) {
        // Brackets inside strings are skipped, so ["{{{"] has depth 1.
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            deepest = std::max(deepest, ++depth);
            break;
        case ']':
        case '}':
            // Unbalanced closers can drive depth below zero; such text is not valid JSON and fails
            // the parse below, so the scan only has to report the maximum.
            --depth;
            break;
        default:
            break;
        }
    }
    return deepest;
}

std::optional<Json> parse(QByteArrayView text)
{
    // The scan runs before the library parses, so an over-deep document is refused before any
    // recursion into it.
    if (nestingDepth(text) > kMaxDepth) {
        return std::nullopt;
    }
    // With exceptions off, malformed text yields a discarded value instead of a throw.
    Json value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) {
        return std::nullopt;
    }
    return value;
}

QString toQString(const Json &stringValue)
{
    // Callers must pass a string value; get_ref throws the library's type error for any other
    // type.
    const auto &s = stringValue.get_ref<const std::string &>();
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

QString toQString(const OrderedJson &stringValue)
{
    const auto &s = stringValue.get_ref<const std::string &>();
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

Json fromQString(const QString &text)
{
    return Json(text.toStdString());
}

QString typeName(const Json &value)
{
    switch (value.type()) {
    case Json::value_t::null:
        return QStringLiteral("Null");
    case Json::value_t::string:
        return QStringLiteral("String");
    case Json::value_t::boolean:
        return QStringLiteral("bool");
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return QStringLiteral("int");
    case Json::value_t::number_float:
        return QStringLiteral("double");
    case Json::value_t::array:
        return QStringLiteral("List<dynamic>");
    case Json::value_t::object:
        // The names match those that type-error messages use; for example, an object reads
        // "_Map<String, dynamic>".
        return QStringLiteral("_Map<String, dynamic>");
    default:
        return QStringLiteral("Object");
    }
}

void throwTypeError(const Json &value, const char *expected, std::string_view key)
{
    // Example: optInt on {"n":"7"} throws "type 'String' is not a subtype of type 'int?' in type
    // cast (n)".
    throw TypeError(QStringLiteral("type '%1' is not a subtype of type '%2' in type cast (%3)")
                        .arg(typeName(value), QString::fromLatin1(expected),
                             QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()))));
}

namespace {

const Json *present(const Json &object, std::string_view key)
{
    const auto it = object.find(key);
    // A key holding JSON null counts as missing, so each reader gives none for it.
    if (it == object.end() || it->is_null()) {
        return nullptr;
    }
    return &*it;
}

} // namespace

std::optional<QString> optText(const Json &object, std::string_view key)
{
    const Json *value = present(object, key);
    if (!value) {
        return std::nullopt;
    }
    if (!value->is_string()) {
        throwTypeError(*value, "String?", key);
    }
    return toQString(*value);
}

std::optional<qint64> optInt(const Json &object, std::string_view key)
{
    const Json *value = present(object, key);
    if (!value) {
        return std::nullopt;
    }
    // The library stores non-negative parsed integers as unsigned, so signed values are taken here
    // and the unsigned ones in the next branch.
    if (value->is_number_integer() && !value->is_number_unsigned()) {
        return value->get<qint64>();
    }
    // Unsigned values above the qint64 maximum, such as 18446744073709551615, fall through to the
    // type error and are reported as "int". Floats such as 1.0 fail as well.
    if (value->is_number_unsigned() && value->get<quint64>() <= quint64(std::numeric_limits<qint64>::max())) {
        return static_cast<qint64>(value->get<quint64>());
    }
    throwTypeError(*value, "int?", key);
}

std::optional<bool> optBool(const Json &object, std::string_view key)
{
    const Json *value = present(object, key);
    if (!value) {
        return std::nullopt;
    }
    if (!value->is_boolean()) {
        throwTypeError(*value, "bool?", key);
    }
    return value->get<bool>();
}

std::optional<QStringList> optTextList(const Json &object, std::string_view key)
{
    const Json *list = optList(object, key);
    if (!list) {
        return std::nullopt;
    }
    QStringList out;
    out.reserve(static_cast<qsizetype>(list->size()));
    for (const Json &element : *list) {
        if (!element.is_string()) {
            // A single non-string element throws for the whole list, and the message names the
            // list's key, not the index.
            throwTypeError(element, "String", key);
        }
        out.append(toQString(element));
    }
    return out;
}

const Json *optObject(const Json &object, std::string_view key)
{
    const Json *value = present(object, key);
    if (value && !value->is_object()) {
        throwTypeError(*value, "Map<String, dynamic>?", key);
    }
    // The pointer refers into `object` and stays valid only while that object lives unchanged.
    return value;
}

const Json *optList(const Json &object, std::string_view key)
{
    const Json *value = present(object, key);
    if (value && !value->is_array()) {
        throwTypeError(*value, "List<dynamic>?", key);
    }
    return value;
}

void requireObject(const Json &value, std::string_view context)
{
    if (!value.is_object()) {
        // `context` is a label such as "link", shown where a key would appear in the message.
        throwTypeError(value, "Map<String, dynamic>", context);
    }
}

OrderedJson textOrNull(const std::optional<QString> &value)
{
    return value ? OrderedJson(value->toStdString()) : OrderedJson(nullptr);
}

OrderedJson intOrNull(const std::optional<qint64> &value)
{
    return value ? OrderedJson(*value) : OrderedJson(nullptr);
}

OrderedJson boolOrNull(const std::optional<bool> &value)
{
    return value ? OrderedJson(*value) : OrderedJson(nullptr);
}

OrderedJson textListOrNull(const std::optional<QStringList> &value)
{
    if (!value) {
        return OrderedJson(nullptr);
    }
    OrderedJson list = OrderedJson::array();
    for (const QString &text : *value) {
        list.push_back(text.toStdString());
    }
    return list;
}

QByteArray dump(const OrderedJson &value)
{
    // The replace handler writes invalid UTF-8 inside strings as U+FFFD instead of throwing.
    return QByteArray::fromStdString(value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace));
}

QByteArray dump(const Json &value)
{
    return QByteArray::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

} // namespace tarvo::json
