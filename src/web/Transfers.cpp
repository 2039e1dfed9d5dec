#include "web/Transfers.h"

#include "web/WebContext.h"
#include "web/WebLog.h"

#include <QDateTime>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace velmora {

namespace {

bool IsLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

bool OfflineGuard()
{
    static const bool guarded = qEnvironmentVariableIsSet("VELMORA_OFFLINE_GUARD");
    return guarded;
}

// Errors that only mirror an HTTP status: the server did answer, with a body.
bool IsStatusError(QNetworkReply::NetworkError error)
{
    const int code = int(error);
    return (code >= 201 && code <= 299) || (code >= 401 && code <= 499)
        || error == QNetworkReply::ProtocolInvalidOperationError;
}

bool IsDowngrade(const QUrl &from, const QUrl &to)
{
    return from.scheme().toLower() == QLatin1String("https") && to.scheme().toLower() == QLatin1String("http");
}

// The wait a Retry-After header asks for, in milliseconds: seconds or a
// date; -1 without a usable one.
qint64 RetryAfterMs(const QByteArray &header)
{
    const QByteArray text = header.trimmed();
    if (text.isEmpty())
        return -1;
    bool ok = false;
    const qint64 seconds = text.toLongLong(&ok);
    if (ok)
        return seconds < 0 ? -1 : seconds * 1000;
    const QDateTime at = QDateTime::fromString(QString::fromLatin1(text), Qt::RFC2822Date);
    if (!at.isValid())
        return -1;
    return std::max<qint64>(0, QDateTime::currentDateTimeUtc().msecsTo(at));
}

bool IsPushBackStatus(int status)
{
    return status == 429 || status == 503;
}

std::unique_ptr<QTimer> PreciseSingleShot()
{
    auto timer = std::make_unique<QTimer>();
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer); // a coarse timer may end the wait 5% early
    return timer;
}

} // namespace

bool IsWebUrl(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !url.host().isEmpty() && (!OfflineGuard() || IsLoopbackHost(url.host()));
}

QString CompleteAddress(const QString &address)
{
    if (address.startsWith(QLatin1String("//")))
        return QLatin1String("https:") + address;
    return address;
}

bool IsRedirectStatus(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

void LogFailure(const QUrl &url, FetchFailure failure, int status)
{
    // Scheme, host and path only: queries may carry signed credentials.
    const QString where = url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment);
    if (failure == FetchFailure::Status)
        qCDebug(lcWeb).noquote() << "request failed:" << where << FetchFailureText(failure) << status;
    else
        qCDebug(lcWeb).noquote() << "request failed:" << where << FetchFailureText(failure);
}

// --- the room ---

namespace {

BackOffTerms BackOffOf(const WebLimits &limits)
{
    BackOffTerms terms;
    terms.enabled = limits.BackOff != 0;
    terms.firstCoolDownMs = limits.CoolDownMs;
    terms.maxCoolDownMs = limits.CoolDownMaxMs;
    terms.brokenInARow = limits.ResetsInARow;
    terms.cleanToGrow = limits.CleanAnswersToGrow;
    return terms;
}

} // namespace

TransferRoom::TransferRoom(WebContext &context)
    : m_context(context), m_hosts(BackOffOf(context.config.limits)), m_wake(PreciseSingleShot())
{
    m_clock.start();
    m_allHosts = std::max(1, m_context.config.limits.MaxInFlight);
    SetMaxInFlight(0);
    SetMaxPerSecond(m_context.config.limits.MaxRequestsPerSecond);
    QObject::connect(m_wake.get(), &QTimer::timeout, m_wake.get(), [this] {
        GiveRoom();
        WakeAtCoolEnd();
    });
}

TransferRoom::~TransferRoom() = default;

void TransferRoom::SetMaxInFlight(int count)
{
    m_maxInFlight = std::max(0, count);
    const int perHost = m_maxInFlight > 0 ? m_maxInFlight : m_context.config.limits.MaxInFlightPerHost;
    m_hosts.SetCeiling(std::clamp(perHost, 1, kMostInFlightPerHost));
}

