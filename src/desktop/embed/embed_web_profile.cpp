#include "embed_web_profile.h"

#include "embed_page_address.h"

#include <QQuickWebEngineProfile>

namespace tarvo {

void EmbedRequestInterceptor::setPage(const QUrl &pageUrl, const QString &referer) {
    m_page = pageUrl.isEmpty() ? QString() : canonicalEmbedPageText(pageUrl);
    m_referer = referer.toUtf8();
}

void EmbedRequestInterceptor::interceptRequest(QWebEngineUrlRequestInfo &info) {
    // The engine asks for "https://player.example/" when the link says "https://player.example"
    // and drops a default port: both sides are compared in the engine's canonical form.
    if (m_referer.isEmpty() || m_page.isEmpty() ||
        info.resourceType() != QWebEngineUrlRequestInfo::ResourceTypeMainFrame ||
        canonicalEmbedPageText(info.requestUrl()) != m_page) {
        return;
    }
    info.setHttpHeader(QByteArrayLiteral("Referer"), m_referer);
}

EmbedWebProfile::EmbedWebProfile(QObject *parent)
    : QObject(parent) {}

EmbedWebProfile::~EmbedWebProfile() = default;

QQuickWebEngineProfile *EmbedWebProfile::prepare(const QUrl &pageUrl, const QString &referer,
                                                 const QString &userAgent) {
    if (!m_profile) {
        // No storage name: an off-the-record profile, nothing of it written to disk.
        m_profile = new QQuickWebEngineProfile(this);
        m_profile->setOffTheRecord(true);
        m_profile->setHttpCacheType(QQuickWebEngineProfile::MemoryHttpCache);
        m_profile->setPersistentCookiesPolicy(QQuickWebEngineProfile::NoPersistentCookies);
        m_interceptor = new EmbedRequestInterceptor(this);
        m_profile->setUrlRequestInterceptor(m_interceptor);
    }
    m_profile->setHttpUserAgent(userAgent);
    m_interceptor->setPage(pageUrl, referer);
    return m_profile;
}

} // namespace tarvo
