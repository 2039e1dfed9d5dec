#include "web/Transfers.h"

#include "web/WebContext.h"
#include "web/WebLog.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include <algorithm>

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

TransferRoom::TransferRoom(WebContext &context) : m_context(context)
{
    m_paceClock.start();
    SetMaxPerSecond(m_context.config.limits.MaxRequestsPerSecond);
}

TransferRoom::~TransferRoom() = default;

void TransferRoom::SetMaxPerSecond(int count)
{
    // In microseconds, rounded up, so that the pace is never exceeded.
    m_paceIntervalUs = count > 0 ? (1000000 + count - 1) / count : 0;
}

int TransferRoom::ReservePace(const QUrl &url)
{
    if (m_paceIntervalUs <= 0)
        return 0;
    const qint64 now = m_paceClock.nsecsElapsed() / 1000;
    qint64 &next = m_paceNext[url.host().toLower()];
    const qint64 at = std::max(now, next);
    next = at + m_paceIntervalUs;
    return int((at - now + 999) / 1000);
}

void TransferRoom::GiveRoom()
{
    for (auto it = m_waiting.rbegin(); it != m_waiting.rend() && HasRoom(); ++it)
        (*it)->Fill();
    while (HasRoom() && !m_queued.empty() && !m_context.cancelled.load()) {
        TransferBatch *batch = m_queued.front();
        m_queued.pop_front();
        batch->Fill();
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

// Starts requests until the batch is as wide as allowed and the room has
// room; quits the wait when nothing is left on its way.
void TransferBatch::Fill()
{
    const int width = std::max(1, m_terms.width);
    while (!m_stopped && m_inFlight < width && m_next < Count() && !Cancelled() && m_room.HasRoom())
        Start(m_next++);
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
    m_room.Took();
    Send(*f);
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
    const bool failed = answer.failure != FetchFailure::None;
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
    m_room.Freed();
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
        m_room.Freed();
    }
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
