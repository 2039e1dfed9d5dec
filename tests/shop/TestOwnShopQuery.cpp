#include "shop/OwnShopQuery.h"
#include "shop/OwnShopRules.h"

#include "web/WebConfig.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

using namespace velmora;

namespace {

RulePage Rules(std::initializer_list<std::pair<OwnShopSlot, const char *>> values)
{
    RulePage page;
    page.found = true;
    page.values.resize(OwnShopRules::kSlots);
    for (const auto &[slot, value] : values)
        page.values[int(slot)] = QString::fromUtf8(value);
    return page;
}

// Entries "<li" with a number in "c-N" or "d=N;", a name between ">" and
// "<"; "top" marks a top-level one and "@@@@@@@@" ends the list.
RulePage EntryRules()
{
    return Rules({{OwnShopSlot::CategoryListStart, "<ul>"}, {OwnShopSlot::EntryStart, "<li"},
                  {OwnShopSlot::ListEnd, "@@@@@@@@"}, {OwnShopSlot::TopLevelMark, "top"},
                  {OwnShopSlot::TopLevelSecondMark, "first"}, {OwnShopSlot::NumberAnchor, "<a"},
                  {OwnShopSlot::NumberStart, "c-"}, {OwnShopSlot::NumberEnd, "."},
                  {OwnShopSlot::SecondNumberAnchor, "<b"}, {OwnShopSlot::SecondNumberStart, "d="},
                  {OwnShopSlot::SecondNumberEnd, ";"}, {OwnShopSlot::NameStart, ">"}, {OwnShopSlot::NameEnd, "<"}});
}

} // namespace

