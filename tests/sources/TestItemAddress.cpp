#include "sources/ItemAddress.h"

#include <gtest/gtest.h>

using namespace velmora;

TEST(ItemAddress, ItemNumberFromAddress)
{
    const struct {
        const char *address;
        const char *number;
    } cases[] = {
        {"http://item.taobao.com/item.htm?id=12914310606&", "12914310606"},
        {"http://item.taobao.com/item.htm?id=12914310606", "12914310606"},
        {"https://detail.tmall.com/item.htm?spm=a1z10&id=613194640673&skuId=1", "613194640673"},
        // "id=" wins over "/item/", also at the end of a longer key.
        {"http://world.taobao.com/item/555.htm?seller_id=42&x=1", "42"},
        {"http://world.taobao.com/item/613194640673.htm", "613194640673"},
        {"http://world.taobao.com/item/613194640673", "613194640673"},
        {"item.taobao.com/item.htm?id=5", "0"},
        {"http://shop.taobao.com/index.htm", "0"},
        {"", "0"},
        // Not checked for digits.
        {"http://x/item.htm?id=abc", "abc"},
        {"http://x/item.htm?id=", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ItemNumberFromAddress(QString::fromUtf8(c.address)), QString::fromUtf8(c.number)) << c.address;
}

TEST(ItemAddress, AddressPrefix)
{
    const struct {
        const char *address;
        PrefixMode mode;
        const char *prefix;
    } cases[] = {
        {"http://shop1.taobao.com/category-1.htm?x=1", PrefixMode::Host, "http://shop1.taobao.com"},
        {"http://shop1.taobao.com/search/list/category-1.htm", PrefixMode::Folder, "http://shop1.taobao.com/search/list"},
        {"https://shop1.taobao.com/a/b.htm", PrefixMode::Host, "https://shop1.taobao.com"},
        {"https://shop1.taobao.com/a/b.htm", PrefixMode::Folder, "https://shop1.taobao.com/a"},
        // A rest without "/" is kept whole in both modes.
        {"http://shop1.taobao.com", PrefixMode::Host, "http://shop1.taobao.com"},
        {"http://shop1.taobao.com", PrefixMode::Folder, "http://shop1.taobao.com"},
        // "http://" is preferred wherever it occurs; the rest follows its first occurrence.
        {"https://a.com/go?to=http://b.com/x/y", PrefixMode::Host, "http://b.com"},
        {"junk http://h.com/p", PrefixMode::Host, "http://h.com"},
        {"ftp://h.com/p", PrefixMode::Host, ""},
        {"", PrefixMode::Folder, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AddressPrefix(QString::fromUtf8(c.address), c.mode), QString::fromUtf8(c.prefix)) << c.address;
}

TEST(ItemAddress, QueryValue)
{
    const struct {
        const char *text;
        const char *start;
        const char *end;
        const char *value;
    } cases[] = {
        {"http://s.taobao.com/search?q=abc&cat=5", "q=", "&", "abc"},
        {"http://s.taobao.com/search?q=abc&cat=5", "cat=", "&", "5"},
        // The fragment after the last "#" goes first.
        {"http://s.com/x?a=1&b=2#c=3", "b=", "&", "2"},
        {"http://s.com/x?a=1#b=2#c=3", "b=", "&", "2"},
        {"http://s.com/x?a=1#b=2", "b=", "&", ""},
        {"http://s.com/x?a=1", "z=", "&", ""},
        {"   ", "", "", ""},
        {"", "a", "b", ""},
        // An empty start marker keeps the whole text; an empty end marker
        // occurs at the start of any non-empty rest.
        {"abc&d", "", "&", "abc"},
        {"a=1", "a=", "", ""},
        {"a=", "a=", "&", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(QueryValue(QString::fromUtf8(c.text), QString::fromUtf8(c.start), QString::fromUtf8(c.end)),
                  QString::fromUtf8(c.value))
            << c.text << " / " << c.start;
}

TEST(ItemAddress, HostsOfBasesAndShops)
{
    const struct {
        const char *base;
        const char *host;
    } bases[] = {
        {"https://item.taobao.com", "item.taobao.com"},
        {"http://127.0.0.2:8080//", "127.0.0.2:8080"},
        {"item.taobao.com/", "item.taobao.com"},
    };
    for (const auto &b : bases)
        EXPECT_EQ(BaseHost(QString::fromUtf8(b.base)), QString::fromUtf8(b.host)) << b.base;

    const struct {
        const char *address;
        const char *root;
    } shops[] = {
        {"http://shop1.taobao.com/index.htm?x=1", "http://shop1.taobao.com"},
        {"https://shop2.taobao.com", "https://shop2.taobao.com"},
        // Every occurrence of the scheme goes, not only the first.
        {"http://shop3.taobao.com/go?to=http://x", "http://shop3.taobao.com"},
        // Neither scheme: "https://" in front of what stands before the first "/".
        {"xttp:shop4/list", "https://xttp:shop4"},
    };
    for (const auto &s : shops)
        EXPECT_EQ(ShopSchemeAndHost(QString::fromUtf8(s.address)), QString::fromUtf8(s.root)) << s.address;
}
