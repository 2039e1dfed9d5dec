#include "web/WebClient.h"

#include "core/Gbk.h"
#include "core/TextHelpers.h"
#include "web/WebLog.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QStringDecoder>
#include <QTimer>

#include <algorithm>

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

bool IsLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// Under the offline guard (the tests set it) nothing leaves the machine:
// every host outside the loopback range is refused like a bad address.
bool OfflineGuard()
{
    static const bool guarded = qEnvironmentVariableIsSet("VELMORA_OFFLINE_GUARD");
    return guarded;
}

// Only web addresses are requested; anything else named by a page or a rule
// (file:, data:, ...) could read local files.
bool IsWebUrl(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !url.host().isEmpty() && (!OfflineGuard() || IsLoopbackHost(url.host()));
}

// Errors that only mirror an HTTP status: the server did answer, with a body.
bool IsStatusError(QNetworkReply::NetworkError error)
{
    const int code = int(error);
    return (code >= 201 && code <= 299) || (code >= 401 && code <= 499)
        || error == QNetworkReply::ProtocolInvalidOperationError;
}

bool ContainsMarker(const QString &text, const QString &marker)
{
    return !marker.isEmpty() && text.contains(marker);
}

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

bool IsRedirectStatus(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

} // namespace

struct WebClient::Answer
{
    bool complete = false; // the transfer ended within the limit
    bool usable = false;   // ... and brought an answer worth reading
    FetchFailure failure = FetchFailure::None; // why not, when it did not
    int status = 0;
    QByteArray body;
    QByteArray contentType;
    QByteArray location;
};

QString FetchFailureText(FetchFailure failure)
{
    switch (failure) {
    case FetchFailure::None:
        return QStringLiteral("none");
    case FetchFailure::RefusedAddress:
        return QStringLiteral("refused address");
    case FetchFailure::TimedOut:
        return QStringLiteral("timed out");
    case FetchFailure::Network:
        return QStringLiteral("network error");
    case FetchFailure::Status:
        return QStringLiteral("error status");
    case FetchFailure::SizeCap:
        return QStringLiteral("over the size cap");
    case FetchFailure::TooManyRedirects:
        return QStringLiteral("too many redirects");
    case FetchFailure::Cancelled:
        break;
    }
    return QStringLiteral("cancelled");
}

void WebClient::LogFailure(const QUrl &url, FetchFailure failure, int status)
{
    // Scheme, host and path only: queries may carry signed credentials.
    const QString where = url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment);
    if (failure == FetchFailure::Status)
        qCDebug(lcWeb).noquote() << "request failed:" << where << FetchFailureText(failure) << status;
    else
        qCDebug(lcWeb).noquote() << "request failed:" << where << FetchFailureText(failure);
}

// One ahead request: its batch of one and, once it has ended, its answer.
struct WebClient::AheadRequest
{
    QString key;
    QString group;
    QString target;
    PageText form = PageText::Gbk;
    bool download = false; // a picture asked ahead: its body is stored by the taker
    bool done = false;
    QByteArray body; // the answer's body when it brought one
    std::unique_ptr<TransferBatch> batch;
    QEventLoop *waiter = nullptr; // a TakeAhead waiting for it
};

WebClient::WebClient(WebContext &context)
    : m_context(context),
      m_pages(std::make_unique<QNetworkAccessManager>()),
      m_session(std::make_unique<QNetworkAccessManager>())
{
    m_paceClock.start();
    SetMaxPerSecond(m_context.config.limits.MaxRequestsPerSecond);
    m_pages->setCookieJar(new CookieJarView(&m_context.cookies));
    // Redirects of page and picture requests are followed in TransferAll, a
    // new request per hop: Qt's own following could send the first request
    // of a chain twice on a kept-alive connection.
    m_pages->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    m_session->setCookieJar(new NoCookieJar);
    m_session->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}


int WebClient::WaitLimit(WaitMode waitMode) const
{
    return waitMode == WaitMode::Short ? m_context.config.limits.ShortWaitMs : m_context.config.limits.LongWaitMs;
}

