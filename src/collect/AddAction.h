#pragma once

#include "sources/Credentials.h"
#include "sources/RulePage.h"
#include "web/WebConfig.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

namespace velmora {

class ActionObserver;
class ItemList;
class ProgramState;
class UserPrompts;
class WebClient;

// The three modes of the mode selector (Combo1).
enum class CollectMode { SingleItem, WholeShop, ShopCategory };

// The selector's own text of each mode.
QString CollectModeText(CollectMode mode);
// The mode that the selector's text chooses: exactly "单件商品" is one item,
// exactly "整个店铺" the whole shop, any other text a shop category.
CollectMode CollectModeFromText(const QString &text);
// What choosing a mode puts into the address box.
QString ModeAddressPrompt(CollectMode mode);

// Steps that the add action and the import share.
// Runs RefreshCredentials with the pair limit of the collect actions when a
// refresh is due; without any working pair the open-platform route stays off
// (start-up parameter 35 becomes "0").
void RefreshCollectCredentials(ProgramState &state, WebClient &web, ActionObserver *observer,
                               const QDateTime &now);

// What an add action works on: the mode, the address the seller typed and
// the first and last list pages that the shop crawl reads.
struct ShopSearchInputs;

struct AddRequest
{
    CollectMode mode = CollectMode::SingleItem;
    // The mode selector's text as typed; empty stands for the text of the
    // mode. Only the exact "店铺分类" makes the shop search check categories.
    QString modeText;
    QString address;
    QString firstPage = QStringLiteral("1");
    QString lastPage = QStringLiteral("9999");
    // Item pages the shop search's category filter asks for at once.
    int itemPagesInFlight = kDefaultMaxInFlight;

    QString ModeText() const;
};

struct AddOutcome
{
    // False when the address was refused or belonged to another site (the
    // action then ended before it disabled anything), or named no item even
    // where the browser took it.
    bool ran = false;
    QStringList added;    // entries appended, in order
    int duplicates = 0;
    QString progressText; // the progress label at the end
    QString outputPath;   // what the output file box got
    RulePage crawlRules;  // as read at the start
    // The shop crawl: addresses past the entry limit, and where they went.
    int overflow = 0;
    QString overflowPath;
    // The shop showed no list pages and was searched instead.
    bool searched = false;
};

// "添加网址": checks the address, refreshes the credentials
// when due, and in single-item mode adds the one item with its title, read
// from the open platform or from the item page; in the shop modes it crawls
// the shop's list pages (ShopCrawl) or searches the shop (ShopSearch). Every
// step goes on after a failure, so the action always reaches its closing
// step and enables the controls again.
class AddAction
{
public:
    using Clock = std::function<QDateTime()>;

    // The window messages of the action.
    static const QString kWrongItemAddress;
    // Said when a single item's address names no item number, even where
    // the browser ends up; nothing is added then.
    static const QString kNoItemNumber;
    static const QString kWrongShopAddress;
    static const QString kAuctionSite;
    static const QString kWholesaleSite;
    static const QString kLoginFirst;
    static const QString kCollecting;
    // Entries longer than this as the first entry mean the item page was a
    // login or block page rather than the item.
    static constexpr int kLongFirstEntry = 120;

    AddAction(ProgramState &state, WebClient &web, UserPrompts &prompts,
              ActionObserver *observer = nullptr);

    // The clock for the credential refresh and the default output path.
    void SetClock(Clock clock) { m_clock = std::move(clock); }

    AddOutcome Run(ItemList &list, const AddRequest &request);
    // The shop search alone on inputs prepared earlier (the window's hidden
    // search button): the controls held, the search, the closing.
    AddOutcome RunShopSearch(ItemList &list, const AddRequest &request, const ShopSearchInputs &inputs);

    // "网址采集完成，成功采集" + count + "条记录，重复记录" + duplicates + "条".
    static QString SummaryText(qsizetype count, int duplicates);
    // Removes every U+0001 and every "26479;" from a title.
    static QString CleanTitle(const QString &title);
    // Whether start-up parameter 35 switches the open-platform route on: it
    // is off when the value is blank or reads as the number zero.
    static bool ApiInUse(const QString &parameter35) { return velmora::ApiInUse(parameter35); }
    // "1" when the address holds the regional marker (an empty marker is in
    // every non-empty address) or ".ny.", else "0".
    static QString RegionalFlag(const QString &address, const QString &regionalMarker);

    // The pages of the sibling copy tools, offered for addresses of other sites.
    QString AuctionToolPage() const;
    QString WholesaleToolPage() const;

private:
    bool AcceptsAddress(const AddRequest &request);
    // False when the address names no item: then nothing is added.
    bool AddSingleItem(ItemList &list, const QString &address, QString &seen, AddOutcome &outcome);
    // The item number of a single item's address, canonical, and the address
    // it was read from: the browser's final address for a short or shared
    // link. No number when neither names one.
    std::pair<QString, QString> ItemOfAddress(const QString &address);
    void CrawlShop(ItemList &list, const AddRequest &request, const QString &seen, AddOutcome &outcome);
    void Search(ItemList &list, const AddRequest &request, const ShopSearchInputs &inputs, AddOutcome &outcome);
    void Close(ItemList &list, AddOutcome &outcome, const QString &summary);
    QString TitleFromApi(const QString &itemNumber);
    QString TitleFromPage(const QString &address);
    void SetProgress(AddOutcome &outcome, const QString &text);

    ProgramState &m_state;
    WebClient &m_web;
    UserPrompts &m_prompts;
    ActionObserver *m_observer;
    Clock m_clock;
};

} // namespace velmora
