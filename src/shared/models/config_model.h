#pragma once

#include "shared/models/slider_model.h"
#include "shared/util/json.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tarvo {

// One tab of a home section.
struct TabModel {
    std::optional<QString> name;
    std::optional<QString> url;
    std::optional<QString> sourceType;
    std::optional<QString> sourceKey;
    std::optional<bool> enabled;

    static TabModel fromJson(const json::Json &object);
    json::OrderedJson toJson() const;
};

// One entry of the contact menu.
struct ContactLink {
    std::optional<QString> id;
    std::optional<QString> type;
    std::optional<QString> label;
    std::optional<QString> url;
    std::optional<bool> enabled;
    std::optional<qint64> sort;

    static ContactLink fromJson(const json::Json &object);
    json::OrderedJson toJson() const;
};

// A named script for embedded web pages.
struct CustomScript {
    std::optional<QString> key;
    std::optional<QString> value;

    static CustomScript fromJson(const json::Json &object);
    json::OrderedJson toJson() const;
};

// The in-app message.
struct AppMessage {
    std::optional<QString> title;
    std::optional<QString> cover;
    std::optional<QString> content;
    std::optional<QString> version;
    std::optional<bool> isUpdate;
    std::optional<bool> showImage;
    std::optional<bool> showStatus;
    std::optional<QString> actionUrl;
    std::optional<QString> actionText;
    std::optional<QString> id;

    static AppMessage fromJson(const json::Json &object);
    json::OrderedJson toJson() const;
    bool operator==(const AppMessage &) const = default;
};
size_t qHash(const AppMessage &message, size_t seed = 0);

// The scrolling news line.
struct MarqueeText {
    std::optional<QString> content;
    std::optional<QString> url;
    std::optional<QString> id;

    static MarqueeText fromJson(const json::Json &object);
    json::OrderedJson toJson() const;
    bool operator==(const MarqueeText &) const = default;
};
size_t qHash(const MarqueeText &text, size_t seed = 0);

// The remote configuration. An absent list reads as an empty list everywhere.
struct ConfigModel {
    std::optional<QString> assetsUrl;
    std::optional<QString> nsUrl;
    std::optional<bool> showFootball;
    std::optional<QStringList> allowZone;
    std::optional<QList<CustomScript>> customScripts;
    std::optional<QList<TabModel>> liveTabs;
    std::optional<QList<TabModel>> highlightTabs;
    std::optional<QList<TabModel>> channelTabs;
    std::optional<QList<SliderModel>> adSlides;
    std::optional<QList<SliderModel>> carouselSliders;
    std::optional<QList<ContactLink>> contactLinks;
    std::optional<AppMessage> appMessage;
    std::optional<MarqueeText> marqueeText;

    // Throws TypeError on a value of the wrong type anywhere, FormatException on a slide
    // time that is not a date.
    static ConfigModel fromJson(const json::Json &object);
    json::OrderedJson toJson() const;
};

} // namespace tarvo
