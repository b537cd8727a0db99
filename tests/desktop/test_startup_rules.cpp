/*
 * Checks the desktop app's start-up rules with small fakes in place of the system: the device id
 * and model from system information or a stored fallback id, the Linux machine id turned into an
 * app-specific id, the first window size from the screen sizes, when the hidden main window shows,
 * and which bundled fonts get registered. Each rule takes its inputs through an injected query,
 * preferences store, random source or callback. That lets data rows drive it directly, with no
 * real screen, machine id or font database.
 */
#include "test_platform.h"

#include "desktop/app/app_fonts.h"
#include "desktop/app/device_identity.h"
#include "desktop/app/main_window.h"
#include "desktop/app/window_options.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace tarvo;
using namespace tarvo::test;
using platform::DeviceInfo;

namespace {

// Waits for the identity and always passes "linux" as the platform. Tests that call it more than
// once pass the same preferences and random source each time, so a stored fallback id and the
// random source's position carry over from one load to the next.
DeviceIdentity load(MemoryPreferences &preferences, platform::DeviceInfoQuery &query,
                    CountingRandom &random) {
    return await(DeviceIdentity::load(preferences, query, random, QStringLiteral("linux")));
}

// Anchored and lower-case only, so an upper-case digit or a 33rd character fails. It is static so
// the pattern is built once for all rows.
bool isHex32(const QString &text) {
    static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{32}$"));
    return pattern.match(text).hasMatch();
}

} // namespace

class StartupRulesTest : public QObject {
    Q_OBJECT

private slots:
    // An empty expectedId means the test only checks that a generated 32-hex id was used. The rows
    // show that the guid and the computer name are trimmed, but letter case is kept. A model made
    // only of spaces is neither replaced by the computer name nor kept; it ends as "Desktop
    // device". A guid made only of spaces counts as no guid.
    void namesAndIds_data() {
        QTest::addColumn<std::optional<QString>>("guid");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("computer");
        QTest::addColumn<QString>("expectedId"); // empty: a generated fallback id
        QTest::addColumn<QString>("expectedModel");

        QTest::newRow("guid trimmed, case kept") << std::optional<QString>("  AbC-12 \n") << "MacBookPro18,3"
                                                 << "Mya's Mac"
                                                 << "AbC-12"
                                                 << "MacBookPro18,3";
        QTest::newRow("empty model uses computer") << std::optional<QString>("G") << ""
                                                   << " Office PC "
                                                   << "G"
                                                   << "Office PC";
        QTest::newRow("blank model is not replaced") << std::optional<QString>("G") << "   "
                                                     << "Office PC"
                                                     << "G"
                                                     << "Desktop device";
        QTest::newRow("nothing known") << std::optional<QString>() << ""
                                       << ""
                                       << ""
                                       << "Desktop device";
        QTest::newRow("blank guid") << std::optional<QString>("  ") << "Box"
                                    << ""
                                    << ""
                                    << "Box";
    }

    void namesAndIds() {
        QFETCH(std::optional<QString>, guid);
        QFETCH(QString, model);
        QFETCH(QString, computer);
        QFETCH(QString, expectedId);
        QFETCH(QString, expectedModel);

        MemoryPreferences preferences;
        CountingRandom random;
        FixedDeviceInfo query(DeviceInfo{guid, model, computer});
        const DeviceIdentity identity = load(preferences, query, random);
        // When a system guid is usable, the identity must come from it alone, so nothing may be
        // written to the preferences.
        if (expectedId.isEmpty()) {
            QVERIFY(isHex32(identity.deviceId()));
        } else {
            QCOMPARE(identity.deviceId(), expectedId);
            QVERIFY(preferences.values.isEmpty()); // no fallback written
        }
        QCOMPARE(identity.deviceModel(), expectedModel);
        QCOMPARE(identity.platform(), QStringLiteral("linux"));
    }

    // The second load must reuse the stored id without drawing from the random source. Otherwise
    // the id after the reset would begin at 20 rather than 10: the first id renders bytes 00 to
    // 0f, and the renewed one renders 10 to 1f.
    void fallbackIdIsWrittenOnceAndReused() {
        MemoryPreferences preferences;
        CountingRandom random;
        FixedDeviceInfo query(DeviceInfo{std::nullopt, "Box", ""});
        const DeviceIdentity first = load(preferences, query, random);
        QCOMPARE(first.deviceId(), QStringLiteral("000102030405060708090a0b0c0d0e0f"));
        QCOMPARE(preferences.values.value("tarvo_desktop_device_id"), first.deviceId());
        QCOMPARE(load(preferences, query, random).deviceId(), first.deviceId());

        // An empty stored text counts as absent.
        preferences.values.insert("tarvo_desktop_device_id", "");
        // An empty stored value makes the load generate a new id and store it again.
        const QString renewed = load(preferences, query, random).deviceId();
        QCOMPARE(renewed, QStringLiteral("101112131415161718191a1b1c1d1e1f"));
        QCOMPARE(preferences.values.value("tarvo_desktop_device_id"), renewed);
    }

