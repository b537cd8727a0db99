#pragma once

#include "shared/models/config_model.h"

#include <QList>
#include <QString>

#include <optional>

namespace tarvo {

// One script the embedded page registers with its web view. Every one runs at document
// start, in every frame, for every origin, in the page's own script context.
struct EmbedUserScript {
    QString name;
    QString source;
};

// The scripts an embedded page adds to outside web pages (kept as files in the app's
// resources under :/embed/), and how the configured ones are chosen and decoded.
class DesktopEmbedScripts {
public:
    // The fixed scripts.
    static QString baseStyle();
    static QString popupBlocker();
    static QString adOverlayRemover();
    static QString stopScript();
    // True when the custom script has marked the page with an element of id "_injected".
    static QString injectedCheck();
    // The black page loaded after playback stops.
    static QString blankPage();

    // Base style, popup blocker, overlay remover and, when configured for the link, the
    // ad-block script, in that order.
    static QList<EmbedUserScript> initialUserScripts(const std::optional<ConfigModel> &config,
                                                     const std::optional<QString> &url);
    // The configured ad-block scripts for the link, decoded and joined with "\n;\n"; none
    // when there is none.
    static std::optional<QString> adBlockScript(const std::optional<ConfigModel> &config,
                                                const std::optional<QString> &url);
    // The link's custom script: the configured entry it names (decoded), else its own text.
    static std::optional<QString> embedScript(const std::optional<ConfigModel> &config,
                                              const std::optional<QString> &customScript);
    // Base64 (standard or URL-safe alphabet, padded) of UTF-8 text, decoded; any other value
    // is script text as it stands.
    static QString decodeCustomScriptValue(const QString &value);
    // Whether a configuration key names an ad-block script for links on `host` (lower case,
    // "" for none).
    static bool isAdBlockKey(const QString &key, const QString &host);
};

} // namespace tarvo