void TransferRoom::SetMaxPerSecond(int count)
{
    // In microseconds, rounded up, so that the pace is never exceeded.
    m_paceIntervalUs = count > 0 ? (1000000 + count - 1) / count : 0;
}

int TransferRoom::ReservePace(const QUrl &url)
{
    if (m_paceIntervalUs <= 0)
        return 0;
    const qint64 now = m_clock.nsecsElapsed() / 1000;
    qint64 &next = m_paceNext[url.host().toLower()];
    const qint64 at = std::max(now, next);
    next = at + m_paceIntervalUs;
    return int((at - now + 999) / 1000);
}

bool TransferRoom::HasRoom(const QUrl &url) const
{
    if (!IsWebUrl(url))
        return true; // fails at once without being sent
    return m_inFlight < m_allHosts && m_hosts.HasRoom(url.host(), Now());
}

void TransferRoom::Took(const QString &host)
{
    ++m_inFlight;
    m_hosts.Took(host);
}

void TransferRoom::Freed(const QString &host)
{
    --m_inFlight;
    m_hosts.Freed(host);
}

int TransferRoom::CoolDownsPerRequest() const
{
    return m_context.config.limits.BackOff != 0 ? m_context.config.limits.CoolDownsPerRequest : 0;
}

bool TransferRoom::Note(const QString &host, HostAnswer answer, qint64 sentAt, qint64 retryAfterMs)
{
    const qint64 now = Now();
    const qint64 before = m_hosts.CoolEnd(host);
    const bool pushedBack = m_hosts.Note(host, answer, sentAt, now, retryAfterMs);
    const qint64 after = m_hosts.CoolEnd(host);
    if (after > before && after > now) {
        qCInfo(lcWeb).noquote() << "host pushed back:" << host << "limit" << m_hosts.Limit(host) << "cool-down ms"
                                << after - now;
        if (m_notice)
            m_notice(host, int((after - now + 999) / 1000));
        WakeAtCoolEnd();
    }
    return pushedBack;
}

void TransferRoom::WakeAtCoolEnd()
{
    const qint64 now = Now();
    const qint64 next = m_hosts.NextCoolEnd(now);
    if (next > now)
        m_wake->start(int(std::min<qint64>(next - now, std::numeric_limits<int>::max())));
}

void TransferRoom::GiveRoom()
{
    for (auto it = m_waiting.rbegin(); it != m_waiting.rend(); ++it)
        (*it)->Fill();
    // A batch may end (and leave the queue) while another is filled.
    const std::deque<TransferBatch *> queued = m_queued;
    for (TransferBatch *batch : queued) {
        if (m_inFlight >= m_allHosts || m_context.cancelled.load())
            break;
        if (std::find(m_queued.begin(), m_queued.end(), batch) == m_queued.end())
            continue;
        batch->Fill();
        if (!batch->Wants())
            Unqueue(batch);
    }
}

void TransferRoom::Queue(TransferBatch *batch, bool first)
{
    Unqueue(batch);
    if (first)
        m_queued.push_front(batch);
    else
        m_queued.push_back(batch);
}

void TransferRoom::Unqueue(TransferBatch *batch)
{
    m_queued.erase(std::remove(m_queued.begin(), m_queued.end(), batch), m_queued.end());
}

// --- a batch ---

// One request on its way: the reply of its current attempt and that
// attempt's deadline. Replies belong to their network manager and are let go
// with deleteLater: one may be aborted from inside one of its own signals.
struct TransferBatch::Flight
{
    int index = 0;
    int attempt = 0;
    bool oversized = false;
    bool ended = false;
    QNetworkReply *reply = nullptr;
    std::unique_ptr<QTimer> deadline;
    QNetworkRequest request; // the hop on its way
    int hops = 0;
    std::unique_ptr<QTimer> pace; // holds the send back for the host's pace
    QString host;         // where it holds its room
    bool holdsRoom = false;
    qint64 sentAt = 0;    // on the room's clock
    int coolDowns = 0;    // push-backs waited out
};