    // A failing query gives the unknown-device name and still a generated id. The second half
    // reuses the same failing query, so the load has to write a fallback id, and the write failure
    // surfaces as a PreferencesError.
    void failuresOfTheSystem() {
        MemoryPreferences preferences;
        CountingRandom random;
        FixedDeviceInfo broken(DeviceInfo{"G", "Box", "pc"}, /*fail=*/true);
        const DeviceIdentity identity = load(preferences, broken, random);
        QCOMPARE(identity.deviceModel(), DeviceIdentity::unknownDeviceName());
        QVERIFY(isHex32(identity.deviceId()));

        // A store that cannot take the fallback id fails the load.
        MemoryPreferences readOnly;
        readOnly.failWrites = true;
        QVERIFY_THROWS_EXCEPTION(platform::PreferencesError, load(readOnly, broken, random));
    }

    // The machine id file ends in a newline, as the system file does. The returned guid must be
    // 32-hex but differ from the raw id, and it must equal appSpecificId of the raw bytes. The
    // product name comes back without its trailing newline.
    void linuxMachineIdIsNeverSentRaw() {
        QTemporaryDir dir;
        const QByteArray machineId = "4c1d2e3f4a5b6c7d8e9f0a1b2c3d4e5f";
        QFile idFile(dir.filePath("machine-id"));
        QVERIFY(idFile.open(QIODevice::WriteOnly));
        idFile.write(machineId + "\n");
        idFile.close();
        QFile product(dir.filePath("product_name"));
        QVERIFY(product.open(QIODevice::WriteOnly));
        product.write("ThinkPad X1\n");
        product.close();

        platform::SystemDeviceInfoQuery query(idFile.fileName(), product.fileName());
        const DeviceInfo info = await(query.query());
        QVERIFY(info.systemGuid);
        QVERIFY(isHex32(*info.systemGuid));
        QVERIFY(*info.systemGuid != QString::fromLatin1(machineId));
        QCOMPARE(*info.systemGuid, platform::SystemDeviceInfoQuery::appSpecificId(machineId));
        QCOMPARE(info.modelName, QStringLiteral("ThinkPad X1"));

        // A missing or malformed machine id gives no identifier.
        platform::SystemDeviceInfoQuery missing(dir.filePath("none"), dir.filePath("none"));
        const DeviceInfo none = await(missing.query());
        QVERIFY(!none.systemGuid);
        QVERIFY(none.modelName.isEmpty());
    }

    // The rows fit one rule, shown here as an example. Take the visible size, or the full size
    // when there is no visible one, and subtract 88 from the width and 96 from the height. Then
    // clamp the result to 960–1280 by 560–800. For example, 1440×875 becomes 1352×779, which
    // clamps to 1280×779. 1049×657 becomes 961×561. With no sizes at all, the result is 1180×680.
    void windowSizeRule_data() {
        QTest::addColumn<std::optional<QSize>>("visible");
        QTest::addColumn<std::optional<QSize>>("full");
        QTest::addColumn<QSize>("expected");
        const std::optional<QSize> none;
        QTest::newRow("example large") << std::optional<QSize>({1440, 875}) << none << QSize(1280, 779);
        QTest::newRow("example small") << std::optional<QSize>({1000, 600}) << none << QSize(960, 560);
        QTest::newRow("minimum edge") << std::optional<QSize>({1048, 656}) << none << QSize(960, 560);
        QTest::newRow("just above minimum") << std::optional<QSize>({1049, 657}) << none << QSize(961, 561);
        QTest::newRow("maximum edge") << std::optional<QSize>({1368, 896}) << none << QSize(1280, 800);
        QTest::newRow("huge") << std::optional<QSize>({5120, 2880}) << none << QSize(1280, 800);
        QTest::newRow("tiny") << std::optional<QSize>({300, 200}) << none << QSize(960, 560);
        QTest::newRow("full size when no visible")
            << none << std::optional<QSize>({1200, 700}) << QSize(1112, 604);
        QTest::newRow("visible wins")
            << std::optional<QSize>({1200, 700}) << std::optional<QSize>({2000, 2000}) << QSize(1112, 604);
        QTest::newRow("no sizes") << none << none << QSize(1180, 680);
    }

    void windowSizeRule() {
        QFETCH(std::optional<QSize>, visible);
        QFETCH(std::optional<QSize>, full);
        QFETCH(QSize, expected);
        // The screen sizes come from a callback, so each row hands its optional sizes straight in.
        // The minimum size, title and centring must stay fixed whatever the sizes are.
        const WindowOptions options = desktopWindowOptions([&]() -> std::optional<ScreenSizes> {
            return ScreenSizes{visible, full};
        });
        QCOMPARE(options.size, expected);
        QCOMPARE(options.minimumSize, QSize(960, 560));
        QCOMPARE(options.title, QStringLiteral("Tarvo TV Pro"));
        QVERIFY(options.centred);
    }