// One call of TransferAll: the requests, the flights on their way and the
// local event loop that waits for them. Every request ends exactly once, with
// done(); the loop quits when none is left on its way or the program quits.
// An ahead request is a batch of one that nobody waits on: it is started
// whenever the client's limit leaves room, after the batches waited on.
class WebClient::TransferBatch
{
public:
    TransferBatch(WebClient &client, QNetworkAccessManager &nam, std::vector<QNetworkRequest> requests,
                  int limitMs, Purpose purpose, bool retryIncomplete, int maxInFlight,
                  std::function<void(int)> started, std::function<void(int, Answer &)> done)
        : m_client(client), m_nam(nam), m_requests(std::move(requests)), m_limitMs(limitMs), m_purpose(purpose),
          m_retryIncomplete(retryIncomplete), m_width(qMax(1, maxInFlight)),
          m_maxBytes(client.m_context.config.limits.MaxBodyBytes),
          // The session's requests follow their redirects themselves (the
          // cookie is decided per host); page and picture requests follow
          // them here.
          m_followRedirects(&nam == client.m_pages.get()),
          m_maxRedirects(client.m_context.config.limits.MaxRedirects), m_started(std::move(started)),
          m_done(std::move(done))
    {
    }

    void Run();
    // Starts requests while the batch and the client's limit leave room.
    void Fill();
    // Whether every request has ended (or the program quits with none on its way).
    bool Finished() const { return m_inFlight == 0 && (m_next >= Count() || Cancelled()); }
    bool Started() const { return m_next > 0; }
    // Aborts what is on its way; nothing more is started or answered.
    void Stop();

private:
    // One request on its way: the reply of its current attempt and that
    // attempt's deadline.
    struct Flight
    {
        int index = 0;
        int attempt = 0;
        bool oversized = false;
        bool ended = false;
        std::unique_ptr<QNetworkReply> reply;
        std::unique_ptr<QTimer> deadline;
        QNetworkRequest request; // the hop on its way
        int hops = 0;
        std::unique_ptr<QTimer> pace; // holds the send back for the host's pace
    };

    bool Cancelled() const { return m_client.m_context.cancelled.load(); }
    int Count() const { return int(m_requests.size()); }

    void Start(int index);
    void Send(Flight &flight);
    void SendNow(Flight &flight);
    void KeepUntilTheEnd(std::unique_ptr<QNetworkReply> reply);
    void OnFinished(Flight &flight);
    FetchFailure FailureOf(const Flight &flight, QNetworkReply::NetworkError error, int status) const;
    void FollowRedirect(Flight &flight, const QByteArray &location);
    void OnDeadline(Flight &flight);
    void Finish(Flight &flight, Answer &answer);
    void AbortRemaining();

    WebClient &m_client;
    QNetworkAccessManager &m_nam;
    const std::vector<QNetworkRequest> m_requests;
    const int m_limitMs;
    const Purpose m_purpose;
    const bool m_retryIncomplete;
    const int m_width;
    const qint64 m_maxBytes;
    const bool m_followRedirects;
    const int m_maxRedirects;
    const std::function<void(int)> m_started;
    const std::function<void(int, Answer &)> m_done;

    QEventLoop m_loop;
    // Ended flights are kept to the end of the wait: their replies may still
    // be inside one of their own signals when the flight ends.
    std::vector<std::unique_ptr<Flight>> m_flights;
    int m_next = 0;
    int m_inFlight = 0;
    bool m_stopped = false;
};

void WebClient::TransferBatch::Run()
{
    QTimer cancelPoll;
    QObject::connect(&cancelPoll, &QTimer::timeout, &m_loop, [this] {
        if (Cancelled()) {
            // The quit stops the fetching ahead too, at once.
            m_client.StopAhead();
            m_loop.quit();
        }
    });
    m_client.m_waiting.push_back(this);
    Fill();
    if (!Finished()) {
        cancelPoll.start(100);
        m_loop.exec();
    }
    m_client.m_waiting.pop_back();
    Stop();
}

void WebClient::TransferBatch::Stop()
{
    m_stopped = true;
    AbortRemaining();
}

// Starts requests until the batch is as wide as allowed and the client has
// room; quits the wait when nothing is left on its way.
void WebClient::TransferBatch::Fill()
{
    while (!m_stopped && m_inFlight < m_width && m_next < Count() && !Cancelled() && m_client.HasRoom())
        Start(m_next++);
    if (Finished())
        m_loop.quit();
}

