#include "web/WebClient.h"

#include "core/Gbk.h"
#include "core/TextHelpers.h"

#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkRequest>
#include <QStringDecoder>

namespace velmora {

namespace {

const char kUserAgent[] =
    "Mozilla/5.0 (Windows; U; Windows NT 5.1; zh-CN; rv:1.9.2.25) Gecko/20111212 Firefox/3.6.25";
const char kAccept[] = "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";

// SessionGet shares no cookies with the browser: the session travels in an
// explicit header, and what its answers set is dropped.
class NoCookieJar : public QNetworkCookieJar
{
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl &) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie> &, const QUrl &) override { return false; }
};

QString CharsetOf(const QByteArray &contentType)
{
    const QString type = QString::fromLatin1(contentType).toLower();
    const qsizetype at = type.indexOf(QLatin1String("charset="));
    if (at < 0)
        return QString();
    QString name = type.mid(at + 8);
    const qsizetype end = name.indexOf(QLatin1Char(';'));
    if (end >= 0)
        name.truncate(end);
    name = name.trimmed();
    name.remove(QLatin1Char('"'));
    name.remove(QLatin1Char('\''));
    return name;
}

// The text of a SessionGet answer: in its declared character set; without
// one, UTF-8 when the bytes are valid UTF-8, else GBK as the marketplace's
// pages are.
QString DecodeDeclared(const QByteArray &body, const QString &charset)
{
    if (charset == QLatin1String("gbk") || charset == QLatin1String("gb2312")
        || charset == QLatin1String("x-gbk") || charset == QLatin1String("cp936")
        || charset == QLatin1String("windows-936"))
        return GbkToText(body);
    if (!charset.isEmpty()) {
        QStringDecoder decoder(charset.toLatin1().constData());
        if (decoder.isValid())
            return decoder.decode(body);
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(body);
    if (!utf8.hasError())
        return text;
    return GbkToText(body);
}

// What the page calls send at all: anything else fails at once.
bool Sendable(const QString &target)
{
    return !IsBlank(target) && target.contains(QLatin1String("http"));
}

// The body of a usable answer as text, without the blocked-page check.
FetchResult DecodedPage(const TransferAnswer &answer, PageText form)
{
    if (!answer.usable)
        return FetchResult::Failed(answer.failure, answer.status);
    return FetchResult::Answered(PageBodyText(answer.body, form), answer.status);
}

} // namespace