    // When the hidden main window shows during start-up.
    void mainWindowShowRule_data() {
        QTest::addColumn<bool>("sessionMade");
        QTest::addColumn<bool>("booting");
        QTest::addColumn<bool>("answered");
        QTest::addColumn<bool>("pagesBuilt");
        QTest::addColumn<bool>("requestsWaitOver");
        QTest::addColumn<bool>("hiddenWaitOver");
        QTest::addColumn<bool>("shows");
        QTest::newRow("no session: the splash or error at once")
            << false << true << false << false << false << false << true;
        QTest::newRow("requests out, pages being made")
            << true << true << false << false << false << false << false;
        QTest::newRow("answered, pages being made")
            << true << true << true << false << false << false << false;
        QTest::newRow("pages made, requests out") << true << true << false << true << false << false << false;
        QTest::newRow("answered and pages made") << true << true << true << true << false << false << true;
        QTest::newRow("pages made, requests out a while")
            << true << true << false << true << true << false << true;
        QTest::newRow("requests out a while, pages being made")
            << true << true << false << false << true << false << false;
        QTest::newRow("session known, pages made") << true << false << true << true << false << false << true;
        QTest::newRow("session known, pages being made")
            << true << false << true << false << false << false << false;
        QTest::newRow("hidden too long, nothing ready")
            << true << true << false << false << true << true << true;
    }

    void mainWindowShowRule() {
        QFETCH(bool, sessionMade);
        QFETCH(bool, booting);
        QFETCH(bool, answered);
        QFETCH(bool, pagesBuilt);
        QFETCH(bool, requestsWaitOver);
        QFETCH(bool, hiddenWaitOver);
        QFETCH(bool, shows);
        StartupShowState state;
        state.sessionMade = sessionMade;
        state.booting = booting;
        state.requestsAnswered = answered;
        state.pagesBuilt = pagesBuilt;
        state.requestsWaitOver = requestsWaitOver;
        state.hiddenWaitOver = hiddenWaitOver;
        QCOMPARE(showMainWindowNow(state), shows);
    }

    // Bundled faces the system already has are not registered again; a family the system has
    // in other weights only still gets the missing weights.
    void bundledFacesToRegister_data() {
        QTest::addColumn<QStringList>("systemFaces"); // "family/weight"
        QTest::addColumn<QStringList>("registered");  // file names
        const QStringList all{"Inter-Regular.otf", "Inter-Medium.otf",         "Inter-SemiBold.otf",
                              "Inter-Bold.otf",    "Inter-Black.otf",          "Padauk-Regular.ttf",
                              "Padauk-Bold.ttf",   "MaterialIcons-Regular.ttf"};
        QTest::newRow("bare system") << QStringList{} << all;
        QTest::newRow("system has them all")
            << QStringList{"Inter/400", "Inter/500",  "Inter/600",  "Inter/700",
                           "Inter/900", "Padauk/400", "Padauk/700", "Material Icons/400"}
            << QStringList{};
        QTest::newRow("some weights of a family")
            << QStringList{"Inter/400", "Inter/700", "Padauk/400", "Padauk/700", "Material Icons/400"}
            << QStringList{"Inter-Medium.otf", "Inter-SemiBold.otf", "Inter-Black.otf"};
        QTest::newRow("same weights, other family")
            << QStringList{"Inter Display/400", "Padauk Book/400", "Padauk Book/700"} << all;
    }

    void bundledFacesToRegister() {
        QFETCH(QStringList, systemFaces);
        QFETCH(QStringList, registered);
        // Builds the "family/weight" key, for example "Inter/500", to look up in the row's system
        // faces.
        const auto systemHas = [&](const QString &family, int weight) {
            return systemFaces.contains(family + u'/' + QString::number(weight));
        };
        QStringList files;
        for (const BundledFace &face : facesToRegister(bundledFaces(), systemHas)) {
            files.append(face.file);
        }
        QCOMPARE(files, registered);
    }

    // The same default of 1180×680 must result from each of three callbacks: one that reports no
    // sizes, one that throws, and an empty one.
    void windowSizeFallbacks() {
        QCOMPARE(desktopWindowOptions([]() -> std::optional<ScreenSizes> { return std::nullopt; }).size,
                 QSize(1180, 680));
        QCOMPARE(desktopWindowOptions([]() -> std::optional<ScreenSizes> {
                     throw std::runtime_error("no screen");
                 }).size,
                 QSize(1180, 680));
        QCOMPARE(desktopWindowOptions({}).size, QSize(1180, 680));
    }
};

// Runs without a GUI application; none of these rules needs a screen.
QTEST_GUILESS_MAIN(StartupRulesTest)
#include "test_startup_rules.moc"