void WebClient::TransferBatch::Start(int index)
{
    if (m_started)
        m_started(index);
    auto flight = std::make_unique<Flight>();
    flight->index = index;
    flight->request = m_requests[size_t(index)];
    if (!IsWebUrl(m_requests[size_t(index)].url())) {
        // Nothing to send: this one fails at once.
        flight->ended = true;
        m_flights.push_back(std::move(flight));
        Answer answer;
        answer.failure = FetchFailure::RefusedAddress;
        LogFailure(m_requests[size_t(index)].url(), answer.failure, 0);
        m_done(index, answer);
        return;
    }
    flight->deadline = std::make_unique<QTimer>();
    flight->deadline->setSingleShot(true);
    flight->deadline->setTimerType(Qt::PreciseTimer); // a coarse timer may end the wait 5% early
    Flight *f = flight.get();
    QObject::connect(f->deadline.get(), &QTimer::timeout, &m_loop, [this, f] { OnDeadline(*f); });
    m_flights.push_back(std::move(flight));
    ++m_inFlight;
    ++m_client.m_inFlight;
    Send(*f);
}

// Sends the flight's request (again, or its next hop), once the host's pace
// allows it.
void WebClient::TransferBatch::Send(Flight &flight)
{
    const int wait = m_client.ReservePace(flight.request.url());
    if (wait <= 0) {
        SendNow(flight);
        return;
    }
    if (!flight.pace) {
        flight.pace = std::make_unique<QTimer>();
        flight.pace->setSingleShot(true);
        flight.pace->setTimerType(Qt::PreciseTimer);
        Flight *f = &flight;
        QObject::connect(f->pace.get(), &QTimer::timeout, &m_loop, [this, f] {
            if (!f->ended && !m_stopped)
                SendNow(*f);
        });
    }
    flight.pace->start(wait);
}

// Sends the flight's request now and arms its deadline.
void WebClient::TransferBatch::SendNow(Flight &flight)
{
    ++flight.attempt;
    if (flight.reply)
        KeepUntilTheEnd(std::move(flight.reply));
    flight.oversized = false;
    flight.reply.reset(m_nam.get(flight.request));
    Flight *f = &flight;
    // Queued, so that an abort inside a signal of the reply does not run
    // the whole ending (and the next sends) re-entrantly.
    QObject::connect(f->reply.get(), &QNetworkReply::finished, &m_loop, [this, f] { OnFinished(*f); },
                     Qt::QueuedConnection);
    QObject::connect(f->reply.get(), &QNetworkReply::downloadProgress, &m_loop,
                     [this, f](qint64 received, qint64 total) {
                         if (!f->ended && !f->oversized && (received > m_maxBytes || total > m_maxBytes)) {
                             f->oversized = true;
                             f->reply->abort();
                         }
                     });
    f->deadline->start(m_limitMs);
    if (f->reply->isFinished())
        QTimer::singleShot(0, &m_loop, [this, f] { OnFinished(*f); });
}

// The reply of an earlier attempt or hop stays alive until the wait ends: it
// may have been aborted from inside one of its own signals.
void WebClient::TransferBatch::KeepUntilTheEnd(std::unique_ptr<QNetworkReply> reply)
{
    m_flights.push_back(std::make_unique<Flight>(Flight{-1, 0, false, true, std::move(reply), nullptr}));
}

// The transfer ended by itself (or was cut for its size).
void WebClient::TransferBatch::OnFinished(Flight &flight)
{
    if (flight.ended || m_stopped)
        return;
    QNetworkReply &reply = *flight.reply;
    Answer answer;
    answer.complete = true;
    answer.status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.failure = FailureOf(flight, reply.error(), answer.status);
    const bool failed = answer.failure != FetchFailure::None;
    if (!failed && m_followRedirects && IsRedirectStatus(answer.status)) {
        const QByteArray location = reply.rawHeader("Location");
        if (!location.isEmpty()) {
            FollowRedirect(flight, location);
            return;
        }
    }
    if (!failed) {
        answer.body = reply.readAll();
        answer.contentType = reply.rawHeader("Content-Type");
        answer.location = reply.rawHeader("Location");
        answer.usable = true;
    }
    Finish(flight, answer);
}

// Why a finished transfer brought no answer, or None. A server error is no
// answer; for a download no error page of any kind may be stored as a
// picture or a program.
FetchFailure WebClient::TransferBatch::FailureOf(const Flight &flight, QNetworkReply::NetworkError error,
                                                 int status) const
{
    if (flight.oversized)
        return FetchFailure::SizeCap;
    if (error != QNetworkReply::NoError && !IsStatusError(error))
        return FetchFailure::Network;
    if (status >= 500 || (m_purpose == Purpose::Download && status >= 400))
        return FetchFailure::Status;
    return FetchFailure::None;
}

