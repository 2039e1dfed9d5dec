/*
 * Keeps answers to requests sent before they are needed, keyed by string and grouped so that
 * unused ones can be dropped together. Add wraps each request in a one-request TransferBatch
 * queued in the shared TransferRoom. The batch's callback ends the Request, recording failure,
 * status and body, and emits Ended. Take, TakePage and TakeDownload remove a request through
 * TakeRequest, which moves an unstarted batch to the front and runs a local event loop until it
 * ends or the quit flag is raised. They then turn it into a result and let it go. Downloads share
 * the same map under a prefixed key and are capped by count and by bytes held.
 */
#include "web/AheadAnswers.h"

#include "web/Transfers.h"
#include "web/WebContext.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>

#include <memory>

namespace velmora {

// One request asked ahead: its batch of one and, once it has ended, its
// answer.
class AheadAnswers::Request : public QObject
{
    Q_OBJECT

public:
    Request(QObject *parent, QString key, QString group, QString target) :
        QObject(parent), key(std::move(key)), group(std::move(group)), target(std::move(target))
    {
    }

    const QString key;
    const QString group;
    const QString target;
    PageText form = PageText::Gbk;
    bool download = false; // a picture asked ahead: its body is stored by the taker
    bool done = false;
    FetchFailure failure = FetchFailure::None;
    int status = 0;
    QByteArray body; // the answer's body when it brought one
    // Owned by the request; LetGo stops it before the request is deleted.
    std::unique_ptr<TransferBatch> batch;

