/*
 * Keeps a crawl's overflow addresses in a GBK file in the app folder, taken under a lock file so
 * that crawls running at once write to different numbered names. Start tries the names in turn
 * through Take; Add only buffers encoded lines, Append writes the buffer at the end of the open
 * file and flushes it, and the destructor appends what is left before it closes the file and
 * releases the lock. Until Start has opened a file, Append returns false for any waiting lines.
 */
#include "collect/CrawlOverflowFile.h"

#include "collect/CollectLog.h"
#include "core/Gbk.h"

#include <QDir>

namespace velmora {

namespace {

const QString kBaseName = QStringLiteral("超出的网址");
const QString kExtension = QStringLiteral(".txt");

} // namespace

CrawlOverflowFile::CrawlOverflowFile(QString appFolder) : m_appFolder(std::move(appFolder))
{
    // Take changes m_path only when it succeeds, so until then it stays the unnumbered name.
    m_path = QDir(m_appFolder).filePath(FileName(1));
}

CrawlOverflowFile::~CrawlOverflowFile()
{
    // A failed last write is only logged, since a destructor cannot report it.
    if (m_file.isOpen() && !Append())
        qCWarning(lcCollect) << "the last overflow addresses could not be written:" << m_path;
    m_file.close();
    // The lock goes only after the file is closed.
    if (m_lock)
        m_lock->unlock();
}

QString CrawlOverflowFile::FileName(int n)
{
    // Any n of 1 or less gives the unnumbered name; FileName(3) gives "超出的网址_3.txt".
    return n <= 1 ? kBaseName + kExtension : kBaseName + QLatin1Char('_') + QString::number(n) + kExtension;
}

QString CrawlOverflowFile::FileName() const
{
    // m_taken is 0 before Start, which maps to the unnumbered name.
    return FileName(qMax(1, m_taken));
}

CrawlOverflowFile::Taking CrawlOverflowFile::Take(int n)
{
    const QString path = QDir(m_appFolder).filePath(FileName(n));
    auto lock = std::make_unique<QLockFile>(path + QStringLiteral(".lock"));
    // Only a lock whose process is gone is stale, however long a crawl runs.
    lock->setStaleLockTime(0);
    // tryLock(0) does not wait. LockFailedError means another process holds the name, so Start
    // tries the next one; any other error ends Start.
    if (!lock->tryLock(0)) {
        if (lock->error() == QLockFile::LockFailedError) {
            qCInfo(lcCollect) << "overflow file held by another crawl:" << path;
            return Taking::Held;
        }
        qCWarning(lcCollect) << "overflow file cannot be locked:" << path;
        return Taking::Failed;
    }
    m_file.setFileName(path);
    // Truncate empties an older file of the same name. If the open fails, the local lock is
    // destroyed and releases the lock.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qCWarning(lcCollect) << "overflow file cannot be created:" << path << m_file.errorString();
        return Taking::Failed;
    }
    m_lock = std::move(lock);
    m_path = path;
    m_taken = n;
    return Taking::Taken;
}

bool CrawlOverflowFile::Start()
{
    // The next name only while the one before is another crawl's.
    for (int n = 1; n <= kMaxAlternatives + 1; ++n) {
        switch (Take(n)) {
        case Taking::Taken:
            return true;
        case Taking::Failed:
            return false;
        case Taking::Held:
            break;
        }
    }
    return false;
}

void CrawlOverflowFile::Add(const QString &address)
{
    if (Full())
        return;
    // Each address is counted here, although it reaches disk only at the next Append.
    m_pending += TextToGbk(address) + QByteArrayLiteral("\r\n");
    ++m_count;
}

bool CrawlOverflowFile::Append()
{
    if (m_pending.isEmpty())
        return true;
    // The buffer is emptied before the write, so each batch is written at most once, whether or
    // not the write succeeds.
    const QByteArray bytes = std::exchange(m_pending, QByteArray());
    return m_file.isOpen() && m_file.write(bytes) == bytes.size() && m_file.flush();
}

} // namespace velmora