// Sends the next hop of a redirect, or ends the flight when the hop is
// refused.
void WebClient::TransferBatch::FollowRedirect(Flight &flight, const QByteArray &location)
{
    const QUrl current = flight.request.url();
    const QUrl next = current.resolved(QUrl::fromEncoded(location, QUrl::TolerantMode));
    // Like the browsers: never from https down to http, and not round and
    // round.
    const bool downgrade = current.scheme().toLower() == QLatin1String("https")
        && next.scheme().toLower() == QLatin1String("http");
    if (downgrade || flight.hops >= m_maxRedirects || !IsWebUrl(next)) {
        Answer none;
        none.failure = flight.hops >= m_maxRedirects ? FetchFailure::TooManyRedirects : FetchFailure::RefusedAddress;
        Finish(flight, none);
        return;
    }
    ++flight.hops;
    flight.request.setUrl(next);
    flight.attempt = 0;
    flight.deadline->stop();
    Send(flight);
}

// The attempt's time is up: one more attempt when allowed, else the flight
// ends without an answer.
void WebClient::TransferBatch::OnDeadline(Flight &flight)
{
    if (flight.ended || m_stopped)
        return;
    if (flight.reply->isFinished()) { // its queued finished signal is still on its way
        OnFinished(flight);
        return;
    }
    flight.reply->disconnect(&m_loop);
    flight.reply->abort();
    if (m_retryIncomplete && flight.attempt == 1 && !Cancelled()) {
        Send(flight);
        return;
    }
    Answer answer;
    answer.failure = Cancelled() ? FetchFailure::Cancelled : FetchFailure::TimedOut;
    Finish(flight, answer);
}

void WebClient::TransferBatch::Finish(Flight &flight, Answer &answer)
{
    if (!answer.usable)
        LogFailure(flight.request.url(), answer.failure, answer.status);
    if (answer.failure == FetchFailure::SizeCap) {
        // Neither the address asked for nor the hop that answered may go to
        // a browser, which would load the answer whole.
        m_client.m_context.oversized.Add(m_requests[size_t(flight.index)].url());
        m_client.m_context.oversized.Add(flight.request.url());
    }
    flight.ended = true;
    flight.deadline->stop();
    if (flight.pace)
        flight.pace->stop();
    --m_inFlight;
    --m_client.m_inFlight;
    m_done(flight.index, answer);
    Fill();
    m_client.GiveRoom();
}

// Quit: whatever is still on its way is aborted and answers nothing.
void WebClient::TransferBatch::AbortRemaining()
{
    for (const auto &flight : m_flights) {
        if (flight->ended)
            continue;
        if (flight->pace)
            flight->pace->stop();
        if (flight->deadline)
            flight->deadline->stop();
        if (flight->reply) {
            flight->reply->disconnect(&m_loop);
            flight->reply->abort();
        }
        // What was on its way frees its room in the client.
        flight->ended = true;
        --m_inFlight;
        --m_client.m_inFlight;
    }
}

WebClient::~WebClient()
{
    StopAhead();
    m_aheadEnded.clear();
}

void WebClient::SetMaxPerSecond(int count)
{
    // In microseconds, rounded up, so that the pace is never exceeded.
    m_paceIntervalUs = count > 0 ? (1000000 + count - 1) / count : 0;
}

int WebClient::ReservePace(const QUrl &url)
{
    if (m_paceIntervalUs <= 0)
        return 0;
    const qint64 now = m_paceClock.nsecsElapsed() / 1000;
    qint64 &next = m_paceNext[url.host().toLower()];
    const qint64 at = std::max(now, next);
    next = at + m_paceIntervalUs;
    return int((at - now + 999) / 1000);
}

void WebClient::GiveRoom()
{
    for (auto it = m_waiting.rbegin(); it != m_waiting.rend() && HasRoom(); ++it)
        (*it)->Fill();
    while (HasRoom() && !m_aheadQueue.empty() && !m_context.cancelled.load()) {
        AheadRequest *request = m_aheadQueue.front();
        m_aheadQueue.pop_front();
        request->batch->Fill();
    }
}

void WebClient::FetchAhead(const QString &key, const QString &group, const QString &address, WaitMode waitMode,
                           PageText form)
{
    const QString target = form == PageText::Gbk ? CompleteAddress(address) : address;
    const QString name = key.isEmpty() ? target : key;
    if (m_context.cancelled.load() || m_ahead.count(name) > 0)
        return;
    // What the page calls would not send is not asked for ahead either.
    if (IsBlank(target) || !target.contains(QLatin1String("http")) || !IsWebUrl(QUrl(target, QUrl::TolerantMode)))
        return;
    auto request = std::make_unique<AheadRequest>();
    AheadRequest *r = request.get();
    r->key = name;
    r->group = group;
    r->target = target;
    r->form = form;
    std::vector<QNetworkRequest> requests{QNetworkRequest(QUrl(target, QUrl::TolerantMode))};
    r->batch = std::make_unique<TransferBatch>(*this, *m_pages, std::move(requests), WaitLimit(waitMode),
                                               Purpose::Page, true, 1, std::function<void(int)>(),
                                               [r](int, Answer &answer) {
                                                   r->done = true;
                                                   if (answer.usable)
                                                       r->body = std::move(answer.body);
                                                   if (r->waiter)
                                                       r->waiter->quit();
                                               });
    m_ahead.emplace(name, std::move(request));
    m_aheadQueue.push_back(r);
    GiveRoom();
}

