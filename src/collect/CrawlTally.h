#pragma once

#include <QString>
#include <QStringList>

#include <memory>

namespace velmora {

class CrawlOverflowFile;
class ProgramState;
class UserPrompts;

// What a crawl has taken so far, the list crawl's and the shop search's alike.
struct CrawlCounts
{
    QStringList added;  // the entries appended, in order
    int accepted = 0;   // entries added plus addresses sent to the overflow file
    int duplicates = 0;
    int overflow = 0;   // addresses in the overflow file
    QString overflowPath;
    // The overflow file took its last address: the crawl ended there.
    bool full = false;
};

// The entry limit that both crawls keep: at most kMaxEntries entries; the
// items after them go, as item page addresses, into the overflow file, up
// to its bound, where the crawl ends with one message.
class CrawlTally
{
public:
    static constexpr int kMaxEntries = 1999;

    CrawlTally(ProgramState &state, UserPrompts &prompts);
    ~CrawlTally();

    // The next candidate goes to the overflow file, not into the list.
    bool AtLimit() const { return m_counts.accepted >= kMaxEntries; }
    void Added(const QString &entry);
    void Duplicate() { ++m_counts.duplicates; }
    // Writes the item's address into the overflow file, taking the file
    // with the first one. False when the file is full: the crawl ends.
    bool Overflow(const QString &number);
    // Appends the overflow addresses of the page that ended.
    void EndPage();
    bool Ended() const { return m_counts.full; }
    const CrawlCounts &Counts() const { return m_counts; }

    // "为了保证数据下载的完整性，一次下载2000件商品以内，其他的网址记录在‘" + file
    // + "’，以后用导入网址的方式，再下载".
    static QString OverflowMessage(const QString &fileName);
    // Said once when the overflow file cannot be written, so that the
    // addresses past the limit are not lost without a word.
    static QString NotWrittenMessage(const QString &fileName);
    // Said when the overflow file has taken its last address.
    static QString FullMessage(const QString &fileName);
    // An overflow line: the item page with the http scheme.
    static QString OverflowAddress(const QString &marketItemPage, const QString &number);

private:
    void StartOverflow();
    void ReportNotWritten();

    ProgramState &m_state;
    UserPrompts &m_prompts;
    std::unique_ptr<CrawlOverflowFile> m_file;
    CrawlCounts m_counts;
    bool m_notWrittenReported = false;
};

} // namespace velmora
