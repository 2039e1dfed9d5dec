#pragma once

#include <QByteArray>
#include <QFile>
#include <QLockFile>
#include <QString>

#include <memory>

namespace velmora {

// The crawl's overflow file: item page addresses, GBK with CR LF, the lines
// that an import reads back. It lives in the app folder as "超出的网址.txt".
// A crawl takes it when its first address arrives and holds a lock on it
// (a lock file beside it) until the crawl ends; a crawl that finds it held
// by another crawl takes "超出的网址_2.txt", then _3 and so on, so that two
// crawls never write over each other's addresses. The addresses are
// appended a page at a time: what the crawl found is on disk even if it
// ends early, and nothing grows with the file but the file.
class CrawlOverflowFile
{
public:
    // The most addresses one file takes; the crawl ends there.
    static constexpr int kMaxAddresses = 100000;
    // "超出的网址.txt" and this many numbered ones after it.
    static constexpr int kMaxAlternatives = 99;

    explicit CrawlOverflowFile(QString appFolder);
    // Appends what is still waiting and lets the file go.
    ~CrawlOverflowFile();
    CrawlOverflowFile(const CrawlOverflowFile &) = delete;
    CrawlOverflowFile &operator=(const CrawlOverflowFile &) = delete;

    // "超出的网址.txt", or "超出的网址_N.txt" for the N-th crawl at once.
    static QString FileName(int n);

    // Takes the first file that no other crawl holds and creates it empty
    // (an older one of the same name is replaced). False when none could be
    // taken or created; Path() then names the first one tried.
    bool Start();
    const QString &Path() const { return m_path; }
    QString FileName() const;

    // One more address, kept until the next Append. Past kMaxAddresses
    // nothing more is taken.
    void Add(const QString &address);
    // Writes the addresses that came since the last call at the end of the
    // file; false when they could not be written.
    bool Append();
    int Count() const { return m_count; }
    bool Full() const { return m_count >= kMaxAddresses; }

private:
    enum class Taking { Taken, Held, Failed };
    Taking Take(int n);

    QString m_appFolder;
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
    QFile m_file;
    QByteArray m_pending;
    int m_count = 0;
    int m_taken = 0; // which file, 0 before Start
};

} // namespace velmora
