#pragma once

#include "sources/ProgramState.h"
#include "sources/RulePage.h"
#include "web/WebConfig.h"

#include <QSet>
#include <QString>
#include <QStringList>

namespace velmora {

class ActionObserver;
class ItemList;
class WebClient;
enum class CollectMode;

// The shop search (hidden button Command16): for shops whose own list pages
// are not recognised, the items come from the marketplace's shop search,
// page by page by result offset. In shop-category mode only the items whose
// item page names the category are kept. No limit, no overflow file, and
// only the numbers met in this search count as seen.
class ShopSearch
{
public:
    static constexpr int kDefaultLastPage = 20;
    static constexpr int kDefaultOffsetStep = 95;
    // Keywords this long or longer are not keywords.
    static constexpr int kMaxKeywordLength = 68;
    // Item pages of one result page asked for at once by the category filter.
    static constexpr int kDefaultItemPagesInFlight = kDefaultMaxInFlight;

    ShopSearch(ProgramState &state, WebClient &web, ActionObserver *observer, ItemList &list);

    void SetItemPagesInFlight(int count) { m_inFlight = qMax(1, count); }

    // Fetches the search rule page and walks the result pages; the entries
    // appended, in order. categoryFilter: the mode selector reads exactly
    // "店铺分类" (the filter then needs a category id too).
    QStringList Run(const ShopSearchInputs &inputs, bool categoryFilter);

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
    QList<Candidate> ReadResultPage(const QString &address);
    QStringList PrefetchItemPages(const QList<Candidate> &candidates);
    bool InCategory(const QString &itemPage, const QString &address);
    QString ItemPageAddress(const QString &number) const;

    ProgramState &m_state;
    WebClient &m_web;
    ActionObserver *m_observer;
    ItemList &m_list;
    RulePage m_rules;
    QString m_categoryId;
    QSet<QString> m_seen;
    QStringList m_added;
    int m_inFlight = kDefaultItemPagesInFlight;
};

} // namespace velmora
