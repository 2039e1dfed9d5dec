#pragma once

#include "collect/CrawlTally.h"
#include "sources/ProgramState.h"
#include "sources/RulePage.h"
#include "web/FetchResult.h"
#include "web/WebConfig.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <deque>
#include <memory>

namespace velmora {

class ActionObserver;
class ItemList;
class UserPrompts;
class WebClient;
enum class CollectMode;

// The shop search (no button of its own; the crawl hands over to it): for shops whose own list pages
// are not recognised, the items come from the marketplace's shop search,
// page by page by result offset. In shop-category mode only the items whose
// item page names the category are kept. Only the numbers met in this search
// count as seen. The entry limit and the overflow file are the list crawl's
// (CrawlTally).
class ShopSearch
{
public:
    static constexpr int kDefaultLastPage = 20;
    static constexpr int kDefaultOffsetStep = 95;
    // However many the rule page names: the published rules need 21.
    static constexpr int kMaxResultPages = 100;
    // Keywords this long or longer are not keywords.
    static constexpr int kMaxKeywordLength = 68;
    // Item pages the category filter asks for ahead of the one it reads.
    static constexpr int kDefaultItemPagesInFlight = kDefaultMaxInFlight;
    // What those pages may hold at most, each counted at the largest answer
    // a page may be: fewer are asked ahead when pages may be large.
    static constexpr qint64 kMaxItemPageBytesAhead = 96LL * 1024 * 1024;

    ShopSearch(ProgramState &state, WebClient &web, UserPrompts &prompts, ActionObserver *observer, ItemList &list);
    ~ShopSearch();

    void SetItemPagesInFlight(int count) { m_inFlight = qMax(1, count); }

    // Fetches the search rule page and walks the result pages; the entries
    // appended, in order, and what went to the overflow file.
    // categoryFilter: the mode selector reads exactly "店铺分类" (the filter
    // then needs a category id too).
    CrawlCounts Run(const ShopSearchInputs &inputs, bool categoryFilter);

    // The index of the last result page: the rule page's slot, 20 when it
    // is no number, at most kMaxResultPages - 1; below 0 no page is asked for.
    static qint64 LastPageIndex(const RulePage &searchRules);
    // How many item pages the category filter asks for ahead: the limit in
    // flight, fewer when that many pages of the largest size allowed would
    // hold more than kMaxItemPageBytesAhead, and at least one.
    static int ItemPagesAhead(int inFlight, qint64 maxBodyBytes);

    // What the crawl prepares from the shop home page and the entered
    // address (all but the shop key stay empty in whole-shop mode).
    static ShopSearchInputs PrepareInputs(const QString &homePage, const QString &address, CollectMode mode,
                                          const RulePage &crawlRules);
    // The search address template with the shop key, range and keyword in.
    static QString SearchTemplate(const QString &addressTemplate, const ShopSearchInputs &inputs);
    // "网址采集完成，成功采集" + count + "条记录".
    static QString SummaryText(qsizetype count);

private:
    struct Candidate
    {
        QString number;
        QString title;
    };
    bool Stopped() const;
    QString FetchResultPage(const QString &address);
    void SearchResultPage(const QString &address);
    void Consider(Candidate candidate);
    void CheckFirstWaiting();
    bool InCategory(const FetchResult &itemPage, const QString &address);
    void Take(const Candidate &candidate);
    QString ItemPageAddress(const QString &number) const;

    ProgramState &m_state;
    WebClient &m_web;
    UserPrompts &m_prompts;
    ActionObserver *m_observer;
    ItemList &m_list;
    RulePage m_rules;
    QString m_categoryId;
    QSet<QString> m_seen;
    std::unique_ptr<CrawlTally> m_tally;
    // Candidates whose item pages are asked for ahead, in candidate order.
    std::deque<Candidate> m_waiting;
    int m_ahead = 1;
    int m_inFlight = kDefaultItemPagesInFlight;
};

} // namespace velmora
