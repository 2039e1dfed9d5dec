#pragma once

#include "collect/CrawlTally.h"
#include "sources/ProgramState.h"
#include "sources/RulePage.h"
#include "web/FetchResult.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

namespace velmora {

class ActionObserver;
class ApiClient;
class CrawlTally;
class ItemList;
class UserPrompts;
class WebClient;
struct AddRequest;
struct ListArea;

// How a shop crawl ended.
struct ShopCrawlOutcome : CrawlCounts
{
    // The shop shows no list pages but a home page: the shop search takes
    // over with that page.
    bool searchInstead = false;
    QString homePage;
};

// Whole-shop and shop-category crawl by the shop's own list pages: the list
// address from the entered one, the first page with its login fallback, an
// embedded list address, then page by page the items of each page's item
// area. At most CrawlTally::kMaxEntries entries per crawl; every later item
// goes to the overflow file "超出的网址.txt" for a later import.
class ShopCrawl
{
public:
    static const QString kLoginQuestion;

    // seenNumbers is the add action's: "," and every listed number with a ",".
    ShopCrawl(ProgramState &state, WebClient &web, UserPrompts &prompts, ActionObserver *observer,
              const RulePage &crawlRules, ItemList &list, const QString &seenNumbers);
    ~ShopCrawl();

    ShopCrawlOutcome Run(const AddRequest &request);

    // The list address of the entered address in each shop mode.
    static QString WholeShopListAddress(const QString &address, const QString &listTemplate);
    static QString CategoryListAddress(const QString &address, const RulePage &crawlRules);
    // The pages to crawl: first and last as the boxes and the page count
    // give them; last below 1 means none. A box that holds no number counts
    // as its default (1 and 9999), a first page below 1 as 1, so that no
    // more pages are asked for than the shop has.
    struct PageRange
    {
        qint64 first = 1;
        qint64 last = 0;
    };
    static PageRange PagesToCrawl(int pageCount, const QString &firstBox, const QString &lastBox);
    // "网址采集完成，成功采集" + C + "条记录，重复记录" + D + "条，超出的" + O + "条".
    static QString OverflowSummary(int accepted, int duplicates, int overflow);
    // "共需采集商品列表" + last + "页，正在采集第" + p + "页", shown as each list
    // page is asked for.
    static QString PageProgress(qint64 lastPage, qint64 page);
    // The same + "，超出的商品网址" + O + "条" once addresses overflow.
    static QString OverflowProgress(qint64 lastPage, qint64 page, int overflow);
    // The list address that an embedded address of a page gives: the list
    // address's scheme, host and port followed by it; empty when what the
    // page holds would lead to another place (a user name, another host).
    static QString EmbeddedListAddress(const QString &listAddress, const QString &embedded);

private:
    bool IsListPage(const QString &page) const;
    QString FirstPage(QString &listAddress);
    void ListMethod(QString page, const QString &listAddress, const AddRequest &request);
    int PageCount(const QString &page) const;
    void CrawlPage(const QString &listAddress, qint64 page, qint64 lastPage);
    void ScanArea(const ListArea &area, qint64 page, qint64 lastPage);
    void AcceptCandidate(const QString &number, const QString &title);
    void Overflow(const QString &number, qint64 page, qint64 lastPage);
    QString TitleFromApi(const QString &number);
    FetchResult Fetch(const QString &address);
    QString FetchOrResolve(const QString &address);
    bool Cancelled() const;

    ProgramState &m_state;
    WebClient &m_web;
    UserPrompts &m_prompts;
    ActionObserver *m_observer;
    const RulePage &m_rules;
    ItemList &m_list;
    // The item numbers listed before and added since, without leading zeros.
    QSet<QString> m_seen;
    std::unique_ptr<ApiClient> m_api;
    std::unique_ptr<CrawlTally> m_tally;
    ShopCrawlOutcome m_outcome;
    // One list page at a time, decoded into the same buffer page after page.
    QString m_listPage;
};

} // namespace velmora
