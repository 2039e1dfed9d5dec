/*
 * Counts what one crawl takes and sends each candidate past kMaxEntries into a CrawlOverflowFile,
 * which is created with the first of them. The crawl calls Added or Duplicate for each candidate,
 * Overflow once AtLimit holds, and EndPage after each page so that the buffered addresses reach
 * disk. The tally owns the file, whose destructor writes any remainder.
 */
#include "collect/CrawlTally.h"

#include "collect/CollectLog.h"
#include "collect/CrawlOverflowFile.h"
#include "core/UserPrompts.h"
#include "sources/ItemAddress.h"
#include "sources/ProgramState.h"

namespace velmora {

CrawlTally::CrawlTally(ProgramState &state, UserPrompts &prompts) : m_state(state), m_prompts(prompts) {}

// Defined here, where CrawlOverflowFile is a complete type, as the unique_ptr member requires.
CrawlTally::~CrawlTally() = default;

QString CrawlTally::OverflowMessage(const QString &fileName)
{
    return QStringLiteral("为了保证数据下载的完整性，一次下载2000件商品以内，其他的网址记录在‘") + fileName
         + QStringLiteral("’，以后用导入网址的方式，再下载");
}

QString CrawlTally::NotWrittenMessage(const QString &fileName)
{
    return QStringLiteral("‘") + fileName
         + QStringLiteral("’无法写入，超出的网址没有保存，请检查软件所在文件夹是否可以写入后再采集");
}

QString CrawlTally::FullMessage(const QString &fileName)
{
    return QStringLiteral("超出的网址已达") + QString::number(CrawlOverflowFile::kMaxAddresses)
         + QStringLiteral("条，已记录在‘") + fileName + QStringLiteral("’，采集到此结束");
}

QString CrawlTally::OverflowAddress(const QString &marketItemPage, const QString &number)
{
    return QStringLiteral("http://") + BaseHost(marketItemPage) + QStringLiteral("/item.htm?id=") + number;
}

void CrawlTally::Added(const QString &entry)
{
    m_counts.added << entry;
    // accepted counts both entries and overflow addresses, so once AtLimit holds it stays true.
    ++m_counts.accepted;
}

void CrawlTally::StartOverflow()
{
    m_file = std::make_unique<CrawlOverflowFile>(m_state.AppFolder());
    const bool started = m_file->Start();
    m_counts.overflowPath = m_file->Path();
    // The message names the file this crawl writes, which another crawl's
    // lock may have made a numbered one.
    m_prompts.Message(OverflowMessage(m_file->FileName()));
    // The overflow message is given even when Start failed; the not-written message then follows
    // it.
    if (!started)
        ReportNotWritten();
}

bool CrawlTally::Overflow(const QString &number)
{
    if (m_counts.full)
        return false;
    if (!m_file)
        StartOverflow();
    // Addresses are still added when Start failed; the failure shows again at EndPage, but
    // ReportNotWritten speaks only once.
    m_file->Add(OverflowAddress(m_state.Roles().MarketItemPage, number));
    ++m_counts.accepted;
    ++m_counts.overflow;
    if (!m_file->Full())
        return true;
    // Once full, the page's addresses are written now, and any later call returns false at once.
    m_counts.full = true;
    EndPage();
    qCWarning(lcCollect) << "overflow file full, the crawl ends:" << m_file->Path();
    m_prompts.Message(FullMessage(m_file->FileName()));
    return false;
}

void CrawlTally::EndPage()
{
    if (m_file && !m_file->Append())
        ReportNotWritten();
}

void CrawlTally::ReportNotWritten()
{
    // At most one not-written message per tally, however many pages fail.
    if (m_notWrittenReported)
        return;
    m_notWrittenReported = true;
    qCWarning(lcCollect) << "overflow file could not be written:" << m_file->Path();
    m_prompts.Message(NotWrittenMessage(m_file->FileName()));
}

} // namespace velmora