TransferBatch::TransferBatch(WebContext &context, TransferRoom &room, QNetworkAccessManager &nam,
                             std::vector<QNetworkRequest> requests, const TransferTerms &terms, OnStarted started,
                             OnDone done)
    : m_context(context), m_room(room), m_nam(nam), m_requests(std::move(requests)), m_terms(terms),
      m_started(std::move(started)), m_done(std::move(done))
{
}

TransferBatch::~TransferBatch()
{
    m_room.Unqueue(this);
    Stop();
}

bool TransferBatch::Cancelled() const
{
    return m_context.cancelled.load();
}

void TransferBatch::Run()
{
    // The quit ends the wait at once; what is on its way is aborted below.
    QObject::connect(&m_context.cancelled, &QuitFlag::Raised, &m_loop, &QEventLoop::quit, Qt::QueuedConnection);
    m_room.Enter(this);
    Fill();
    if (!Finished() && !Cancelled())
        m_loop.exec();
    m_room.Leave();
    Stop();
}

void TransferBatch::Stop()
{
    m_stopped = true;
    AbortRemaining();
}

bool TransferBatch::Wants() const
{
    return !m_stopped && !Cancelled() && (m_next < Count() || !m_again.empty());
}

// Sends again what was pushed back and starts requests, in order, while
// the batch is as wide as allowed and their hosts have room; quits the
// wait when nothing is left on its way.
void TransferBatch::Fill()
{
    const int width = std::max(1, m_terms.width);
    while (!m_stopped && !Cancelled()) {
        if (!m_again.empty() && m_room.HasRoom(m_again.front()->request.url())) {
            Flight *flight = m_again.front();
            m_again.pop_front();
            Resume(*flight);
        } else if (m_inFlight < width && m_next < Count() && m_room.HasRoom(m_requests[size_t(m_next)].url())) {
            Start(m_next++);
        } else {
            break;
        }
    }
    if (Finished())
        m_loop.quit();
}

void TransferBatch::Start(int index)
{
    if (m_started)
        m_started(index);
    auto flight = std::make_unique<Flight>();
    flight->index = index;
    flight->request = m_requests[size_t(index)];
    if (!IsWebUrl(flight->request.url())) {
        // Nothing to send: this one fails at once.
        flight->ended = true;
        m_flights.push_back(std::move(flight));
        TransferAnswer answer;
        answer.failure = FetchFailure::RefusedAddress;
        LogFailure(m_requests[size_t(index)].url(), answer.failure, 0);
        m_done(index, answer);
        return;
    }
    flight->deadline = PreciseSingleShot();
    Flight *f = flight.get();
    QObject::connect(f->deadline.get(), &QTimer::timeout, &m_loop, [this, f] { OnDeadline(*f); });
    m_flights.push_back(std::move(flight));
    ++m_inFlight;
    f->host = f->request.url().host();
    f->holdsRoom = true;
    m_room.Took(f->host);
    Send(*f);
}

// A pushed-back request goes out again, as its first attempt.
void TransferBatch::Resume(Flight &flight)
{
    flight.host = flight.request.url().host();
    flight.holdsRoom = true;
    m_room.Took(flight.host);
    flight.attempt = 0;
    Send(flight);
}

// The flight's room moves with a redirect to another host.
void TransferBatch::MoveRoom(Flight &flight, const QString &host)
{
    if (!flight.holdsRoom || flight.host.compare(host, Qt::CaseInsensitive) == 0)
        return;
    m_room.Freed(flight.host);
    flight.host = host;
    m_room.Took(flight.host);
}