TEST(OwnShopQuery, AddressCheck)
{
    const struct {
        QString address;
        bool accepted;
    } cases[] = {
        {QStringLiteral("输入自己店的首页网址"), false}, // the placeholder has no "http"
        {QStringLiteral("   "), false},
        {QStringLiteral("http://shop1.taobao.com"), true},
        {QStringLiteral("http://s.taobao.com/") + QString(218, QLatin1Char('x')), true}, // 238 characters
        {QStringLiteral("http://s.taobao.com/") + QString(219, QLatin1Char('x')), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(OwnShopQuery::AcceptsAddress(c.address), c.accepted) << c.address.size();
    Endpoints roles;
    EXPECT_EQ(OwnShopQuery::AddressMessage(roles),
              QStringLiteral("输入自己店的首页网址，http://开头，如：http://shop12345678.taobao.com 或 "
                             "http://mingzi.taobao.com 或，http://mingzi.tmall.com"));
    EXPECT_EQ(OwnShopQuery::CategoryPageAddress(QStringLiteral("https://shop1.taobao.com/index.htm?x=1"),
                                                QStringLiteral("/category.htm")),
              QStringLiteral("https://shop1.taobao.com/category.htm"));
}

TEST(OwnShopQuery, Categories)
{
    const RulePage rules = EntryRules();
    const struct {
        const char *page;
        QStringList entries;
        QStringList ids;
    } cases[] = {
        // The text after the last entry marker is never read: three markers, two entries.
        {"<ul>x<li top<a c-1.>衣服<<li<b d=2;>T恤<<li<a c-3.>裤<", {"A=衣服", "A：T恤"}, {"1", "2"}},
        // Before <ul> nothing counts; the one character after it is skipped
        // too, which here is the "<" of the first entry, so only the second
        // one is read.
        {"<li top<a c-9.>早<<ul><li first<a c-1.>鞋<<li<b d=2;>  凉  鞋 <<li", {"A：凉鞋"}, {"2"}},
        // Blank names and numbers are skipped; a sub-category before any
        // top-level one takes "A".
        {"<ul>x<li<a c-5.>包<<li top<a c-.>无号<<li<a c-6.> <<li", {"A：包"}, {"5"}},
        // More than 14 characters of the end marker end the list after that entry.
        {"<ul>x<li top<a c-1.>甲<@@@@@@@@<li<a c-2.>乙<@@@@@@@@@@@@@@@@<li<a c-3.>丙<<li",
         {"A=甲", "A：乙"}, {"1", "2"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.page);
        const OwnShopCategories found = OwnShopQuery::ReadCategories(QString::fromUtf8(c.page), rules);
        EXPECT_EQ(found.entries, c.entries);
        EXPECT_EQ(found.ids, c.ids);
    }

    // The 27th top-level category comes after "Z".
    QString many = QStringLiteral("<ul>x");
    for (int i = 1; i <= 28; ++i)
        many += QStringLiteral("<li top<a c-%1.>类%1<").arg(i);
    const OwnShopCategories letters = OwnShopQuery::ReadCategories(many + QStringLiteral("<li"), rules);
    ASSERT_EQ(letters.entries.size(), 28);
    EXPECT_EQ(letters.entries.at(25), QStringLiteral("Z=类26"));
    EXPECT_EQ(letters.entries.at(26), QStringLiteral("[=类27"));
    EXPECT_FALSE(letters.cut);

    // The letters end at "~", the 62nd: the list ends before the 63rd
    // top-level category, whose sub-categories would have no letter either.
    for (const int topLevel : {62, 63, 65472 + 2}) {
        SCOPED_TRACE(topLevel);
        QString page = QStringLiteral("<ul>x");
        for (int i = 1; i <= topLevel; ++i)
            page += QStringLiteral("<li top<a c-%1.>类%1<<li<b d=%1;>子%1<").arg(i);
        const OwnShopCategories found = OwnShopQuery::ReadCategories(page + QStringLiteral("<li"), rules);
        ASSERT_EQ(found.entries.size(), 2 * OwnShopQuery::kMaxTopLevel);
        EXPECT_EQ(found.ids.size(), found.entries.size());
        EXPECT_EQ(found.entries.at(122), QStringLiteral("~=类62"));
        EXPECT_EQ(found.entries.last(), QStringLiteral("~：子62"));
        EXPECT_EQ(found.cut, topLevel > OwnShopQuery::kMaxTopLevel);
    }
    EXPECT_EQ(OwnShopQuery::kTooManyCategories, QStringLiteral("店铺类目超过62个，只列出前62个"));

    // An empty entry marker still ends.
    EXPECT_TRUE(OwnShopQuery::ReadCategories(QStringLiteral("abc"), Rules({})).entries.isEmpty());
}

TEST(OwnShopQuery, FirstItemAndLocation)
{
    const RulePage rules = Rules({{OwnShopSlot::FirstItemStart, "<rec>"}, {OwnShopSlot::FirstItemAnchor, "item"},
                                  {OwnShopSlot::FirstItemLinkStart, "href=\""}, {OwnShopSlot::FirstItemLinkEnd, "\""},
                                  {OwnShopSlot::ItemAddressPrefix, "http:"}});
    EXPECT_EQ(OwnShopQuery::FirstItemAddress(
                  QStringLiteral("<a item href=\"//x/0\"><rec>\n<a item href=\"//x/1\"><a item href=\"//x/2\">"), rules),
              QStringLiteral("http://x/1"));
    const struct {
        const char *place;
        const char *text;
    } places[] = {
        {"浙江杭州", "浙江/杭州"},       {"北京", "北京/北京"},         {"内蒙古呼和浩特", "内蒙古/呼和浩特"},
        {"黑龙江哈尔滨", "黑龙江/哈尔滨"}, {"内蒙古", "内蒙古/"},        {"海外", "海外/海外"},
    };
    for (const auto &p : places)
        EXPECT_EQ(OwnShopQuery::LocationText(QString::fromUtf8(p.place)), QString::fromUtf8(p.text)) << p.place;
}

TEST(OwnShopQuery, ChosenCategories)
{
    const OwnShopCategories categories{{QStringLiteral("A=上装"), QStringLiteral("A：T恤"), QStringLiteral("B=下装")},
                                       {QStringLiteral("10"), QStringLiteral("123"), QStringLiteral("456")}};
    const ChosenCategories none = ChooseCategories(categories, {false, false, false});
    EXPECT_EQ(none.names, QString());
    EXPECT_EQ(none.ids, QStringLiteral(","));
    const ChosenCategories two = ChooseCategories(categories, {false, true, true});
    EXPECT_EQ(two.names, QStringLiteral("A：T恤,B=下装,"));
    EXPECT_EQ(two.ids, QStringLiteral(",123,456,"));
}