bool WebClient::HasAhead(const QString &key) const
{
    return m_ahead.count(key) > 0;
}

std::optional<QString> WebClient::PeekAhead(const QString &key) const
{
    const auto it = m_ahead.find(key);
    if (it == m_ahead.end() || !it->second->done)
        return std::nullopt;
    const QByteArray &body = it->second->body;
    if (body.isEmpty())
        return QString();
    return it->second->form == PageText::Utf8 ? DecodeBytes(body, QStringLiteral("utf-8")) : GbkToText(body);
}

std::optional<QString> WebClient::TakeAhead(const QString &key)
{
    std::unique_ptr<AheadRequest> request = TakeAheadRequest(key);
    if (!request)
        return std::nullopt;
    const std::optional<QString> text = request->done ? AheadText(*request) : QString();
    m_aheadEnded.push_back(std::move(request));
    return text;
}

std::unique_ptr<WebClient::AheadRequest> WebClient::TakeAheadRequest(const QString &key)
{
    ForgetEndedAhead();
    const auto it = m_ahead.find(key);
    if (it == m_ahead.end())
        return nullptr;
    std::unique_ptr<AheadRequest> request = std::move(it->second);
    m_ahead.erase(it);
    AheadRequest &r = *request;
    if (!r.done && !r.batch->Started()) {
        // Wanted now: it goes before the others still waiting for room.
        m_aheadQueue.erase(std::remove(m_aheadQueue.begin(), m_aheadQueue.end(), &r), m_aheadQueue.end());
        m_aheadQueue.push_front(&r);
        GiveRoom();
    }
    if (!r.done && !m_context.cancelled.load()) {
        QEventLoop wait;
        QTimer cancelPoll;
        QObject::connect(&cancelPoll, &QTimer::timeout, &wait, [this, &wait] {
            if (m_context.cancelled.load()) {
                StopAhead();
                wait.quit();
            }
        });
        cancelPoll.start(100);
        r.waiter = &wait;
        wait.exec();
        r.waiter = nullptr;
    }
    if (!r.done) {
        m_aheadQueue.erase(std::remove(m_aheadQueue.begin(), m_aheadQueue.end(), &r), m_aheadQueue.end());
        r.batch->Stop();
    }
    return request;
}

QString WebClient::DownloadAheadKey(const QString &target)
{
    return QStringLiteral("download") + QChar(0x1F) + target;
}

bool WebClient::RoomForDownloadAhead() const
{
    int waiting = 0;
    qint64 held = 0;
    for (const auto &entry : m_ahead) {
        const AheadRequest &r = *entry.second;
        if (!r.download)
            continue;
        if (r.done)
            held += r.body.size();
        else
            ++waiting;
    }
    return waiting < kMaxDownloadsAhead && held < kMaxAheadBytes;
}

void WebClient::DownloadAhead(const QString &group, const QString &address)
{
    const QString target = DownloadAddress(address);
    if (target.isEmpty() || m_context.cancelled.load())
        return;
    const QString key = DownloadAheadKey(target);
    const QUrl url(target, QUrl::TolerantMode);
    if (m_ahead.count(key) > 0 || !IsWebUrl(url) || !RoomForDownloadAhead())
        return;
    auto request = std::make_unique<AheadRequest>();
    AheadRequest *r = request.get();
    r->key = key;
    r->group = group;
    r->target = target;
    r->download = true;
    // The same wait and second attempt as DownloadAll gives its requests.
    r->batch = std::make_unique<TransferBatch>(*this, *m_pages, std::vector<QNetworkRequest>{QNetworkRequest(url)},
                                               m_context.config.limits.LongWaitMs, Purpose::Download, true, 1,
                                               std::function<void(int)>(), [r](int, Answer &answer) {
                                                   r->done = true;
                                                   if (answer.usable)
                                                       r->body = std::move(answer.body);
                                                   if (r->waiter)
                                                       r->waiter->quit();
                                               });
    m_ahead.emplace(key, std::move(request));
    m_aheadQueue.push_back(r);
    GiveRoom();
}

