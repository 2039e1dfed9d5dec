/*
 * Checks, with no network, the pure helpers behind shop crawling and shop search. These cover page
 * ranges from the first and last page boxes, list addresses derived from shop and category
 * addresses, and embedded list addresses held to the shop's host and port. They also cover
 * result-page limits, item-page read-ahead, overflow texts and the search template with the inputs
 * drawn from a shop page and address. Rule pages are built by hand with found set and one value
 * per slot, so each helper reads only the rules a case names.
 */
#include "collect/AddAction.h"
#include "collect/CrawlRules.h"
#include "collect/CrawlTally.h"
#include "collect/SearchRules.h"
#include "collect/ShopCrawl.h"
#include "collect/ShopSearch.h"

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// Sizes the values to every crawl slot and leaves the unnamed ones empty, so that indexing any
// slot by its enum value stays in range.
RulePage CrawlRulePage(std::initializer_list<std::pair<CrawlSlot, const char *>> values)
{
    RulePage page;
    page.found = true;
    page.values.resize(CrawlRules::kSlots);
    for (const auto &[slot, value] : values)
        page.values[int(slot)] = QString::fromUtf8(value);
    return page;
}

} // namespace

TEST(ShopCrawlAddresses, PageRange)
{
    // Each case gives the shop's page count, the raw text of both boxes and the expected range.
    // For example, 10 pages with boxes 2 and 4 give pages 2 to 4, while 3 pages with a first box
    // of 7 give 3 to 3 because the first page is capped at the page count.
    const struct {
        int pageCount;
        const char *first;
        const char *last;
        qint64 from;
        qint64 to; // below 1: no page
    } cases[] = {
        {10, "5", "3", 3, 3},      // first above last: only the last
        {10, "1", "9999", 1, 10},
        {10, "2", "4", 2, 4},
        {10, "1", "0", 0, 0},      // last page box 0: nothing
        {3, "7", "9999", 3, 3},    // first above the pages found: the last page
        {-2, "1", "9999", -2, -2}, // a negative count crawls nothing
        {10, "abc", "", 1, 10},    // boxes without a number keep their defaults
        {10, " 4 ", "6.9", 4, 6},
        // A first page below 1 counts as 1: never more pages than the shop has.
        {10, "-2147483648", "9999", 1, 10},
        {10, "0", "3", 1, 3},
        {10, "-5", "0", 0, 0},     // last page box 0 still crawls nothing
        {10, "-5", "-7", -7, -7},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.pageCount << " " << c.first << " " << c.last);
        // The boxes are read as text, so blanks and a fraction are handled inside PagesToCrawl: "
        // 4 " and "6.9" give 4 to 6.
        const ShopCrawl::PageRange range =
            ShopCrawl::PagesToCrawl(c.pageCount, QString::fromUtf8(c.first), QString::fromUtf8(c.last));
        EXPECT_EQ(range.first, c.from);
        EXPECT_EQ(range.last, c.to);
    }
}

