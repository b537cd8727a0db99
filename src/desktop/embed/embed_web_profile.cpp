#include "embed_web_profile.h"

#include <QQuickWebEngineProfile>

namespace tarvo {

namespace {

QUrl withoutFragment(const QUrl &url) {
    return url.adjusted(QUrl::RemoveFragment);
}

} // namespace

void EmbedRequestInterceptor::setPage(const QUrl &pageUrl, const QString &referer) {
    m_pageUrl = withoutFragment(pageUrl);
    m_referer = referer.toUtf8();
}

void EmbedRequestInterceptor::interceptRequest(QWebEngineUrlRequestInfo &info) {
    if (m_referer.isEmpty() || m_pageUrl.isEmpty() ||
        info.resourceType() != QWebEngineUrlRequestInfo::ResourceTypeMainFrame ||
        withoutFragment(info.requestUrl()) != m_pageUrl) {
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