    // Called from the batch's answer callback. An unusable answer leaves body empty, while failure
    // and status are recorded either way.
    void End(TransferAnswer &answer)
    {
        done = true;
        failure = answer.failure;
        status = answer.status;
        if (answer.usable)
            body = std::move(answer.body);
        emit Ended();
    }

signals:
    void Ended();
};

AheadAnswers::AheadAnswers(WebContext &context, TransferRoom &room, QNetworkAccessManager &pages)
    : m_context(context), m_room(room), m_pages(pages)
{
    // The quit stops the fetching ahead at once.
    connect(&m_context.cancelled, &QuitFlag::Raised, this, &AheadAnswers::StopAll, Qt::QueuedConnection);
}

AheadAnswers::~AheadAnswers()
{
    // Any request still in the map is aborted and scheduled for deletion.
    StopAll();
}

AheadAnswers::Request *AheadAnswers::Add(const QString &key, const QString &group, const QString &target,
                                         int limitMs, bool download)
{
    auto *request = new Request(this, key, group, target);
    request->download = download;
    TransferTerms terms;
    terms.limitMs = limitMs;
    terms.purpose = download ? TransferPurpose::Download : TransferPurpose::Page;
    terms.retryIncomplete = true;
    std::vector<QNetworkRequest> requests{QNetworkRequest(QUrl(target, QUrl::TolerantMode))};
    request->batch = std::make_unique<TransferBatch>(m_context, m_room, m_pages, std::move(requests), terms,
                                                     TransferBatch::OnStarted(),
                                                     [request](int, TransferAnswer &answer) { request->End(answer); });
    m_requests.emplace(key, request);
    // It is queued at the back, and GiveRoom sends it out at once if the room has space.
    m_room.Queue(request->batch.get());
    m_room.GiveRoom();
    return request;
}

void AheadAnswers::FetchPage(const QString &key, const QString &group, const QString &target, int limitMs,
                             PageText form)
{
    // A key already present is not asked again, so the target and form first asked under a key
    // win.
    if (m_context.cancelled.load() || m_requests.count(key) > 0)
        return;
    if (!IsWebUrl(QUrl(target, QUrl::TolerantMode)))
        return;
    Request *request = Add(key, group, target, limitMs, false);
    request->form = form;
}

bool AheadAnswers::Has(const QString &key) const
{
    return m_requests.count(key) > 0;
}

std::optional<FetchResult> AheadAnswers::TextOf(const Request &request, bool checkBlocked) const
{
    // Not done here means the wait ended through the quit, so the result reads as cancelled.
    if (!request.done)
        return FetchResult::Failed(FetchFailure::Cancelled);
    if (request.failure != FetchFailure::None)
        return FetchResult::Failed(request.failure, request.status);
    QString text = PageBodyText(request.body, request.form);
    // Only GBK pages are checked for the blocked page, and only when taken. Returning nothing
    // makes the caller fetch the page again.
    if (checkBlocked && request.form == PageText::Gbk
        && IsBlockedPage(m_context.config.endpoints, request.target, text))
        return std::nullopt;
    return FetchResult::Answered(std::move(text), request.status);
}

std::optional<FetchResult> AheadAnswers::Peek(const QString &key) const
{
    const auto it = m_requests.find(key);
    if (it == m_requests.end() || !it->second->done)
        return std::nullopt;
    return TextOf(*it->second, false);
}

std::optional<FetchResult> AheadAnswers::Take(const QString &key)
{
    Request *request = TakeRequest(key);
    if (!request)
        return std::nullopt;
    std::optional<FetchResult> result = TextOf(*request, true);
    LetGo(request);
    return result;
}

std::optional<FetchResult> AheadAnswers::TakePage(const QString &target, PageText form)
{
    if (m_requests.empty())
        return std::nullopt;
    const auto it = m_requests.find(target);
    // A form mismatch leaves the request in the map for another taker.
    if (it == m_requests.end() || it->second->form != form)
        return std::nullopt;
    return Take(target);
}

AheadAnswers::Request *AheadAnswers::TakeRequest(const QString &key)
{
    const auto it = m_requests.find(key);
    if (it == m_requests.end())
        return nullptr;
    Request *request = it->second;
    // The request is erased before the wait, so a Drop or StopAll running during the wait cannot
    // let go of the request the caller is about to use.
    m_requests.erase(it);
    if (!request->done && !request->batch->Started()) {
        // Wanted now: it goes before the others still waiting for room.
        m_room.Queue(request->batch.get(), true);
        m_room.GiveRoom();
    }
    if (!request->done && !m_context.cancelled.load())
        WaitFor(*request);
    // Still not done means the quit ended the wait. The batch is taken off the queue and stopped,
    // so no answer arrives later.
    if (!request->done) {
        m_room.Unqueue(request->batch.get());
        request->batch->Stop();
    }
    return request;
}

// Waits until the request has ended or the program quits.
void AheadAnswers::WaitFor(Request &request)
{
    QEventLoop wait;
    // Ended is connected directly, while the quit is connected through the queue, as in the
    // constructor.
    connect(&request, &Request::Ended, &wait, &QEventLoop::quit);
    connect(&m_context.cancelled, &QuitFlag::Raised, &wait, &QEventLoop::quit, Qt::QueuedConnection);
    wait.exec();
}

void AheadAnswers::LetGo(Request *request)
{
    m_room.Unqueue(request->batch.get());
    request->batch->Stop();
    // deleteLater rather than delete, since the request may be ending inside one of its own
    // handlers.
    request->deleteLater();
}

void AheadAnswers::Drop(const QString &group)
{
    for (auto it = m_requests.begin(); it != m_requests.end();) {
        if (it->second->group != group) {
            ++it;
            continue;
        }
        LetGo(it->second);
        // erase returns the next iterator, which keeps the loop valid. The GiveRoom call
        // afterwards lets waiting requests take the places the aborted ones held.
        it = m_requests.erase(it);
    }
    m_room.GiveRoom();
}

void AheadAnswers::StopAll()
{
    for (auto &entry : m_requests)
        LetGo(entry.second);
    m_requests.clear();
}

namespace {
QString DownloadKey(const QString &target)
{
    // The prefix and the 0x1F separator keep download keys apart from page keys that are plain
    // addresses.
    return QStringLiteral("download") + QChar(0x1F) + target;
}
} // namespace

bool AheadAnswers::RoomForDownload() const
{
    int waiting = 0;
    qint64 held = 0;
    // Only downloads count here: unfinished ones count toward the number waiting, and finished
    // ones count by body size. With 47 waiting and 63 MiB held there is room for one more, while
    // 48 waiting or 64 MiB held leaves none.
    for (const auto &entry : m_requests) {
        const Request &r = *entry.second;
        if (!r.download)
            continue;
        if (r.done)
            held += r.body.size();
        else
            ++waiting;
    }
    return waiting < kMaxDownloadsAhead && held < kMaxAheadBytes;
}

void AheadAnswers::Download(const QString &group, const QString &target, int limitMs)
{
    if (target.isEmpty() || m_context.cancelled.load())
        return;
    const QString key = DownloadKey(target);
    if (m_requests.count(key) > 0 || !IsWebUrl(QUrl(target, QUrl::TolerantMode)) || !RoomForDownload())
        return;
    Add(key, group, target, limitMs, true);
}

std::optional<QByteArray> AheadAnswers::TakeDownload(const QString &target)
{
    if (m_requests.empty() || target.isEmpty())
        return std::nullopt;
    Request *request = TakeRequest(DownloadKey(target));
    if (!request)
        return std::nullopt;
    std::optional<QByteArray> body;
    // A failed or empty download gives nothing, but it is still let go.
    if (request->done && !request->body.isEmpty())
        body = std::move(request->body);
    LetGo(request);
    return body;
}

void AheadAnswers::ProcessArrivedAnswers()
{
    // User input events stay queued for the main loop.
    if (!m_requests.empty() && !m_context.cancelled.load())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

} // namespace velmora

#include "AheadAnswers.moc"
