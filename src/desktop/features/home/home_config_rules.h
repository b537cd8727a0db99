#pragma once

#include "desktop/features/home/home_section.h"
#include "shared/models/config_model.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <optional>

namespace tarvo {

// What the home page shows of the remote configuration: which slides, contact links and tabs
// are visible and in what order, the tab labels and addresses, the news text. Pure rules of a
// configuration (none when the service was not reached), with no state of their own.
//
// The configuration comes from outside: whatever it lists, the views get a bounded amount.
// Only the first kListEntriesRead entries of a list are looked at, at most kMaxSlides slides,
// kMaxTabs tabs per section and kMaxContactLinks links are shown, texts are cut to what their
// place on screen can show, and an address too long to be real is treated as missing.
class HomeConfigRules {
public:
    static constexpr qsizetype kListEntriesRead = 500;
    static constexpr qsizetype kMaxSlides = 20;
    static constexpr qsizetype kMaxTabs = 30;
    static constexpr qsizetype kMaxContactLinks = 12;
    static constexpr qsizetype kMaxAddressLength = 4096;
    // Characters kept of each text (a slide's title shows two lines of large type, its
    // subtitle two lines, a tab or contact label one short line).
    static constexpr qsizetype kTitleLength = 120;
    static constexpr qsizetype kSubtitleLength = 240;
    static constexpr qsizetype kLabelLength = 48;
    static constexpr qsizetype kNewsLength = 1000;
    static constexpr qsizetype kMessageTitleLength = 200;
    static constexpr qsizetype kMessageLength = 4000;

    // `text` trimmed and, past `length` characters, cut there with "…" (never inside a
    // surrogate pair).
    static QString shortened(const QString &text, qsizetype length);
    // An announcement's texts cut like the rest (see AppMessageDialog::present).
    static QVariantMap boundedMessage(QVariantMap message);

    // Enabled (unless false) slides with a cover, by `sort` (missing counts as 0).
    static QList<SliderModel> visibleCarouselSliders(const std::optional<ConfigModel> &config);
    // Enabled (unless false) links with an address, by `sort`.
    static QList<ContactLink> visibleContactLinks(const std::optional<ConfigModel> &config);
    // Channel tabs that are enabled (only an explicit true counts).
    static QList<TabModel> visibleChannelTabs(const std::optional<ConfigModel> &config);
    // The backend tabs of a section.
    static QList<TabModel> tabs(const std::optional<ConfigModel> &config, HomeSection::Value section);
    // The labels of a section's sub-tabs; Channels has "Favourites" first.
    static QStringList tabLabels(const std::optional<ConfigModel> &config, HomeSection::Value section);
    // How a channel tab is known to the favourites: its name, else its address.
    static QString tabKey(const TabModel &tab);
    // A channel tab's list address; an "admin" tab with a source key names it as `source`.
    static std::optional<QString> channelUrlFor(const TabModel &tab);
    // {label, icon, url} per visible contact link.
    static QVariantList contactLinks(const std::optional<ConfigModel> &config);
    // {coverUrl, hasLink, url, title, subtitle, badge, buttonText} per visible slide.
    static QVariantList slides(const std::optional<ConfigModel> &config);
    static QString assetsUrl(const std::optional<ConfigModel> &config);
    // The news strip's trimmed text; "" shows no strip.
    static QString marqueeText(const std::optional<ConfigModel> &config);
};

} // namespace tarvo
