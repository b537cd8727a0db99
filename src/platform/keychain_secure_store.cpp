#include "platform/keychain_secure_store.h"

#include <QCoroSignal>
#include <qt6keychain/keychain.h>

namespace tarvo::platform {

namespace {

struct JobResult {
    QKeychain::Error error = QKeychain::NoError;
    QString text;
};

// Runs a keychain job to its end; the job is gone afterwards.
QCoro::Task<JobResult> runJob(QKeychain::Job *job)
{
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

} // namespace

KeychainSecureStore::KeychainSecureStore(QString service) : m_service(std::move(service)) {}

QCoro::Task<std::optional<QString>> KeychainSecureStore::read(QString key)
{
    if (m_fallback) {
        co_return m_memory.peek(key);
    }
    auto *job = new QKeychain::ReadPasswordJob(m_service);
    job->setKey(key);
    const JobResult result = co_await runJob(job);
    if (result.error == QKeychain::NoError) {
        co_return result.text;
    }
    if (result.error != QKeychain::EntryNotFound) {
        m_fallback = true;
        co_return m_memory.peek(key);
    }
    co_return std::nullopt;
}

QCoro::Task<void> KeychainSecureStore::write(QString key, QString value)
{
    if (!m_fallback) {
        auto *job = new QKeychain::WritePasswordJob(m_service);
        job->setKey(key);
        job->setTextData(value);
        const JobResult result = co_await runJob(job);
        if (result.error == QKeychain::NoError) {
            co_return;
        }
        m_fallback = true;
    }
    co_await m_memory.write(key, value);
}

QCoro::Task<void> KeychainSecureStore::remove(QString key)
{
    co_await m_memory.remove(key);
    if (m_fallback) {
        co_return;
    }
    auto *job = new QKeychain::DeletePasswordJob(m_service);
    job->setKey(key);
    const JobResult result = co_await runJob(job);
    if (result.error != QKeychain::NoError && result.error != QKeychain::EntryNotFound) {
        m_fallback = true;
    }
}

} // namespace tarvo::platform
