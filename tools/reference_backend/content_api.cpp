/*
 * Answers the client's content calls from JSON files held by a ContentCatalog. handle wraps route
 * so that any exception becomes a 500 reply. route matches the exact path, or a /v1/matches/ or
 * /v1/channels/ prefix, and the method, then hands off to one handler per call. The handlers read
 * arguments from the query or from the JSON body through RequestBody, load the file with the base
 * URL and the clock, check its shape and return it inside an ApiReply. The clock is fixed at
 * construction to the start time in UTC, so every load sees the same moment.
 */
#include "reference_backend/content_api.h"

#include "reference_backend/request_body.h"

#include <QDate>
#include <QUrl>

namespace tarvo::backend {

namespace {

ApiReply wrongMethod(const char *method, const QString &path) {
    return ApiReply::fail(405, QStringLiteral("Use %1 for %2.").arg(QLatin1String(method), path));
}

// An empty array counts as a list of objects, so empty content files pass the shape checks.
bool isListOfObjects(const json::OrderedJson &value) {
    if (!value.is_array()) {
        return false;
    }
    for (const auto &element : value) {
        if (!element.is_object()) {
            return false;
        }
    }
    return true;
}

// Replaces "${ID}" in every text of a link list.
void substituteId(json::OrderedJson &value, const QString &id) {
    // Arrays and objects are walked recursively, so strings at any depth are replaced; object keys
    // are left as they are.
    if (value.is_structured()) {
        for (auto &element : value) {
            substituteId(element, id);
        }
        return;
    }
    if (value.is_string()) {
        QString text = json::toQString(value);
        if (text.contains(QStringLiteral("${ID}"))) {
            // The id is percent-encoded before insertion, so an id such as "a b/c" becomes
            // "a%20b%2Fc" inside the links.
            text.replace(QStringLiteral("${ID}"), QString::fromLatin1(QUrl::toPercentEncoding(id)));
            value = text.toStdString();
        }
    }
}

} // namespace

ContentApi::ContentApi(const ContentCatalog &catalog, QString baseUrl, QString appMessage,
                       QDateTime startedAt)
    : now([startedAt = startedAt.toUTC()] { return startedAt; })
    , m_catalog(catalog)
    , m_baseUrl(std::move(baseUrl))
    , m_appMessage(std::move(appMessage)) {}

// Returns an error text, or empty text on success. With no list, "none" drops any app_message,
// "plain" leaves config untouched, and any other name is an error.
QString ContentApi::chooseAppMessage(json::OrderedJson &config, const QString &name) {
    const bool none = name == QStringLiteral("none");
    const auto list = config.find("app_messages");
    if (list == config.end()) {
        if (none) {
            config.erase("app_message");
        } else if (name != QStringLiteral("plain")) {
            return QStringLiteral("config.json has no \"app_messages\" to choose the message \"%1\" from.")
                .arg(name);
        }
        return {};
    }
    if (!list->is_object()) {
        return QStringLiteral("\"app_messages\" in config.json must map names to messages.");
    }
    // Once a list exists, even "plain" must name one of its entries, and that entry must be an
    // object.
    json::OrderedJson chosen(nullptr);
    if (!none) {
        const auto it = list->find(name.toStdString());
        if (it == list->end() || !it->is_object()) {
            QStringList names;
            for (auto entry = list->begin(); entry != list->end(); ++entry) {
                names.append(QString::fromStdString(entry.key()));
            }
            return QStringLiteral("config.json has no app message \"%1\" (it has: %2).")
                .arg(name, names.join(QStringLiteral(", ")));
        }
        chosen = *it;
    }
    // Rebuilt so the message stands where the list stood; the client never sees the list.
    json::OrderedJson rebuilt = json::OrderedJson::object();
    // Copying in order puts app_message where the list stood, and any app_message already present
    // is dropped so the chosen entry wins.
    for (auto it = config.begin(); it != config.end(); ++it) {
        if (it.key() == "app_messages") {
            if (!none) {
                rebuilt["app_message"] = chosen;
            }
        } else if (it.key() != "app_message") {
            rebuilt[it.key()] = std::move(it.value());
        }
    }
    config = std::move(rebuilt);
    return {};
}

json::OrderedJson ContentApi::load(const QString &relativePath) const {
    return m_catalog.load(relativePath, m_baseUrl, now());
}

ApiReply ContentApi::handle(const http::HttpRequest &request) const {
    try {
        return route(request);
    } catch (const ContentError &e) {
        return ApiReply::fail(500, QString::fromUtf8(e.what()));
    } catch (const std::exception &e) {
        return ApiReply::fail(500,
                              QStringLiteral("The content API failed: %1").arg(QString::fromUtf8(e.what())));
    }
}

ApiReply ContentApi::route(const http::HttpRequest &request) const {
    const QString &path = request.path;
    // HEAD is treated like GET; any other method on a known path gets a 405 that names the method
    // to use.
    const bool get = request.method == "GET" || request.method == "HEAD";
    const bool post = request.method == "POST";

    if (path == QStringLiteral("/v1/config/get")) {
        return get ? config(request) : wrongMethod("GET", path);
    }
    if (path == QStringLiteral("/v1/match/streams")) {
        return post ? streamsOf(request, QStringLiteral("streams/match.json")) : wrongMethod("POST", path);
    }
    if (path == QStringLiteral("/v1/highlight/streams")) {
        return post ? streamsOf(request, QStringLiteral("streams/highlight.json"))
                    : wrongMethod("POST", path);
    }
    if (path == QStringLiteral("/v1/auto/streams")) {
        return post ? autoStreams(request) : wrongMethod("POST", path);
    }
    if (path == QStringLiteral("/v1/channel/get")) {
        return get ? channelList(request, QStringLiteral("default")) : wrongMethod("GET", path);
    }
    const QString matches = QStringLiteral("/v1/matches/");
    if (path.startsWith(matches)) {
        return post ? matchList(request, path.mid(matches.size())) : wrongMethod("POST", path);
    }
    const QString channels = QStringLiteral("/v1/channels/");
    if (path.startsWith(channels)) {
        return get ? channelList(request, path.mid(channels.size())) : wrongMethod("GET", path);
    }
    // Unknown paths give 404, and at most the first 120 characters of the path are echoed back.
    return ApiReply::fail(404, QStringLiteral("No such content call: %1").arg(path.left(120)));
}

ApiReply ContentApi::config(const http::HttpRequest &request) const {
    const QString platform =
        request.query.queryItemValue(QStringLiteral("platform"), QUrl::FullyDecoded).trimmed();
    if (platform.isEmpty()) {
        return ApiReply::fail(400, QStringLiteral("The query parameter \"platform\" is required."));
    }
    // Every platform gets the same configuration here; the word is only checked.
    json::OrderedJson config = load(QStringLiteral("config.json"));
    if (!config.is_object()) {
        return ApiReply::fail(500, QStringLiteral("Content file config.json must hold a JSON object."));
    }
    if (const QString problem = chooseAppMessage(config, m_appMessage); !problem.isEmpty()) {
        return ApiReply::fail(500, problem);
    }
    return ApiReply::ok(std::move(config));
}

ApiReply ContentApi::matchList(const http::HttpRequest &request, const QString &tab) const {
    const QString file = QStringLiteral("matches/%1.json").arg(tab);
    // The tab comes from the URL, so isSafeName runs before exists looks at the file; an unsafe
    // name and a missing name get the same 404.
    if (!ContentCatalog::isSafeName(tab) || !m_catalog.exists(file)) {
        return ApiReply::fail(404, QStringLiteral("No such match list: %1").arg(tab.left(64)));
    }
    RequestBody body(request.body);
    // Reading the field first and checking ok() afterwards lets one check report a missing or
    // blank date.
    const QString date = body.nonBlankText("date");
    if (!body.ok()) {
        return ApiReply::fail(400, body.error());
    }
    // fromString also rejects days that do not exist, such as a 30th of February, as well as any
    // other layout.
    if (!QDate::fromString(date, QStringLiteral("yyyy-MM-dd")).isValid()) {
        return ApiReply::fail(400, QStringLiteral("\"date\" must be a date written yyyy-MM-dd."));
    }
    // The demo's kick-off times follow the server's clock, so the list is the same for
    // every date; the date is checked, not used to filter.
    json::OrderedJson list = load(file);
    // The file may be a bare array or an object holding a "matches" array; only that array is
    // checked, and the whole file is returned either way.
    const json::OrderedJson &matches = list.is_object() && list.contains("matches") ? list["matches"] : list;
    if (!isListOfObjects(matches)) {
        return ApiReply::fail(500, QStringLiteral("Content file %1 must hold a list of matches.").arg(file));
    }
    return ApiReply::ok(std::move(list));
}

ApiReply ContentApi::streamsOf(const http::HttpRequest &request, const QString &file) const {
    RequestBody body(request.body);
    const QString matchId = body.nonBlankText("match_id").trimmed();
    if (!body.ok()) {
        return ApiReply::fail(400, body.error());
    }
    json::OrderedJson all = load(file);
    const std::string key = matchId.toStdString();
    // The match id is used as a key after trimming; an unknown id, or a file that is not an
    // object, gives 404.
    if (!all.is_object() || !all.contains(key)) {
        return ApiReply::fail(404, QStringLiteral("No streams are listed for this match."));
    }
    json::OrderedJson links = all[key];
    if (!isListOfObjects(links)) {
        return ApiReply::fail(500,
                              QStringLiteral("Content file %1 must list links for each match.").arg(file));
    }
    return ApiReply::ok(std::move(links));
}

ApiReply ContentApi::autoStreams(const http::HttpRequest &request) const {
    RequestBody body(request.body);
    const QString type = body.nonBlankText("type").trimmed();
    const std::optional<QStringList> streamers = body.textList("streamers");
    const QString id = body.nonBlankText("id").trimmed();
    if (!body.ok()) {
        return ApiReply::fail(400, body.error());
    }
    json::OrderedJson all = load(QStringLiteral("streams/auto.json"));
    const std::string typeKey = type.toStdString();
    if (!all.is_object() || !all.contains(typeKey) || !all[typeKey].is_object()) {
        return ApiReply::fail(404, QStringLiteral("Unknown stream source type: %1").arg(type.left(64)));
    }
    const json::OrderedJson &sources = all[typeKey];
    json::OrderedJson links = json::OrderedJson::array();
    // Streamers are taken in request order and their links are joined in that order; unknown
    // streamers and entries that are not lists of objects are skipped.
    for (const QString &streamer : *streamers) {
        const auto it = sources.find(streamer.trimmed().toStdString());
        if (it == sources.end() || !isListOfObjects(*it)) {
            continue; // a source that has nothing for us adds nothing
        }
        for (const auto &link : *it) {
            links.push_back(link);
        }
    }
    // Substitution runs once on the merged copy of the links, so every source's links get the same
    // percent-encoded id.
    substituteId(links, id);
    // An empty result is still a success, only with a different message.
    const QString message = links.empty() ? QStringLiteral("None of these sources has a stream right now.")
                                          : QStringLiteral("OK");
    return ApiReply::ok(std::move(links), message);
}

ApiReply ContentApi::channelList(const http::HttpRequest &request, const QString &tab) const {
    const QString file = QStringLiteral("channels/%1.json").arg(tab);
    if (!ContentCatalog::isSafeName(tab) || !m_catalog.exists(file)) {
        return ApiReply::fail(404, QStringLiteral("No such channel list: %1").arg(tab.left(64)));
    }
    json::OrderedJson list = load(file);
    // A list with "sources" is keyed by source: the query's source picks one entry, which replaces
    // the whole list before the shape check.
    if (list.is_object() && list.contains("sources")) {
        const QString source =
            request.query.queryItemValue(QStringLiteral("source"), QUrl::FullyDecoded).trimmed();
        if (source.isEmpty()) {
            return ApiReply::fail(400,
                                  QStringLiteral("This channel list needs the query parameter \"source\"."));
        }
        const json::OrderedJson &sources = list["sources"];
        // A "sources" value that is not an object is treated as having no such source, so it gives
        // 404.
        const auto it = sources.is_object() ? sources.find(source.toStdString()) : sources.end();
        if (it == sources.end()) {
            return ApiReply::fail(404, QStringLiteral("Unknown channel source: %1").arg(source.left(64)));
        }
        json::OrderedJson channels = *it;
        list = std::move(channels);
    }
    // As with match lists, the reply may be a bare array or an object holding "channels", and the
    // whole value is returned.
    const json::OrderedJson &channels =
        list.is_object() && list.contains("channels") ? list["channels"] : list;
    if (!isListOfObjects(channels)) {
        return ApiReply::fail(500, QStringLiteral("Content file %1 must hold a list of channels.").arg(file));
    }
    return ApiReply::ok(std::move(list));
}

} // namespace tarvo::backend