// Sends the flight's request (again, or its next hop), once the host's pace
// allows it.
void TransferBatch::Send(Flight &flight)
{
    const int wait = m_room.ReservePace(flight.request.url());
    if (wait <= 0) {
        SendNow(flight);
        return;
    }
    if (!flight.pace) {
        flight.pace = PreciseSingleShot();
        Flight *f = &flight;
        QObject::connect(f->pace.get(), &QTimer::timeout, &m_loop, [this, f] {
            if (!f->ended && !m_stopped)
                SendNow(*f);
        });
    }
    flight.pace->start(wait);
}

// Sends the flight's request now and arms its deadline.
void TransferBatch::SendNow(Flight &flight)
{
    ++flight.attempt;
    LetGo(flight);
    flight.oversized = false;
    flight.sentAt = m_room.Now();
    QNetworkReply *reply = m_nam.get(flight.request);
    flight.reply = reply;
    Flight *f = &flight;
    // Queued, so that an abort inside a signal of the reply does not run
    // the whole ending (and the next sends) re-entrantly.
    QObject::connect(reply, &QNetworkReply::finished, &m_loop, [this, f] { OnFinished(*f); }, Qt::QueuedConnection);
    const qint64 maxBytes = m_context.config.limits.MaxBodyBytes;
    QObject::connect(reply, &QNetworkReply::downloadProgress, &m_loop,
                     [f, reply, maxBytes](qint64 received, qint64 total) {
                         if (!f->ended && !f->oversized && (received > maxBytes || total > maxBytes)) {
                             f->oversized = true;
                             reply->abort();
                         }
                     });
    f->deadline->start(m_terms.limitMs);
    if (reply->isFinished())
        QTimer::singleShot(0, &m_loop, [this, f] { OnFinished(*f); });
}

// The flight's reply is of no more use: its signals no longer reach the
// batch and it goes once the event loop is back where it was let go.
void TransferBatch::LetGo(Flight &flight)
{
    if (!flight.reply)
        return;
    flight.reply->disconnect(&m_loop);
    flight.reply->deleteLater();
    flight.reply = nullptr;
}

