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
class HomeConfigRules {
public:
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
