/*
 * Supplies the fixed scripts and blank page an embedded web view uses, read from the app's
 * :/embed/ resources, and picks and decodes the configured custom scripts. A configured value may
 * be padded Base64 of UTF-8 text or plain script text, and decodeCustomScriptValue tells the two
 * apart. adBlockScript gathers the configured entries keyed for ad blocking on every link or on
 * the link's host. initialUserScripts puts that result after the three fixed document-start
 * scripts. embedScript turns a link's custom-script name into the text of the entry with that key,
 * or else uses the name itself as script text.
 */
#include "desktop/features/player/desktop_embed_scripts.h"

#include "shared/util/strict_utf8.h"

#include <QFile>
#include <QHash>
#include <QUrl>

namespace tarvo {

namespace {

// A file of :/embed/, read once per run.
QString resource(const char *name) {
    // The cache lasts for the whole process, so each resource file is opened only on its first
    // request and later calls return the stored text.
    static QHash<QByteArray, QString> read;
    const auto it = read.constFind(name);
    if (it != read.constEnd()) {
        return *it;
    }
    QFile file(QStringLiteral(":/embed/") + QString::fromLatin1(name));
    if (!file.open(QIODevice::ReadOnly)) {
        // qFatal ends the process, so a missing resource never comes back as an empty script.
        qFatal("embedded page resource %s is missing from the build", name);
    }
    // insert returns an iterator to the stored copy, so the text is cached and returned in one
    // step.
    return *read.insert(name, QString::fromUtf8(file.readAll()));
}

} // namespace

QString DesktopEmbedScripts::baseStyle() {
    return resource("base_style.js");
}

QString DesktopEmbedScripts::popupBlocker() {
    return resource("popup_blocker.js");
}

QString DesktopEmbedScripts::adOverlayRemover() {
    return resource("ad_overlay_remover.js");
}

QString DesktopEmbedScripts::stopScript() {
    return resource("stop.js");
}

QString DesktopEmbedScripts::injectedCheck() {
    // This is the only resource that is trimmed, so whitespace around the file's text, such as a
    // trailing newline, is dropped.
    return resource("injected_check.js").trimmed();
}

QString DesktopEmbedScripts::blankPage() {
    return resource("blank.html");
}

QString DesktopEmbedScripts::decodeCustomScriptValue(const QString &value) {
    // Converting to Latin-1 and back changes any character above U+00FF, so the comparison below
    // leaves such values as script text.
    const QByteArray bytes = value.toLatin1();
    // Padded Base64 only: a length of whole quads, and nothing outside the two alphabets.
    if (value.isEmpty() || bytes.size() % 4 != 0 || QString::fromLatin1(bytes) != value) {
        return value;
    }
    // The abort flag makes any character outside the alphabet fail the decode, so a value like
    // "a-b_" fails the standard alphabet and then decodes with the URL-safe one.
    for (const auto alphabet : {QByteArray::Base64Encoding, QByteArray::Base64UrlEncoding}) {
        const QByteArray::FromBase64Result decoded =
            QByteArray::fromBase64Encoding(bytes, alphabet | QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) {
            continue;
        }
        if (const std::optional<QString> text = decodeStrictUtf8(decoded.decoded)) {
            return *text;
        }
        // Once an alphabet decodes, bytes that are not strict UTF-8 keep the value as text, and
        // the other alphabet is not tried.
        return value;
    }
    return value;
}

bool DesktopEmbedScripts::isAdBlockKey(const QString &key, const QString &host) {
    const QString k = key.trimmed().toLower();
    // These two keys apply to every link, whatever its host.
    if (k == u"embed_adblock" || k == u"desktop_embed_adblock") {
        return true;
    }
    // Keys are lower-cased before the comparison, so "Embed_Adblock:example.com" matches the host
    // "example.com". With an empty host, only the global keys match.
    return !host.isEmpty() && (k == QStringLiteral("embed_adblock:") + host ||
                               k == QStringLiteral("desktop_embed_adblock:") + host);
}

std::optional<QString> DesktopEmbedScripts::adBlockScript(const std::optional<ConfigModel> &config,
                                                          const std::optional<QString> &url) {
    if (!config || !config->customScripts) {
        return std::nullopt;
    }
    // An absent or unparsable URL leaves the host empty, so only the global ad-block entries are
    // kept.
    const QUrl parsed(url.value_or(QString()).trimmed());
    const QString host = parsed.isValid() ? parsed.host().toLower() : QString();
    QStringList kept;
    for (const CustomScript &entry : *config->customScripts) {
        if (!entry.key || !isAdBlockKey(*entry.key, host)) {
            continue;
        }
        const QString value = entry.value.value_or(QString()).trimmed();
        if (value.isEmpty()) {
            continue;
        }
        const QString script = decodeCustomScriptValue(value).trimmed();
        if (!script.isEmpty()) {
            kept << script;
        }
    }
    if (kept.isEmpty()) {
        return std::nullopt;
    }
    // Entries keep their configuration order. The ";" line between them ends one script's last
    // statement before the next script begins.
    return kept.join(QStringLiteral("\n;\n"));
}

std::optional<QString> DesktopEmbedScripts::embedScript(const std::optional<ConfigModel> &config,
                                                        const std::optional<QString> &customScript) {
    const QString name = customScript.value_or(QString()).trimmed();
    if (name.isEmpty()) {
        return std::nullopt;
    }
    if (config && config->customScripts) {
        for (const CustomScript &entry : *config->customScripts) {
            // Unlike ad-block keys, this compares the key exactly, with no trimming or case
            // folding.
            if (entry.key && *entry.key == name) {
                const QString value = entry.value.value_or(QString()).trimmed();
                if (!value.isEmpty()) {
                    return decodeCustomScriptValue(value).trimmed();
                }
                // The first entry with the same key decides the result. If its value is empty, the
                // search stops and the name itself is returned.
                break;
            }
        }
    }
    // When no entry has this key, the name is taken to be the script text itself.
    return name;
}

QList<EmbedUserScript> DesktopEmbedScripts::initialUserScripts(const std::optional<ConfigModel> &config,
                                                               const std::optional<QString> &url) {
    QList<EmbedUserScript> scripts{{QStringLiteral("desktop-embed-base-style"), baseStyle()},
                                   {QStringLiteral("desktop-embed-popup-blocker"), popupBlocker()},
                                   {QStringLiteral("desktop-embed-ad-overlay-remover"), adOverlayRemover()}};
    if (const std::optional<QString> adBlock = adBlockScript(config, url)) {
        scripts.append({QStringLiteral("desktop-embed-adblock"), *adBlock});
    }
    return scripts;
}

} // namespace tarvo