// The transfer ended by itself (or was cut for its size).
void TransferBatch::OnFinished(Flight &flight)
{
    if (flight.ended || m_stopped || !flight.reply)
        return;
    QNetworkReply &reply = *flight.reply;
    TransferAnswer answer;
    answer.complete = true;
    answer.status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.failure = FailureOf(flight, int(reply.error()), answer.status);
    if (WaitsOutPushBack(flight, answer, reply.rawHeader("Retry-After")))
        return;
    const bool failed = answer.failure != FetchFailure::None;
    const bool reset = reply.error() == QNetworkReply::RemoteHostClosedError;
    m_room.Note(flight.host, reset ? HostAnswer::Broken : failed ? HostAnswer::Failed : HostAnswer::Clean,
                flight.sentAt);
    if (!failed && m_terms.purpose != TransferPurpose::Session && IsRedirectStatus(answer.status)) {
        // The session's requests follow their redirects themselves (the
        // cookie is decided per host); page and picture requests follow
        // them here.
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

// A host that asks us to slow down (429, 503) cools down; the request waits
// that out and goes again, unless it has waited out as many cool-downs as
// allowed: then it ends as any other answer with its status would.
bool TransferBatch::WaitsOutPushBack(Flight &flight, const TransferAnswer &answer, const QByteArray &retryAfter)
{
    if (!IsPushBackStatus(answer.status))
        return false;
    m_room.Note(flight.host, HostAnswer::Refused, flight.sentAt, RetryAfterMs(retryAfter));
    if (flight.coolDowns >= m_room.CoolDownsPerRequest() || Cancelled())
        return false;
    ++flight.coolDowns;
    flight.deadline->stop();
    LetGo(flight);
    m_room.Freed(flight.host);
    flight.holdsRoom = false;
    m_again.push_back(&flight);
    // Filled again when the room is given out, whoever waits on the batch.
    m_room.Queue(this, true);
    m_room.GiveRoom();
    return true;
}

// Why a finished transfer brought no answer, or None. A server error is no
// answer; for a download no error page of any kind may be stored as a
// picture or a program.
FetchFailure TransferBatch::FailureOf(const Flight &flight, int error, int status) const
{
    const auto networkError = QNetworkReply::NetworkError(error);
    if (flight.oversized)
        return FetchFailure::SizeCap;
    if (networkError != QNetworkReply::NoError && !IsStatusError(networkError))
        return FetchFailure::Network;
    if (status >= 500 || (m_terms.purpose == TransferPurpose::Download && status >= 400))
        return FetchFailure::Status;
    return FetchFailure::None;
}

// Sends the next hop of a redirect, or ends the flight when the hop is
// refused.
void TransferBatch::FollowRedirect(Flight &flight, const QByteArray &location)
{
    const QUrl current = flight.request.url();
    const QUrl next = current.resolved(QUrl::fromEncoded(location, QUrl::TolerantMode));
    const int maxRedirects = m_context.config.limits.MaxRedirects;
    // Like the browsers: never from https down to http, and not round and
    // round.
    if (IsDowngrade(current, next) || flight.hops >= maxRedirects || !IsWebUrl(next)) {
        TransferAnswer none;
        none.failure = flight.hops >= maxRedirects ? FetchFailure::TooManyRedirects : FetchFailure::RefusedAddress;
        Finish(flight, none);
        return;
    }
    ++flight.hops;
    flight.request.setUrl(next);
    MoveRoom(flight, next.host());
    flight.attempt = 0;
    flight.deadline->stop();
    Send(flight);
}

// The attempt's time is up: one more attempt when allowed, else the flight
// ends without an answer.
void TransferBatch::OnDeadline(Flight &flight)
{
    if (flight.ended || m_stopped || !flight.reply)
        return;
    if (flight.reply->isFinished()) { // its queued finished signal is still on its way
        OnFinished(flight);
        return;
    }
    flight.reply->disconnect(&m_loop);
    flight.reply->abort();
    if (m_terms.retryIncomplete && flight.attempt == 1 && !Cancelled()) {
        Send(flight);
        return;
    }
    TransferAnswer answer;
    answer.failure = Cancelled() ? FetchFailure::Cancelled : FetchFailure::TimedOut;
    if (!Cancelled())
        m_room.Note(flight.host, HostAnswer::Broken, flight.sentAt);
    Finish(flight, answer);
}

void TransferBatch::Finish(Flight &flight, TransferAnswer &answer)
{
    if (!answer.usable)
        LogFailure(flight.request.url(), answer.failure, answer.status);
    if (answer.failure == FetchFailure::SizeCap) {
        // Neither the address asked for nor the hop that answered may go to
        // a browser, which would load the answer whole.
        m_context.oversized.Add(m_requests[size_t(flight.index)].url());
        m_context.oversized.Add(flight.request.url());
    }
    flight.ended = true;
    flight.deadline->stop();
    if (flight.pace)
        flight.pace->stop();
    LetGo(flight);
    --m_inFlight;
    if (flight.holdsRoom)
        m_room.Freed(flight.host);
    flight.holdsRoom = false;
    m_done(flight.index, answer);
    Fill();
    m_room.GiveRoom();
}

// Quit: whatever is still on its way is aborted and answers nothing.
void TransferBatch::AbortRemaining()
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
            LetGo(*flight);
        }
        // What was on its way frees its room.
        flight->ended = true;
        --m_inFlight;
        if (flight->holdsRoom)
            m_room.Freed(flight->host);
        flight->holdsRoom = false;
    }
    m_again.clear();
}

void RunTransfers(WebContext &context, TransferRoom &room, QNetworkAccessManager &nam,
                  std::vector<QNetworkRequest> requests, const TransferTerms &terms,
                  const TransferBatch::OnStarted &started, const TransferBatch::OnDone &done)
{
    if (requests.empty() || context.cancelled.load())
        return;
    TransferBatch(context, room, nam, std::move(requests), terms, started, done).Run();
}

} // namespace velmora