WebClient::WebClient(WebContext &context)
    : m_context(context),
      m_pages(std::make_unique<QNetworkAccessManager>()),
      m_session(std::make_unique<QNetworkAccessManager>()),
      m_room(context),
      m_ahead(context, m_room, *m_pages)
{
    m_pages->setCookieJar(new CookieJarView(&m_context.cookies));
    // Redirects of page and picture requests are followed by the transfers,
    // a new request per hop: Qt's own following could send the first
    // request of a chain twice on a kept-alive connection.
    m_pages->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    m_session->setCookieJar(new NoCookieJar);
    m_session->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

WebClient::~WebClient()
{
    m_ahead.StopAll();
}

int WebClient::WaitLimit(WaitMode waitMode) const
{
    return waitMode == WaitMode::Short ? m_context.config.limits.ShortWaitMs : m_context.config.limits.LongWaitMs;
}

QString WebClient::DecodeBytes(const QByteArray &bytes, const QString &charset)
{
    QStringDecoder decoder(charset.toLatin1().constData());
    if (!decoder.isValid())
        return QString();
    return decoder.decode(bytes);
}

// --- pages ---

TransferAnswer WebClient::FetchBody(const QUrl &url, int limitMs)
{
    TransferAnswer result;
    TransferTerms terms;
    terms.limitMs = limitMs;
    terms.purpose = TransferPurpose::Page;
    terms.retryIncomplete = true;
    RunTransfers(m_context, m_room, *m_pages, {QNetworkRequest(url)}, terms, {},
                 [&result](int, TransferAnswer &answer) { result = std::move(answer); });
    if (!result.complete && result.failure == FetchFailure::None)
        result.failure = FetchFailure::Cancelled; // the quit came before it was sent
    return result;
}

FetchResult WebClient::FetchPage(const QString &address, WaitMode waitMode, PageText form)
{
    const QString target = form == PageText::Gbk ? CompleteAddress(address) : address;
    if (!Sendable(target))
        return FetchResult::Failed(FetchFailure::RefusedAddress);
    if (std::optional<FetchResult> ahead = m_ahead.TakePage(target, form))
        return std::move(*ahead);
    const QUrl url(target, QUrl::TolerantMode);
    if (!IsWebUrl(url))
        return FetchResult::Failed(FetchFailure::RefusedAddress);
    return PageResult(target, FetchBody(url, WaitLimit(waitMode)), form);
}

FetchResult WebClient::PageResult(const QString &target, const TransferAnswer &answer, PageText form)
{
    FetchResult result = DecodedPage(answer, form);
    if (form == PageText::Gbk && IsBlockedPage(m_context.config.endpoints, target, result.text))
        return HandOffBlocked(target, result.status);
    return result;
}

FetchResult WebClient::HandOffBlocked(const QString &target, int status)
{
    const QString login = m_context.config.endpoints.MarketLoginPage
        + QLatin1String("/member/login.jhtml?redirectURL=") + FormEncodeGbk(target);
    // The marketplace checks whoever asks too much: fewer at once from now.
    m_room.Halve(QUrl(target, QUrl::TolerantMode).host());
    if (!m_context.bridge)
        return FetchResult::Failed(FetchFailure::Blocked, status);
    QString captured = m_context.bridge->LoginHandOff(login);
    if (captured.isEmpty())
        return FetchResult::Failed(FetchFailure::Blocked, status);
    return FetchResult::Answered(std::move(captured), status);
}

QList<FetchResult> WebClient::FetchPages(const QStringList &addresses, WaitMode waitMode, int maxInFlight,
                                         PageText form)
{
    QStringList targets;
    QList<FetchResult> results(addresses.size(), FetchResult::Failed(FetchFailure::Cancelled));
    std::vector<QNetworkRequest> requests;
    requests.reserve(size_t(addresses.size()));
    for (const QString &address : addresses) {
        const QString target = form == PageText::Gbk ? CompleteAddress(address) : address;
        targets << target;
        // What FetchPage would not send fails at once in its turn.
        requests.emplace_back(Sendable(target) ? QUrl(target, QUrl::TolerantMode) : QUrl());
    }
    TransferTerms terms;
    terms.limitMs = WaitLimit(waitMode);
    terms.retryIncomplete = true;
    terms.width = maxInFlight;
    RunTransfers(m_context, m_room, *m_pages, std::move(requests), terms, {},
                 [&results, form](int index, TransferAnswer &answer) { results[index] = DecodedPage(answer, form); });
    if (form == PageText::Utf8)
        return results;
    // Blocked pages go to the login window one after another, in order, as
    // they would one request at a time.
    for (qsizetype i = 0; i < results.size(); ++i) {
        if (IsBlockedPage(m_context.config.endpoints, targets.at(i), results.at(i).text))
            results[i] = HandOffBlocked(targets.at(i), results.at(i).status);
    }
    return results;
}

void WebClient::FetchAhead(const QString &key, const QString &group, const QString &address, WaitMode waitMode,
                           PageText form)
{
    const QString target = form == PageText::Gbk ? CompleteAddress(address) : address;
    // What the page calls would not send is not asked for ahead either.
    if (!Sendable(target))
        return;
    m_ahead.FetchPage(key.isEmpty() ? target : key, group, target, WaitLimit(waitMode), form);
}

// --- the session request ---

bool WebClient::SessionCookieAllowed(const QUrl &url) const
{
    const QString host = url.host().toLower();
    for (const QString &domain : {m_context.config.endpoints.MarketDomain,
                                  m_context.config.endpoints.MallDomain}) {
        const QString d = domain.trimmed().toLower();
        if (d.isEmpty())
            continue;
        if (host == d || host.endsWith(QLatin1Char('.') + d))
            return true;
    }
    return false;
}

TransferAnswer WebClient::SessionHop(const QUrl &url, const QString &cookie, const QString &referer)
{
    QNetworkRequest request(url);
    request.setRawHeader("User-Agent", kUserAgent);
    request.setRawHeader("Accept", kAccept);
    request.setRawHeader("Connection", "Keep-Alive");
    if (!IsBlank(cookie) && SessionCookieAllowed(url))
        request.setRawHeader("Cookie", cookie.toUtf8());
    request.setRawHeader("Referer", referer.toUtf8());
    TransferAnswer result;
    TransferTerms terms;
    terms.limitMs = m_context.config.limits.LongWaitMs;
    terms.purpose = TransferPurpose::Session;
    RunTransfers(m_context, m_room, *m_session, {request}, terms, {},
                 [&result](int, TransferAnswer &answer) { result = std::move(answer); });
    if (!result.complete && result.failure == FetchFailure::None)
        result.failure = FetchFailure::Cancelled;
    return result;
}

FetchResult WebClient::SessionGet(const QString &address, const QString &referer)
{
    QUrl url(address, QUrl::TolerantMode);
    const QString cookie = m_context.sessionCookie.Get();
    // Redirects are followed here, one hop at a time, so that the cookie is
    // decided anew for every host the chain passes.
    for (int hop = 0; hop <= m_context.config.limits.MaxRedirects; ++hop) {
        if (!IsWebUrl(url))
            return FetchResult::Failed(FetchFailure::RefusedAddress);
        const TransferAnswer answer = SessionHop(url, cookie, referer);
        if (!answer.usable)
            return FetchResult::Failed(answer.failure, answer.status);
        if (IsRedirectStatus(answer.status) && !answer.location.isEmpty()) {
            const QUrl next = url.resolved(QUrl::fromEncoded(answer.location, QUrl::TolerantMode));
            // Like the browsers: never from https down to http.
            const bool downgrade = url.scheme().toLower() == QLatin1String("https")
                && next.scheme().toLower() == QLatin1String("http");
            if (!downgrade) {
                url = next;
                continue;
            }
        }
        return FetchResult::Answered(DecodeDeclared(answer.body, CharsetOf(answer.contentType)), answer.status);
    }
    return FetchResult::Failed(FetchFailure::TooManyRedirects);
}

// --- downloads ---

PictureType WebClient::DownloadToFile(const QString &address, const QString &targetPath)
{
    return DownloadAll({DownloadJob{address, targetPath}}, 1, {}, false).value(0);
}

PictureType WebClient::DownloadKeepingName(const QString &address, const QString &targetPath)
{
    return DownloadAll({DownloadJob{address, targetPath}}, 1, {}, true).value(0);
}

QList<PictureType> WebClient::DownloadFiles(const QList<DownloadJob> &jobs, int maxInFlight,
                                            const std::function<void(int)> &started)
{
    return DownloadAll(jobs, maxInFlight, started, false);
}

void WebClient::DownloadAhead(const QString &group, const QString &address)
{
    // The same wait and second attempt as DownloadAll gives its requests.
    m_ahead.Download(group, DownloadAddress(address), m_context.config.limits.LongWaitMs);
}

QList<PictureType> WebClient::DownloadAll(const QList<DownloadJob> &jobs, int maxInFlight,
                                          const std::function<void(int)> &started, bool keepName)
{
    QList<PictureType> answers(jobs.size(), PictureType::None);
    std::vector<QNetworkRequest> requests;
    std::vector<int> jobOf; // the job of each request sent now
    for (int i = 0; i < jobs.size(); ++i) {
        const DownloadJob &job = jobs.at(i);
        const QString target = DownloadAddress(job.address);
        // What came ahead is stored as its own answer would have been.
        if (std::optional<QByteArray> body = m_ahead.TakeDownload(target)) {
            if (started)
                started(i);
            answers[i] = StoreDownload(*body, job.targetPath, keepName);
            m_ahead.ProcessArrivedAnswers();
            continue;
        }
        // An unusable address gives an invalid request, which fails at once
        // in its turn.
        requests.emplace_back(target.isEmpty() ? QUrl() : QUrl(target, QUrl::TolerantMode));
        jobOf.push_back(i);
    }
    // The second attempt is bounded too: a server that stalls twice gets no
    // more of the run's time.
    TransferTerms terms;
    terms.limitMs = m_context.config.limits.LongWaitMs;
    terms.purpose = TransferPurpose::Download;
    terms.retryIncomplete = true;
    terms.width = maxInFlight;
    RunTransfers(
        m_context, m_room, *m_pages, std::move(requests), terms,
        [&](int index) {
            if (started)
                started(jobOf[size_t(index)]);
        },
        [&](int index, TransferAnswer &answer) {
            const int job = jobOf[size_t(index)];
            if (answer.usable && !answer.body.isEmpty())
                answers[job] = StoreDownload(answer.body, jobs.at(job).targetPath, keepName);
            answer.body.clear(); // stored: no need to hold it until the others end
        });
    return answers;
}

} // namespace velmora