TEST(ShopCrawlAddresses, ListAddresses)
{
    // Every {tburl} in the template becomes the scheme and host of the shop address. The shop's
    // path and query are dropped, including the address embedded in its query.
    EXPECT_EQ(ShopCrawl::WholeShopListAddress(QStringLiteral("http://shop1.taobao.com/index.htm?x=http://y"),
                                              QStringLiteral("{tburl}/search.htm?search=y&a={tburl}")),
              QStringLiteral("http://shop1.taobao.com/search.htm?search=y&a=http://shop1.taobao.com"));
    EXPECT_EQ(ShopCrawl::WholeShopListAddress(QStringLiteral("https://shop2.taobao.com"), QStringLiteral("{tburl}/s")),
              QStringLiteral("https://shop2.taobao.com/s"));

    // The separator before the key is removed together with the key and its value, up to the end
    // marker. So "&pageNo=3&v=1" leaves "&v=1", and a value that runs to the end of the address is
    // removed whole.
    const RulePage rules = CrawlRulePage({{CrawlSlot::PageNumberKey, "pageNo="},
                                          {CrawlSlot::PageNumberEnd, "&"},
                                          {CrawlSlot::PageNumberSeparator, "&"}});
    const struct {
        const char *address;
        const char *list;
    } cases[] = {
        {"http://s.taobao.com/category-1.htm?search=y&pageNo=3&v=1", "http://s.taobao.com/category-1.htm?search=y&v=1"},
        {"http://s.taobao.com/category-1.htm?search=y&pageNo=12", "http://s.taobao.com/category-1.htm?search=y"},
        // Without the separator in front only key and value go.
        {"http://s.taobao.com/category-1.htm?pageNo=2&search=y", "http://s.taobao.com/category-1.htm?&search=y"},
        // Every occurrence goes.
        {"http://s.taobao.com/c.htm?a=1&pageNo=2&b=1&pageNo=2", "http://s.taobao.com/c.htm?a=1&b=1"},
        {"http://s.taobao.com/category-1.htm?search=y", "http://s.taobao.com/category-1.htm?search=y"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ShopCrawl::CategoryListAddress(QString::fromUtf8(c.address), rules), QString::fromUtf8(c.list))
            << c.address;
}

TEST(ShopCrawlAddresses, EmbeddedListAddressStaysInTheShop)
{
    // The list address carries a port, so the cases show which embedded parts may join its scheme,
    // host and port. Only a path starting with "/" or a bare query is followed; anything that
    // could change the host or port gives an empty string.
    const QString list = QStringLiteral("http://shop1.taobao.com:8080/search.htm?search=y");
    const struct {
        const char *embedded;
        const char *address; // empty: not followed
    } cases[] = {
        {"/i/asynSearch.htm?mid=w-1&search=y", "http://shop1.taobao.com:8080/i/asynSearch.htm?mid=w-1&search=y"},
        {"?search=y", "http://shop1.taobao.com:8080?search=y"},
        // "@" would make the shop's host and port a user name.
        {"@evil.example/list", ""},
        {":8080@evil.example/list", ""},
        // Another port, another host.
        {":9090/list", ""},
        {".evil.example/list", ""},
        {"x/list", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ShopCrawl::EmbeddedListAddress(list, QString::fromUtf8(c.embedded)), QString::fromUtf8(c.address))
            << c.embedded;
    // Without a port only the scheme and host are kept, and the embedded path replaces the list's
    // path.
    EXPECT_EQ(ShopCrawl::EmbeddedListAddress(QStringLiteral("https://s.example/a"), QStringLiteral("/b")),
              QStringLiteral("https://s.example/b"));
}

TEST(ShopSearchAddresses, ResultPagesAndItemPagesAhead)
{
    // Only the last-page slot is set. LastPageIndex returns a zero-based index: text that is not a
    // number gives 20, a number above 99 is capped at 99, and -1 passes through to mean no pages.
    RulePage rules;
    rules.found = true;
    rules.values.resize(SearchRules::kSlots);
    const struct {
        const char *slot;
        qint64 last;
    } pages[] = {
        {"x", 20},          // no number: 21 pages
        {"20", 20},
        {"99", 99},
        {"100", 99},        // never more than 100 result pages
        {"1000000000", 99},
        {"-1", -1},         // none
    };
    for (const auto &p : pages) {
        rules.values[int(SearchSlot::LastPageIndex)] = QString::fromUtf8(p.slot);
        EXPECT_EQ(ShopSearch::LastPageIndex(rules), p.last) << p.slot;
    }

    // Read-ahead is bounded both by the requests in flight and by the largest body size. With 6 in
    // flight, 1 MiB bodies allow all 6, 32 MiB bodies allow 3 and a terabyte still allows 1; with
    // small bodies, even 200 in flight pass unchanged.
    const struct {
        int inFlight;
        qint64 maxBodyBytes;
        int ahead;
    } ahead[] = {
        {6, 1024 * 1024, 6},
        {6, 32LL * 1024 * 1024, 3}, // bounded by bytes
        {6, 1LL << 40, 1},          // at least the one being read
        {1, 1024, 1},
        {200, 1024, 200},
    };
    for (const auto &a : ahead)
        EXPECT_EQ(ShopSearch::ItemPagesAhead(a.inFlight, a.maxBodyBytes), a.ahead) << a.inFlight << " " << a.maxBodyBytes;
}

TEST(ShopCrawlAddresses, OverflowTexts)
{
    // An https host with a trailing slash still yields an http item.htm address with the id
    // appended.
    EXPECT_EQ(CrawlTally::OverflowAddress(QStringLiteral("https://item.taobao.com/"), QStringLiteral("42")),
              QStringLiteral("http://item.taobao.com/item.htm?id=42"));
    // The file name is placed between the quotes as given, so a numbered overflow file appears by
    // its own name.
    EXPECT_EQ(CrawlTally::OverflowMessage(QStringLiteral("超出的网址.txt")),
              QStringLiteral("为了保证数据下载的完整性，一次下载2000件商品以内，其他的网址记录在‘超出的网址.txt’，"
                             "以后用导入网址的方式，再下载"));
    EXPECT_EQ(CrawlTally::OverflowMessage(QStringLiteral("超出的网址_2.txt")),
              QStringLiteral("为了保证数据下载的完整性，一次下载2000件商品以内，其他的网址记录在‘超出的网址_2.txt’，"
                             "以后用导入网址的方式，再下载"));
    // The summary lists the records collected, the duplicates and the overflow count in that
    // order. The progress texts give the page total first, then the current page, then the
    // overflow count when there is one.
    EXPECT_EQ(ShopCrawl::OverflowSummary(2100, 3, 101),
              QStringLiteral("网址采集完成，成功采集2100条记录，重复记录3条，超出的101条"));
    EXPECT_EQ(ShopCrawl::OverflowProgress(53, 50, 7), QStringLiteral("共需采集商品列表53页，正在采集第50页，超出的商品网址7条"));
    EXPECT_EQ(ShopCrawl::PageProgress(53, 1), QStringLiteral("共需采集商品列表53页，正在采集第1页"));
    EXPECT_EQ(ShopSearch::SummaryText(8), QStringLiteral("网址采集完成，成功采集8条记录"));
}

TEST(ShopSearchAddresses, Template)
{
    // The base uses {zg} twice for the shop key and {n} for the result offset, which
    // SearchTemplate leaves in place. Its price filter holds the default bounds 0 and 100000000,
    // which low and high inputs replace.
    const QString base = QStringLiteral("http://s/search?nick={zg}&s={n}&f=price%5B0%2C100000000%5D&k={zg}");
    const struct {
        ShopSearchInputs inputs;
        const char *address;
    } cases[] = {
        {{QStringLiteral("%E5%BA%97"), {}, {}, {}, {}},
         "http://s/search?nick=%E5%BA%97&s={n}&f=price%5B0%2C100000000%5D&k=%E5%BA%97"},
        {{QStringLiteral("k"), QStringLiteral("5"), QStringLiteral(" 10 "), QStringLiteral("200"), {}},
         "http://s/search?nick=k&s={n}&f=price%5B10%2C200%5D&k=k"},
        {{QStringLiteral("k"), {}, {}, {}, QStringLiteral("%E6%9D%AF")},
         "http://s/search?nick=k&s={n}&f=price%5B0%2C100000000%5D&k=k&q=%E6%9D%AF"},
        {{QStringLiteral("k"), {}, QStringLiteral("  "), {}, QStringLiteral(" ")},
         "http://s/search?nick=k&s={n}&f=price%5B0%2C100000000%5D&k=k"},
    };
    // Low and high are trimmed before they replace the price bounds, and a keyword is appended as
    // "&q=". A blank low or keyword changes nothing. The category id is not placed into this base
    // even when it is given.
    for (const auto &c : cases)
        EXPECT_EQ(ShopSearch::SearchTemplate(base, c.inputs), QString::fromUtf8(c.address)) << c.address;
}

TEST(ShopSearchAddresses, Inputs)
{
    // The shop key is taken from the home page after the anchor, between its start and end
    // markers. The category id is tried with three start markers in turn, and query values end at
    // "&".
    const RulePage rules = CrawlRulePage({{CrawlSlot::ShopKeyAnchor, "shop-nick"},
                                          {CrawlSlot::ShopKeyStart, "data-nick=\""},
                                          {CrawlSlot::ShopKeyEnd, "\""},
                                          {CrawlSlot::CategoryIdStart, "category-"},
                                          {CrawlSlot::CategoryIdEnd, ".htm"},
                                          {CrawlSlot::CategoryIdSecondStart, "scid="},
                                          {CrawlSlot::QueryValueEnd, "&"},
                                          {CrawlSlot::RangeLowStart, "lowPrice="},
                                          {CrawlSlot::RangeHighStart, "highPrice="},
                                          {CrawlSlot::KeywordStart, "keyword="},
                                          {CrawlSlot::KeywordSecondStart, "q="},
                                          {CrawlSlot::CategoryIdThirdStart, "cid="}});
    // The nick holds non-ASCII text and a space. The expected key shows the text percent-encoded
    // as UTF-8 with the space left as is.
    const QString home = QStringLiteral("<div class=\"shop-nick\" data-nick=\"锦绣 家纺\">");
    // Used to probe the keyword length limit on both sides.
    const QString longKeyword(68, QLatin1Char('a'));
    const struct {
        const char *address;
        CollectMode mode;
        ShopSearchInputs expected; // the shop key is checked on its own
    } cases[] = {
        {"http://s/category-77.htm?lowPrice=10&highPrice=200&keyword=杯子", CollectMode::ShopCategory,
         {{}, QStringLiteral("77"), QStringLiteral("10"), QStringLiteral("200"), QStringLiteral("%E6%9D%AF%E5%AD%90")}},
        // The second and third category markers; a keyword already encoded stays.
        {"http://s/list.htm?scid=88&q=%B1%AD", CollectMode::ShopCategory,
         {{}, QStringLiteral("88"), {}, {}, QStringLiteral("%B1%AD")}},
        {"http://s/list.htm?cid=99&lowPrice=x", CollectMode::ShopCategory, {{}, QStringLiteral("99"), {}, {}, {}}},
        // A value that is no number is dropped, not replaced by a later pair's.
        {"http://s/category-abc.htm?scid=5", CollectMode::ShopCategory, {}},
        // The whole shop takes no filter at all.
        {"http://s/category-77.htm?lowPrice=10", CollectMode::WholeShop, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.address);
        // WholeShop mode leaves every filter empty, yet the shop key is still read from the home
        // page.
        const ShopSearchInputs inputs =
            ShopSearch::PrepareInputs(home, QString::fromUtf8(c.address), c.mode, rules);
        EXPECT_EQ(inputs.ShopKey, QStringLiteral("%E9%94%A6%E7%BB%A3 %E5%AE%B6%E7%BA%BA"));
        EXPECT_EQ(inputs.CategoryId, c.expected.CategoryId);
        EXPECT_EQ(inputs.RangeLow, c.expected.RangeLow);
        EXPECT_EQ(inputs.RangeHigh, c.expected.RangeHigh);
        EXPECT_EQ(inputs.Keyword, c.expected.Keyword);
    }
    // Keywords of 68 characters or more are dropped; 67 pass.
    const QString address = QStringLiteral("http://s/c.htm?keyword=");
    EXPECT_EQ(ShopSearch::PrepareInputs(home, address + longKeyword, CollectMode::ShopCategory, rules).Keyword, QString());
    EXPECT_EQ(ShopSearch::PrepareInputs(home, address + longKeyword.left(67), CollectMode::ShopCategory, rules).Keyword,
              longKeyword.left(67));
    // A shop key with "%" is taken as it stands.
    EXPECT_EQ(ShopSearch::PrepareInputs(QStringLiteral("shop-nick data-nick=\"a%20b\""), address,
                                        CollectMode::WholeShop, rules)
                  .ShopKey,
              QStringLiteral("a%20b"));
}