void WebClient::TakeArrivedAnswers()
{
    if (!m_ahead.empty() && !m_context.cancelled.load())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

std::optional<QByteArray> WebClient::TakeDownloadAhead(const QString &target)
{
    if (m_ahead.empty() || target.isEmpty())
        return std::nullopt;
    std::unique_ptr<AheadRequest> request = TakeAheadRequest(DownloadAheadKey(target));
    if (!request)
        return std::nullopt;
    std::optional<QByteArray> body;
    if (request->done && !request->body.isEmpty())
        body = std::move(request->body);
    m_aheadEnded.push_back(std::move(request));
    return body;
}

std::optional<QString> WebClient::AheadText(AheadRequest &request)
{
    if (request.body.isEmpty())
        return QString();
    if (request.form == PageText::Utf8)
        return DecodeBytes(request.body, QStringLiteral("utf-8"));
    const QString answer = GbkToText(request.body);
    if (IsBlockedAnswer(request.target, answer))
        return std::nullopt;
    return answer;
}

std::optional<QString> WebClient::TakeAheadPage(const QString &target, PageText form)
{
    if (m_ahead.empty())
        return std::nullopt;
    const auto it = m_ahead.find(target);
    if (it == m_ahead.end() || it->second->form != form)
        return std::nullopt;
    return TakeAhead(target);
}

void WebClient::DropAhead(const QString &group)
{
    ForgetEndedAhead();
    for (auto it = m_ahead.begin(); it != m_ahead.end();) {
        if (it->second->group != group) {
            ++it;
            continue;
        }
        AheadRequest *r = it->second.get();
        m_aheadQueue.erase(std::remove(m_aheadQueue.begin(), m_aheadQueue.end(), r), m_aheadQueue.end());
        r->batch->Stop();
        m_aheadEnded.push_back(std::move(it->second));
        it = m_ahead.erase(it);
    }
    GiveRoom();
}

void WebClient::StopAhead()
{
    m_aheadQueue.clear();
    for (auto &entry : m_ahead) {
        entry.second->batch->Stop();
        m_aheadEnded.push_back(std::move(entry.second));
    }
    m_ahead.clear();
}

// Ended ahead requests are let go only from calls made outside the waits:
// one of them may have been stopped from inside a wait's own handler.
void WebClient::ForgetEndedAhead()
{
    m_aheadEnded.clear();
}

void WebClient::TransferAll(QNetworkAccessManager &nam, const std::vector<QNetworkRequest> &requests,
                            int limitMs, Purpose purpose, bool retryIncomplete, int maxInFlight,
                            const std::function<void(int)> &started,
                            const std::function<void(int, Answer &)> &done)
{
    if (requests.empty() || m_context.cancelled.load())
        return;
    TransferBatch(*this, nam, requests, limitMs, purpose, retryIncomplete, maxInFlight, started, done).Run();
}

WebClient::Answer WebClient::Transfer(QNetworkAccessManager &nam, const QNetworkRequest &request,
                                      int limitMs, Purpose purpose)
{
    Answer result;
    TransferAll(nam, {request}, limitMs, purpose, false, 1, {},
                [&result](int, Answer &answer) { result = std::move(answer); });
    return result;
}

bool WebClient::FetchBody(const QString &address, int limitMs, Purpose purpose, QByteArray *body)
{
    const QUrl url(address, QUrl::TolerantMode);
    if (!IsWebUrl(url))
        return false;
    Answer result;
    TransferAll(*m_pages, {QNetworkRequest(url)}, limitMs, purpose, true, 1, {},
                [&result](int, Answer &answer) { result = std::move(answer); });
    if (!result.usable)
        return false;
    *body = result.body;
    return true;
}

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

QString WebClient::SessionGet(const QString &address, const QString &referer)
{
    QUrl url(address, QUrl::TolerantMode);
    const QString cookie = m_context.sessionCookie.Get();
    // Redirects are followed here, one hop at a time, so that the cookie is
    // decided anew for every host the chain passes.
    for (int hop = 0; hop <= m_context.config.limits.MaxRedirects; ++hop) {
        if (!IsWebUrl(url))
            return QString();
        QNetworkRequest request(url);
        request.setRawHeader("User-Agent", kUserAgent);
        request.setRawHeader("Accept", kAccept);
        request.setRawHeader("Connection", "Keep-Alive");
        if (!IsBlank(cookie) && SessionCookieAllowed(url))
            request.setRawHeader("Cookie", cookie.toUtf8());
        request.setRawHeader("Referer", referer.toUtf8());
        const Answer answer =
            Transfer(*m_session, request, m_context.config.limits.LongWaitMs, Purpose::Session);
        if (!answer.usable)
            return QString();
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
        return DecodeDeclared(answer.body, CharsetOf(answer.contentType));
    }
    return QString();
}

QString WebClient::CompleteAddress(const QString &address)
{
    if (address.startsWith(QLatin1String("//")))
        return QLatin1String("https:") + address;
    return address;
}

QString WebClient::FetchPage(const QString &address, WaitMode waitMode)
{
    const QString target = CompleteAddress(address);
    if (IsBlank(target) || !target.contains(QLatin1String("http")))
        return QString();
    if (const std::optional<QString> ahead = TakeAheadPage(target, PageText::Gbk))
        return *ahead;
    QByteArray body;
    if (!FetchBody(target, WaitLimit(waitMode), Purpose::Page, &body))
        return QString();
    const QString answer = body.isEmpty() ? QString() : GbkToText(body);
    return IsBlockedAnswer(target, answer) ? HandOffBlocked(target) : answer;
}

QString WebClient::HandOffBlocked(const QString &target)
{
    const QString login = m_context.config.endpoints.MarketLoginPage
        + QLatin1String("/member/login.jhtml?redirectURL=") + FormEncodeGbk(target);
    if (!m_context.bridge)
        return QString();
    return m_context.bridge->LoginHandOff(login);
}

QStringList WebClient::FetchPages(const QStringList &addresses, WaitMode waitMode, int maxInFlight)
{
    QStringList targets;
    QStringList answers;
    std::vector<QNetworkRequest> requests;
    requests.reserve(size_t(addresses.size()));
    for (const QString &address : addresses) {
        const QString target = CompleteAddress(address);
        targets << target;
        answers << QString();
        // What FetchPage would not send fails at once in its turn.
        const bool sendable = !IsBlank(target) && target.contains(QLatin1String("http"));
        requests.emplace_back(sendable ? QUrl(target, QUrl::TolerantMode) : QUrl());
    }
    TransferAll(*m_pages, requests, WaitLimit(waitMode), Purpose::Page, true, maxInFlight, {},
                [&answers](int index, Answer &answer) {
                    if (answer.usable && !answer.body.isEmpty())
                        answers[index] = GbkToText(answer.body);
                });
    // Blocked pages go to the login window one after another, in order, as
    // they would one request at a time.
    for (qsizetype i = 0; i < answers.size(); ++i) {
        if (IsBlockedAnswer(targets.at(i), answers.at(i)))
            answers[i] = HandOffBlocked(targets.at(i));
    }
    return answers;
}

bool WebClient::IsBlockedAnswer(const QString &address, const QString &answer) const
{
    const Endpoints &e = m_context.config.endpoints;
    if (ContainsMarker(address, e.ItemDetailHost))
        return false;
    const bool blockedText = answer.contains(QStringLiteral("请提交验证码后继续"))
        || answer.contains(QStringLiteral("访问受限了")) || ContainsMarker(answer, e.SecurityCheckHost);
    return blockedText && (ContainsMarker(address, e.MarketDomain) || ContainsMarker(address, e.MallDomain));
}

QString WebClient::FetchPageUtf8(const QString &address, WaitMode waitMode)
{
    if (IsBlank(address) || !address.contains(QLatin1String("http")))
        return QString();
    if (const std::optional<QString> ahead = TakeAheadPage(address, PageText::Utf8))
        return *ahead;
    QByteArray body;
    if (!FetchBody(address, WaitLimit(waitMode), Purpose::Page, &body) || body.isEmpty())
        return QString();
    return DecodeBytes(body, QStringLiteral("utf-8"));
}

QStringList WebClient::FetchPagesUtf8(const QStringList &addresses, WaitMode waitMode, int maxInFlight)
{
    QStringList answers;
    std::vector<QNetworkRequest> requests;
    requests.reserve(size_t(addresses.size()));
    for (const QString &address : addresses) {
        answers << QString();
        // What FetchPageUtf8 would not send fails at once in its turn.
        const bool sendable = !IsBlank(address) && address.contains(QLatin1String("http"));
        requests.emplace_back(sendable ? QUrl(address, QUrl::TolerantMode) : QUrl());
    }
    TransferAll(*m_pages, requests, WaitLimit(waitMode), Purpose::Page, true, maxInFlight, {},
                [&answers](int index, Answer &answer) {
                    if (answer.usable && !answer.body.isEmpty())
                        answers[index] = DecodeBytes(answer.body, QStringLiteral("utf-8"));
                });
    return answers;
}

QString WebClient::DecodeBytes(const QByteArray &bytes, const QString &charset)
{
    QStringDecoder decoder(charset.toLatin1().constData());
    if (!decoder.isValid())
        return QString();
    return decoder.decode(bytes);
}

PictureType WebClient::SniffPictureType(const QByteArray &bytes)
{
    const auto at = [&bytes](qsizetype i) {
        return i < bytes.size() ? int(static_cast<unsigned char>(bytes.at(i))) : -1;
    };
    if (at(0) == 255 && at(1) == 216)
        return PictureType::Jpg;
    if (at(0) == 71 && at(1) == 73)
        return PictureType::Gif;
    if (at(0) == 66 && at(1) == 77)
        return PictureType::Bmp;
    if (at(0) == 137 && at(1) == 80)
        return PictureType::Png;
    if (at(0) == 0 && at(1) == 0 && at(2) == 1 && at(3) == 0 && at(4) == 1)
        return PictureType::Ico;
    return PictureType::None;
}

QString PictureTypeText(PictureType type)
{
    switch (type) {
    case PictureType::None:
        break;
    case PictureType::Jpg:
        return QStringLiteral("JPG");
    case PictureType::Gif:
        return QStringLiteral("GIF");
    case PictureType::Bmp:
        return QStringLiteral("BMP");
    case PictureType::Png:
        return QStringLiteral("PNG");
    case PictureType::Ico:
        return QStringLiteral("ICO");
    case PictureType::AsReceived:
        return QStringLiteral("1");
    }
    return QString();
}

QString WebClient::FitPictureName(const QString &path, PictureType pictureType)
{
    const QString type = PictureTypeText(pictureType);
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    qsizetype separator = path.lastIndexOf(QLatin1Char('/'));
    if (separator < 0)
        separator = path.lastIndexOf(QLatin1Char('\\'));
    if (dot >= 0 && dot > separator)
        return path.left(dot) + QLatin1Char('.') + type;
    return path + QLatin1Char('.') + type;
}

QString WebClient::DownloadAddress(const QString &address)
{
    QString target = CompleteAddress(address);
    if (!target.startsWith(QLatin1String("http")))
        return QString();
    const qsizetype query = target.indexOf(QLatin1Char('?'));
    if (query >= 0)
        target.truncate(query);
    const qsizetype webp = target.indexOf(QLatin1String("_.web"));
    if (webp >= 0)
        target.truncate(webp);
    return target;
}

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
        if (std::optional<QByteArray> body = TakeDownloadAhead(target)) {
            if (started)
                started(i);
            answers[i] = StoreDownload(*body, job.targetPath, keepName);
            TakeArrivedAnswers();
            continue;
        }
        // An unusable address gives an invalid request, which fails at once
        // in its turn.
        requests.emplace_back(target.isEmpty() ? QUrl() : QUrl(target, QUrl::TolerantMode));
        jobOf.push_back(i);
    }
    // The second attempt is bounded too: a server that stalls twice gets no
    // more of the run's time.
    TransferAll(
        *m_pages, requests, m_context.config.limits.LongWaitMs, Purpose::Download, true, maxInFlight,
        [&](int index) {
            if (started)
                started(jobOf[size_t(index)]);
        },
        [&](int index, Answer &answer) {
            const int job = jobOf[size_t(index)];
            if (answer.usable && !answer.body.isEmpty())
                answers[job] = StoreDownload(answer.body, jobs.at(job).targetPath, keepName);
            answer.body.clear(); // stored: no need to hold it until the others end
        });
    return answers;
}

PictureType WebClient::StoreDownload(const QByteArray &body, const QString &targetPath, bool keepName) const
{
    QString path = targetPath;
    PictureType stored = PictureType::AsReceived;
    if (!keepName && !targetPath.endsWith(QLatin1String(".tbi")) && !targetPath.endsWith(QLatin1String(".exe"))
        && !targetPath.endsWith(QLatin1String(".rar"))) {
        stored = SniffPictureType(body);
        if (stored == PictureType::None)
            return PictureType::None;
        path = FitPictureName(targetPath, stored);
    }
    // Written under a temporary name and renamed once complete.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(body) != body.size() || !file.commit())
        return PictureType::None;
    return stored;
}

} // namespace velmora
