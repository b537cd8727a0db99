/*
 * Tests where session tokens are kept. SessionStore writes the access and refresh tokens to the
 * secure store, moves any clear-text copies found under the same keys in preferences into it and
 * deletes them there, and reads the secure store first. SettingsPreferences persists to a settings
 * file and throws PreferencesError when it cannot write. KeychainSecureStore falls back to memory
 * when its keychain backend fails, yet it still asks that backend to remove entries.
 */
#include "test_platform.h"

#include "platform/keychain_secure_store.h"
#include "platform/settings_preferences.h"
#include "shared/session/session_store.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace tarvo;
using namespace tarvo::test;

class TokenStoresTest : public QObject {
    Q_OBJECT

private slots:
    // Saving also deletes the clear-text copies that preferences already held, so preferences end
    // up empty. clear empties both keys in the secure store.
    void savesInSecureStoreAndClearsPreferenceCopies() {
        auto preferences = std::make_shared<MemoryPreferences>();
        auto secure = std::make_shared<platform::MemorySecureStore>();
        preferences->values.insert("ACCESS_TOKEN", "old-a");
        preferences->values.insert("REFRESH_TOKEN", "old-r");
        SessionStore store(preferences, secure);

        await(store.saveTokens("a1", "r1"));
        QCOMPARE(secure->peek("ACCESS_TOKEN"), QStringLiteral("a1"));
        QCOMPARE(secure->peek("REFRESH_TOKEN"), QStringLiteral("r1"));
        QVERIFY(preferences->values.isEmpty());
        QCOMPARE(await(store.getAccessToken()), QStringLiteral("a1"));

        await(store.clear());
        QVERIFY(!secure->peek("ACCESS_TOKEN"));
        QVERIFY(!secure->peek("REFRESH_TOKEN"));
        QVERIFY(!await(store.getAccessToken()));
    }

    // The first read moves both tokens, though only the access token was asked for, and leaves
    // unrelated preferences such as "other" where they are.
    void migratesClearTextTokens() {
        auto preferences = std::make_shared<MemoryPreferences>();
        auto secure = std::make_shared<platform::MemorySecureStore>();
        preferences->values.insert("ACCESS_TOKEN", "legacy-a");
        preferences->values.insert("REFRESH_TOKEN", "legacy-r");
        preferences->values.insert("other", "kept");
        SessionStore store(preferences, secure);

        QCOMPARE(await(store.getAccessToken()), QStringLiteral("legacy-a"));
        QCOMPARE(secure->peek("ACCESS_TOKEN"), QStringLiteral("legacy-a"));
        QCOMPARE(secure->peek("REFRESH_TOKEN"), QStringLiteral("legacy-r"));
        QCOMPARE(preferences->values.keys(), QStringList{"other"});

        // The secure store wins over a stale copy.
        preferences->values.insert("ACCESS_TOKEN", "stale");
        // A clear-text copy added later is not read back; the secure value is returned.
        QCOMPARE(await(store.getAccessToken()), QStringLiteral("legacy-a"));
    }

    // Values survive closing and reopening the file, and a removed key stays gone after reopening.
    void settingsPreferencesFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath("prefs.conf");
        {
            platform::SettingsPreferences preferences(path);
            QVERIFY(!preferences.getString("tarvo_desktop_device_id"));
            preferences.setString("tarvo_desktop_device_id", "abc");
            preferences.setString("external_player", "vlc");
            preferences.remove("external_player");
        }
        platform::SettingsPreferences reopened(path);
        QCOMPARE(reopened.getString("tarvo_desktop_device_id"), QStringLiteral("abc"));
        QVERIFY(!reopened.contains("external_player"));

        // A store that cannot be written reports it.
        QFile blocker(dir.filePath("blocked"));
        // A plain file stands where the directory would be, so blocked/prefs.conf cannot be
        // created and the write has to throw.
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        platform::SettingsPreferences unwritable(dir.filePath("blocked/prefs.conf"));
        QVERIFY_THROWS_EXCEPTION(platform::PreferencesError, unwritable.setString("k", "v"));
    }

    // A keychain that failed once in a run is still asked to remove: a sign-out must not
    // leave the old tokens there for the next start.
    void removalAlwaysAsksTheKeychain() {
        using Store = platform::KeychainSecureStore;
        QStringList asked;
        bool failing = true;
        // The lambda takes the place of the keychain backend. It logs each call as its operation
        // number and key, and answers failed or ok according to the failing flag, which it
        // captures by reference.
        Store store(QStringLiteral("test"),
                    [&](Store::Operation operation, QString key, QString) -> QCoro::Task<Store::Answer> {
                        asked << QStringLiteral("%1 %2").arg(int(operation)).arg(key);
                        co_return Store::Answer{
                            failing ? Store::Answer::Outcome::failed : Store::Answer::Outcome::ok, {}};
                    });
        await(store.write("ACCESS_TOKEN", "in-memory"));
        QVERIFY(store.usingMemoryFallback());
        QCOMPARE(await(store.read("ACCESS_TOKEN")), std::optional<QString>("in-memory"));
        // From here on the backend succeeds, so the removal below is the first call that can clear
        // a keychain entry.
        failing = false;
        await(store.remove("ACCESS_TOKEN"));
        // Only two calls reach the backend, one for the write and one for the remove. The read in
        // between is answered from the memory fallback.
        QCOMPARE(asked, (QStringList{"1 ACCESS_TOKEN", "2 ACCESS_TOKEN"}));
        QVERIFY(!await(store.read("ACCESS_TOKEN")));
    }

    // HOME and the XDG directories point into a temporary directory, so any file that a keychain
    // or its fallback writes lands there. The service name carries the process id, so separate
    // test processes use separate entries.
    void keychainRoundTripNeverInClearText() {
        // Works against a real keychain where one runs, and in memory where none does.
        QTemporaryDir home;
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
        qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
        platform::KeychainSecureStore store(
            QStringLiteral("Tarvo TV Pro test %1").arg(QCoreApplication::applicationPid()));
        // The random suffix means a match found in a file can only come from this run.
        const QString secret = QStringLiteral("secret-token-%1").arg(QRandomGenerator::global()->generate());
        await(store.write("ACCESS_TOKEN", secret));
        QCOMPARE(await(store.read("ACCESS_TOKEN")), secret);
        await(store.remove("ACCESS_TOKEN"));
        QVERIFY(!await(store.read("ACCESS_TOKEN")));

        // The secret is written again, and every file under the temporary home, hidden ones
        // included, is searched for its UTF-8 bytes.
        await(store.write("ACCESS_TOKEN", secret));
        QDirIterator it(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY2(!file.readAll().contains(secret.toUtf8()), qPrintable(file.fileName()));
        }
        // Removed at the end so that a real keychain keeps no entry from the test.
        await(store.remove("ACCESS_TOKEN"));
    }
};

QTEST_GUILESS_MAIN(TokenStoresTest)
#include "test_token_stores.moc"
