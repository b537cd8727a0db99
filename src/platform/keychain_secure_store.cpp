#include "platform/keychain_secure_store.h"

#include "platform/session_bus.h"

#include <QCoroSignal>
#include <qt6keychain/keychain.h>

namespace tarvo::platform {

namespace {

struct JobResult {
    QKeychain::Error error = QKeychain::NoError;
    QString text;
};

// Runs a keychain job to its end; the job is gone afterwards.
QCoro::Task<JobResult> runJob(QKeychain::Job *job) {
    job->setAutoDelete(false);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    JobResult result{job->error(), {}};
    if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(job)) {
        result.text = read->textData();
    }
    job->deleteLater();
    co_return result;
}

// The system keychain through QtKeychain.
QCoro::Task<KeychainSecureStore::Answer>
systemKeychain(QString service, KeychainSecureStore::Operation operation, QString key, QString value) {
#ifndef Q_OS_MACOS
    // The Secret Service and KWallet are reached over the session bus. Without one, asking
    // would only make the keychain library try to start a bus (and fail): the tokens live
    // in memory for the run instead.
    if (!sessionBusReachable()) {
        co_return KeychainSecureStore::Answer{KeychainSecureStore::Answer::Outcome::failed, {}};
    }
#endif
    QKeychain::Job *job = nullptr;
    switch (operation) {
    case KeychainSecureStore::Operation::read:
        job = new QKeychain::ReadPasswordJob(service);
        break;
    case KeychainSecureStore::Operation::write: {
        auto *write = new QKeychain::WritePasswordJob(service);
        write->setTextData(value);
        job = write;
        break;
    }
    case KeychainSecureStore::Operation::remove:
        job = new QKeychain::DeletePasswordJob(service);
        break;
    }
    job->setKey(key);
    const JobResult result = co_await runJob(job);
    using Outcome = KeychainSecureStore::Answer::Outcome;
    const Outcome outcome = result.error == QKeychain::NoError         ? Outcome::ok
                            : result.error == QKeychain::EntryNotFound ? Outcome::notFound
                                                                       : Outcome::failed;
    co_return KeychainSecureStore::Answer{outcome, result.text};
}

} // namespace

KeychainSecureStore::KeychainSecureStore(QString service)
    : KeychainSecureStore(service, [service](Operation operation, QString key, QString value) {
        return systemKeychain(service, operation, std::move(key), std::move(value));
    }) {}

KeychainSecureStore::KeychainSecureStore(QString service, Keychain keychain)
    : m_service(std::move(service))
    , m_keychain(std::move(keychain)) {}

QCoro::Task<std::optional<QString>> KeychainSecureStore::read(QString key) {
    if (m_fallback) {
        co_return m_memory.peek(key);
    }
    const Answer answer = co_await m_keychain(Operation::read, key, QString());
    if (answer.outcome == Answer::Outcome::ok) {
        co_return answer.text;
    }
    if (answer.outcome == Answer::Outcome::failed) {
        m_fallback = true;
        co_return m_memory.peek(key);
    }
    co_return std::nullopt;
}

QCoro::Task<void> KeychainSecureStore::write(QString key, QString value) {
    if (!m_fallback) {
        const Answer answer = co_await m_keychain(Operation::write, key, value);
        if (answer.outcome == Answer::Outcome::ok) {
            co_return;
        }
        m_fallback = true;
    }
    co_await m_memory.write(key, value);
}

QCoro::Task<void> KeychainSecureStore::remove(QString key) {
    co_await m_memory.remove(key);
    // Even after a failure: a token an earlier run stored must not outlive a sign-out, or the
    // next start would sign the user back in.
    const Answer answer = co_await m_keychain(Operation::remove, key, QString());
    if (answer.outcome == Answer::Outcome::failed) {
        m_fallback = true;
    }
}

} // namespace tarvo::platform
