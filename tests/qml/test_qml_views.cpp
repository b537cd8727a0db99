// Runs the Qt Quick tests of the views (tst_*.qml in this folder). The Tarvo.App module is
// compiled into the app library's resources, so the setup adds "qrc:/" as an import path.
// Page-level tests talk to a fake backend on 127.0.0.1 that this setup starts.
#include "desktop/app/app_fonts.h"
#include "desktop/app/player_icon_provider.h"
#include "desktop/app/player_loading_dialog.h"
#include "desktop/app/tarvo_desktop_app.h"
#include "desktop/app/tinted_image_provider.h"
#include "fake_backend.h"
#include "test_platform.h"

#include <QQmlEngine>
#include <QtQuickTest>

#include <chrono>
#include <map>
#include <memory>

using tarvo::test::FakeBackend;
using tarvo::test::FakeReply;
using OJ = nlohmann::ordered_json;

namespace {

// Matches 1 and 2 have a score.
OJ match(int i) {
    OJ m{{"id", "m" + std::to_string(i)},
         {"league_name", "League " + std::to_string(i % 7)},
         {"home_team", "Home " + std::to_string(i)},
         {"away_team", "Away " + std::to_string(i)},
         {"time", "2031-05-04T18:30:00Z"}};
    if (i == 1 || i == 2) {
        m["score"] = i == 1 ? "2 - 1" : "0 - 3";
    }
    return m;
}

OJ matches(int count) {
    OJ list = OJ::array();
    for (int i = 0; i < count; ++i) {
        list.push_back(match(i));
    }
    return list;
}

// The catalogue the page tests browse: three live tabs (the third without a name, the
// largest), one highlight tab, one channel tab, a slide, a news line and a contact link.
OJ config(const std::string &base) {
    return OJ{
        {"assets_url", base + "/assets"},
        {"live_tabs",
         OJ::array({OJ{{"name", "Premier"}, {"url", base + "/v1/tab/premier"}},
                    OJ{{"name", "Cup"}, {"url", base + "/v1/tab/cup"}}, OJ{{"url", base + "/v1/tab/all"}}})},
        {"highlight_tabs", OJ::array({OJ{{"name", "Replays"}, {"url", base + "/v1/tab/cup"}}})},
        {"channel_tabs",
         OJ::array({OJ{{"name", "TV"}, {"url", base + "/v1/tab/channels"}, {"enabled", true}}})},
        {"carousel_sliders", OJ::array({OJ{{"cover", "/covers/one.png"}, {"title", "Derby night"}}})},
        {"contact_links",
         OJ::array({OJ{{"type", "telegram"}, {"label", " Telegram "}, {"url", "https://t.me/example"}}})},
        {"marquee_text", OJ{{"content", "Welcome to Tarvo TV Pro"}}},
    };
}

// The loading dialog's state as a step that can be given up drives it, for the popup's test:
// what Cancel did is counted.
class CancellableStep : public tarvo::PlayerLoadingDialog {
    Q_OBJECT
    Q_PROPERTY(int cancels READ cancels NOTIFY cancelsChanged)
public:
    using PlayerLoadingDialog::PlayerLoadingDialog;
    int cancels() const { return m_cancels; }
    Q_INVOKABLE void beginStep(const QString &text) {
        m_ticket = begin(text, [this] {
            ++m_cancels;
            emit cancelsChanged();
        });
    }
    Q_INVOKABLE void endStep() { end(m_ticket); }

signals:
    void cancelsChanged();

private:
    quint64 m_ticket = 0;
    int m_cancels = 0;
};

class ViewsSetup : public QObject {
    Q_OBJECT

public slots:
    void applicationAvailable() {
        tarvo::registerAppFonts();
        m_backend = std::make_unique<FakeBackend>();
        const QString base = m_backend->baseUrl();
        m_backend->on("/v1/config/get", FakeReply::envelope(true, "ok", config(base.toStdString())));
        m_backend->on("/v1/tab/premier", FakeReply::envelope(true, "ok", matches(3)));
        m_backend->on("/v1/tab/cup", FakeReply::envelope(true, "ok", matches(1)));
        m_backend->on("/v1/tab/all", FakeReply::envelope(true, "ok", matches(2000)));
        // Its streams point where nothing listens: nothing may play in a test.
        m_backend->on(
            "/v1/tab/channels",
            FakeReply::envelope(
                true, "ok",
                OJ::array({OJ{
                    {"name", "Sky Sports"},
                    {"streams",
                     OJ::array({OJ{{"name", "HD"}, {"type", "m3u8"}, {"url", "http://127.0.0.1:9/hd.m3u8"}},
                                OJ{{"type", "embed"}, {"url", "http://127.0.0.1:9/e"}}})}}})));
        // Signed out until a sign-in; the name "bad" is refused. "full" has as many devices as
        // its limit, "roomy" fewer; the device that signs in is one of them.
        m_backend->on("/api/user/device-profile", [this](const tarvo::test::SeenRequest &request) {
            const auto known = m_profiles.find(request.headers.value("Authorization").toStdString());
            if (known != m_profiles.end()) {
                return FakeReply::envelope(true, "ok", known->second);
            }
            return FakeReply::envelope(false, "Not signed in");
        });
        m_backend->on("/api/user/login", [this](const tarvo::test::SeenRequest &request) {
            const OJ body = request.json();
            const std::string name = body.value("name", std::string());
            if (name == "bad") {
                return FakeReply::envelope(false, "Wrong password");
            }
            const OJ self{{"device_id", body.value("device_id", std::string())},
                          {"device_model", "This Machine"},
                          {"platform", "linux"},
                          {"last_active", "2025-03-05T10:00:00Z"}};
            OJ profile{{"_id", "u1"}, {"name", name}, {"devices", OJ::array({self})}};
            if (name == "full") {
                profile["device_limit"] = 3;
                profile["devices"].push_back(
                    OJ{{"device_id", "d2"}, {"device_model", "Old Mac"}, {"platform", "MAC"}});
                profile["devices"].push_back(
                    OJ{{"device_id", "d3"}, {"device_model", "Phone"}, {"platform", "android"}});
            } else if (name == "roomy") {
                profile["device_limit"] = 5;
            }
            const std::string token = "acc-" + name;
            m_profiles["Bearer " + token] = profile;
            return FakeReply::envelope(
                true, "Welcome", OJ{{"access_token", token}, {"refresh_token", "ref"}, {"auth", profile}});
        });
        m_backend->on("/api/user/logout", FakeReply::envelope(true, "Bye"));
        tarvo::TarvoDesktopApp::setPlatformFactory([base] { return tarvo::test::testPlatform(base); });
        tarvo::TarvoDesktopApp::setSessionTimings({std::chrono::milliseconds(0)});
    }

    void qmlEngineAvailable(QQmlEngine *engine) {
        engine->addImportPath(QStringLiteral("qrc:/"));
        engine->addImageProvider(tarvo::PlayerIconProvider::kId, new tarvo::PlayerIconProvider);
        engine->addImageProvider(tarvo::TintedImageProvider::kId, new tarvo::TintedImageProvider);
        qmlRegisterType<CancellableStep>("Tarvo.Test", 1, 0, "CancellableStep");
    }

    void cleanupTestCase() { m_backend.reset(); }

private:
    std::unique_ptr<FakeBackend> m_backend;
    std::map<std::string, OJ> m_profiles;
};

} // namespace

QUICK_TEST_MAIN_WITH_SETUP(test_qml_views, ViewsSetup)

#include "test_qml_views.moc"
