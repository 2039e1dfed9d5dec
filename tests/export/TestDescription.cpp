#include "export/Description.h"

#include "MarketSimSuite.h"
#include "sources/ProgramState.h"
#include "sources/RulePage.h"
#include "web/BrowserBridge.h"
#include "web/WebClient.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

using namespace velmora;

namespace {

QString Utf8(const char *text)
{
    return QString::fromUtf8(text);
}

// A ProgramState in a temporary app folder with the start-up parameters the
// test names.
class State
{
public:
    explicit State(const std::map<int, const char *> &parameters = {}) : m_state(m_dir.path())
    {
        m_state.StartupParameters.resize(ProgramState::kStartupParameterCount);
        for (const auto &[n, value] : parameters)
            m_state.StartupParameters[n] = Utf8(value);
    }
    ProgramState &operator*() { return m_state; }

private:
    QTemporaryDir m_dir;
    ProgramState m_state;
};

RulePage Rules(const std::map<int, const char *> &slotValues)
{
    RulePage page;
    page.found = true;
    page.values.resize(40);
    for (const auto &[n, value] : slotValues)
        page.values[n] = Utf8(value);
    return page;
}

ReplacementTable Pairs(std::initializer_list<std::pair<const char *, const char *>> pairs)
{
    ReplacementTable table;
    int i = 0;
    for (const auto &[find, replacement] : pairs) {
        table.find[i] = Utf8(find);
        table.replace[i] = Utf8(replacement);
        ++i;
    }
    return table;
}

class FakeBridge : public BrowserBridge
{
public:
    QString ResolveFinalAddress(const QString &address) override
    {
        asked << address;
        return answer;
    }
    QString LoginHandOff(const QString &) override { return QString(); }
    int OpenInUserBrowser(const QString &) override { return 0; }

    QString answer;
    QStringList asked;
};

} // namespace

TEST(Description, CleaningFitsOneColumn)
{
    struct Case
    {
        const char *text;
        const char *expected;
    };
    const Case cases[] = {
        {"", ""},
        {"a,b,,c", "a，b，，c"},
        {"<p>a\r\n</p>\t<p>b</p>\n", "<p>a</p><p>b</p>"},
        // Pairs of spaces go; an odd one stays.
        {"a  b   c    d", "ab cd"},
        // Line breaks and tabs go first, so the spaces they separated pair up.
        {"a \t b", "ab"},
        {"Hot%21 100%2", "Hot! 100%2"},
        {"<img alt=\"\" src=\"x.jpg\" title=\"\">", "<img  src=\"x.jpg\" >"},
        {"<img alt=\"red\" title=\"t\">", "<img alt=\"red\" title=\"t\">"},
        {"<img ALT=\"\">", "<img ALT=\"\">"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CleanDescription(Utf8(c.text)), Utf8(c.expected)) << c.text;
}

TEST(Description, ScriptCleanUp)
{
    State state({{42, "var desc='"}, {43, "';"}, {44, "src=\"//"}, {45, "src=\"https://"}});
    struct Case
    {
        const char *text;
        const char *expected;
    };
    const Case cases[] = {
        {"var desc='<p>a</p> \\\r\n<img src=\"//x/1.jpg\">\\\n<b>\t  c</b>';",
         "<p>a</p><img src=\"https://x/1.jpg\"><b>c</b>"},
        {"a   b    c", "a bc"},
        {"<p>x</p>\\<p>y</p>", "<p>x</p><p>y</p>"},
        // Only the script's own line ends lose their backslash.
        {"C:\\dir and > \\ end", "C:\\dir and > end"},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CleanScriptDescription(Utf8(c.text), *state), Utf8(c.expected)) << c.text;

    // Parameters that the start-up page did not give change nothing.
    State bare;
    EXPECT_EQ(CleanScriptDescription(Utf8("var desc='<p>a,b</p>';"), *bare), Utf8("var desc='<p>a,b</p>';"));
}

TEST(Description, Replacements)
{
    struct Case
    {
        const char *text;
        ReplacementTable table;
        const char *expected;
    };
    const Case cases[] = {
        {"QQ:123 qq:123 Qq:123", Pairs({{"QQ:123", "QQ:999"}}), "QQ:999 qq:123 Qq:123"},
        // A find text of spaces only is ignored; an empty one too.
        {"a  b c", Pairs({{"  ", "X"}, {" ", "Y"}, {"", "Z"}}), "a  b c"},
        // The find text is used as typed, blanks included.
        {"a 123 b 1234", Pairs({{" 123 ", "-"}}), "a-b 1234"},
        // Pairs apply in order, each to what the earlier ones left.
        {"a", Pairs({{"a", "b"}, {"b", "c"}}), "c"},
        // What a pair puts in is not searched again by the same pair.
        {"aa", Pairs({{"a", "aa"}}), "aaaa"},
        {"call 138-0000", Pairs({{"138-0000", ""}}), "call "},
        {"电话：13800000000", Pairs({{"", ""}, {"", ""}, {"", ""}, {"", ""}, {"13800000000", "13900000000"}}),
         "电话：13900000000"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ApplyReplacements(Utf8(c.text), c.table), Utf8(c.expected)) << c.text;
}

// Replacements that hold the find texts of the pairs after them (found by
// fuzzing) multiply the text pair after pair: the text stops at four
// million characters and the later pairs are left out.
TEST(Description, ReplacementsThatMultiplyTheTextStop)
{
    const std::string hashes(1000, '#');
    const std::string letters(4096, 'a');
    struct Case
    {
        QString text;
        ReplacementTable table;
        QChar every; // the only character of the whole result
    };
    const Case cases[] = {
        {QString(2000, u'#'),
         Pairs({{"#", hashes.c_str()}, {"#", hashes.c_str()}, {"#", hashes.c_str()}, {"#", hashes.c_str()},
                {"#", hashes.c_str()}}),
         u'#'},
        {QString(300, u'a'), Pairs({{"a", letters.c_str()}, {"", ""}, {"a", letters.c_str()}}), u'a'},
    };
    constexpr qsizetype kLimit = 4 * 1024 * 1024;
    for (const Case &c : cases) {
        const QString result = ApplyReplacements(c.text, c.table);
        EXPECT_GT(result.size(), kLimit);
        EXPECT_LE(result.size(), kLimit + 1);
        EXPECT_EQ(result.count(c.every), result.size());
    }
}

TEST(Description, RemoveMarkedTags)
{
    struct Case
    {
        const char *text;
        const char *marker;
        const char *expected;
    };
    const Case cases[] = {
        {"", "item.htm", ""},
        {"   ", "item.htm", ""},
        {"<p>plain</p>", "item.htm", "<p>plain</p>"},
        // An item link is unwrapped: opening tag and first "</a>" go, its text stays.
        {"A<a href=\"http://m/item.htm?id=1\">link</a>B", "item.htm", "AlinkB"},
        {"<A HREF=\"item.htm?id=2\">x</A>y", "item.htm", "xy"},
        // "</a>" is preferred to an earlier "</A>".
        {"<a href=item.htm>x</A> y</a>z", "item.htm", "x</A> yz"},
        // Another marker: only the tag holding it goes, a closing tag stays.
        {"A<img src=\"http://img.host/x.jpg\"><p>t</p>B", "img.host", "A<p>t</p>B"},
        {"<a href=\"http://img.host/p\">x</a>", "img.host", "x</a>"},
        // The closing tag of a link may lie in the text before the next link.
        {"<a href=item.htm?1>x</a> mid <a href=item.htm?2>y</a> end", "item.htm", "x mid y end"},
        // Nested links take the closing tags in turn.
        {"<a item.htm?1>A<a item.htm?2>B</a>C</a>D", "item.htm", "ABCD"},
        // A closing tag taken out earlier does not end a later tag.
        {"<a item.htm?1>A<a item.htm?2 B</a>C>D", "item.htm", "AD"},
        // Two markers in one tag: the tag goes once.
        {"<a href=\"item.htm?id=1\" data=\"item.htm\">x</a>", "item.htm", "x"},
        // Head without "<" is kept whole.
        {"before item.htm>after", "item.htm", "before after"},
        {"<p>Hello <a href=\"item.htm\">", "item.htm", "<p>Hello "},
        // A tag that never ends stays as it is, with what comes after it.
        {"ok<a href=\"item.htm", "item.htm", "ok<a href=\"item.htm"},
        {"<a href=item.htm?1>x</a> and <a href=item.htm?2", "item.htm", "x and <a href=item.htm?2"},
        // The only ">" after the marker is that of the closing tag.
        {"a<a item.htm x</a>", "item.htm", "a<a item.htm x</a>"},
        // An empty marker removes nothing.
        {"<a href=x>y</a>", "", "<a href=x>y</a>"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RemoveMarkedTags(Utf8(c.text), Utf8(c.marker)), Utf8(c.expected))
            << c.text << " / " << c.marker;
}

TEST(Description, RemoveMarkedTagsOnLargeTexts)
{
    // About 2 MB: 20000 item links between paragraphs, and then 5000 links
    // whose closing tags all come at the end. (bench_page_fields times these
    // operations at two sizes.)
    QString text;
    QString expected;
    for (int i = 0; i < 20000; ++i) {
        const QString n = QString::number(i);
        text += QStringLiteral("<p>some description text, padded out a little</p><a href=\"http://m/item.htm?id=")
            + n + QStringLiteral("\">link ") + n + QStringLiteral("</a>");
        expected += QStringLiteral("<p>some description text, padded out a little</p>link ") + n;
    }
    for (int i = 0; i < 5000; ++i) {
        text += QStringLiteral("<a href=\"item.htm?x=%1\">n%1").arg(i);
        expected += QStringLiteral("n%1").arg(i);
    }
    for (int i = 0; i < 5000; ++i)
        text += QStringLiteral("</a>");
    ASSERT_GT(text.size(), 1'900'000);

    const QString result = RemoveMarkedTags(text, QStringLiteral("item.htm"));
    const QString cleaned = CleanDescription(text);
    const QString replaced = ApplyReplacements(text, Pairs({{"a", "b"}, {"<", "&lt;"}}));
    EXPECT_TRUE(result == expected);
    EXPECT_EQ(cleaned.count(QChar(0xFF0C)), 20000);
    EXPECT_EQ(replaced.count(QStringLiteral("&lt;")), text.count(u'<'));
}

TEST(Description, TagRemovalAfterPictures)
{
    State state({{36, "item.htm"}});
    const QString text = QStringLiteral("<img src=\"http://img.host/1.jpg\"><a href=\"item.htm?id=5\">more</a>");
    struct Case
    {
        const char *marker;
        bool pictures;
        bool links;
        const char *expected;
    };
    const Case cases[] = {
        {"img.host", true, false, "<a href=\"item.htm?id=5\">more</a>"},
        {"img.host", false, false, "<img src=\"http://img.host/1.jpg\"><a href=\"item.htm?id=5\">more</a>"},
        {"other.host", true, false, "<img src=\"http://img.host/1.jpg\"><a href=\"item.htm?id=5\">more</a>"},
        {"", true, false, "<img src=\"http://img.host/1.jpg\"><a href=\"item.htm?id=5\">more</a>"},
        {"img.host", false, true, "<img src=\"http://img.host/1.jpg\">more"},
        {"img.host", true, true, "more"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RemoveDescriptionTags(text, Utf8(c.marker), c.pictures, c.links, *state), Utf8(c.expected))
            << c.marker << c.pictures << c.links;

    // Without a link marker from the start-up page nothing is taken for a link.
    State bare;
    EXPECT_EQ(RemoveDescriptionTags(text, QString(), false, true, *bare), text);
}

// Picture host tags that the filter keeps stay as they are; the others go.
// Item links are unwrapped whatever the filter says.
TEST(Description, TagRemovalKeepsWhatTheFilterKeeps)
{
    State state({{36, "item.htm"}});
    const TagFilter keepY = [](QStringView tag) { return tag.contains(u"/y.jpg"); };
    const struct {
        const char *text;
        const char *marker;
        const char *expected;
    } cases[] = {
        {"<p><img src=\"http://img.host/x.jpg\"><img src=\"http://img.host/y.jpg\"></p>", "img.host",
         "<p><img src=\"http://img.host/y.jpg\"></p>"},
        {"<img src=\"http://img.host/y.jpg\">a<img alt=\"\" src=\"http://img.host/x.jpg\">b", "img.host",
         "<img src=\"http://img.host/y.jpg\">ab"},
        {"<a href=\"item.htm?id=5/y.jpg\">more</a>", "item.htm", "more"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RemoveMarkedTags(Utf8(c.text), Utf8(c.marker), keepY), Utf8(c.expected)) << c.text;
    const QString text = QStringLiteral("<img src=\"http://img.host/y.jpg\"><a href=\"item.htm?id=5\">more</a>");
    EXPECT_EQ(RemoveDescriptionTags(text, QStringLiteral("img.host"), true, true, *state, keepY),
              QStringLiteral("<img src=\"http://img.host/y.jpg\">more"));
}

TEST(Description, AddressFromItemPage)
{
    const std::map<int, const char *> firstForm = {
        {19, "descUrl"}, {20, ":'"}, {21, "'"}, {22, "item_desc"}, {23, "idesc"}};
    const std::map<int, const char *> secondForm = {{26, "g_desc"}, {27, "\""}, {28, "\""}, {29, "//"}, {30, "https://"}};
    std::map<int, const char *> both = firstForm;
    both.insert(secondForm.begin(), secondForm.end());
    struct Case
    {
        const char *page;
        std::map<int, const char *> slotValues;
        std::map<int, const char *> parameters;
        const char *expected;
    };
    const Case cases[] = {
        {"x descUrl:'http://d.host/item_desc?id=9&f=item_desc' g_desc=\"//d2/1\"", both, {},
         "http://d.host/idesc?id=9&f=idesc"},
        // The first form is missing: the second one.
        {"g_desc=\"//d2/1\"", both, {}, "https://d2/1"},
        // A blank first form counts as missing.
        {"descUrl:'  ' g_desc=\"//d2/1\"", both, {}, "https://d2/1"},
        // No replacement text in the rules: the address as found.
        {"descUrl:'//d.host/item_desc'", {{19, "descUrl"}, {20, ":'"}, {21, "'"}}, {}, "//d.host/item_desc"},
        {"desc3=[http://d3/x]", both, {{39, "desc3"}, {40, "=["}, {41, "]"}}, "http://d3/x"},
        {"<script>S.getScript('http://d4/desc.js');</script>", both, {{39, "desc3"}, {40, "=["}, {41, "]"}},
         "http://d4/desc.js"},
        {"<p>no address</p>", both, {}, ""},
        {"", {}, {}, ""},
    };
    for (const Case &c : cases) {
        State state(c.parameters);
        EXPECT_EQ(DescriptionAddress(Utf8(c.page), Rules(c.slotValues), *state), Utf8(c.expected)) << c.page;
    }
}

TEST(Description, BlankAddressSendsNoRequest)
{
    State state;
    FakeBridge bridge;
    bridge.answer = QStringLiteral("http://127.0.0.1:9/never");
    (*state).Web().bridge = &bridge;
    WebClient web((*state).Web());
    EXPECT_EQ(ObtainPageDescription(web, QStringLiteral("<p>no address</p>"), Rules({}), *state), QString());
    EXPECT_TRUE(bridge.asked.isEmpty());
}

class PageDescription : public MarketSimSuite
{
protected:
    static void SetUpTestSuite()
    {
        StartSuiteSim([](TempRules &pages) {
            pages.Write(QStringLiteral("desc/script.js"),
                        QByteArray("var desc='<p>\xe5\x8f\xb7 a</p> \\\r\n<img src=\"x.jpg\">\\\n<p>b</p>';"));
            pages.Write(QStringLiteral("desc/empty.js"), QByteArray());
        });
    }
};

TEST_F(PageDescription, FetchesAndCleansScript)
{
    ProgramState state(sim->MakeAppFolder(2000, 5000));
    state.StartupParameters.resize(ProgramState::kStartupParameterCount);
    state.SetParameter(Startup::DescriptionRemovedFirst, QStringLiteral("var desc='"));
    state.SetParameter(Startup::DescriptionRemovedSecond, QStringLiteral("';"));
    FakeBridge bridge;
    state.Web().bridge = &bridge;
    WebClient web(state.Web());
    const QString page = QStringLiteral("S.getScript('") + sim->RulesBase() + QStringLiteral("desc/script.js');");
    EXPECT_EQ(ObtainPageDescription(web, page, Rules({}), state), Utf8("<p>号 a</p><img src=\"x.jpg\"><p>b</p>"));
    EXPECT_TRUE(bridge.asked.isEmpty());
}

TEST_F(PageDescription, EmptyAnswerTriesTheBrowsersAddress)
{
    ProgramState state(sim->MakeAppFolder(2000, 5000));
    state.StartupParameters.resize(ProgramState::kStartupParameterCount);
    FakeBridge bridge;
    bridge.answer = sim->RulesBase() + QStringLiteral("desc/script.js");
    state.Web().bridge = &bridge;
    WebClient web(state.Web());
    const QString empty = sim->RulesBase() + QStringLiteral("desc/empty.js");
    const QString page = QStringLiteral("S.getScript('") + empty + QStringLiteral("');");
    EXPECT_EQ(ObtainPageDescription(web, page, Rules({}), state), Utf8("var desc='<p>号 a</p><img src=\"x.jpg\"><p>b</p>';"));
    EXPECT_EQ(bridge.asked, QStringList{empty});

    // Nothing from the browser either: the empty text.
    bridge.answer.clear();
    EXPECT_EQ(ObtainPageDescription(web, page, Rules({}), state), QString());
    state.Web().bridge = nullptr;
    EXPECT_EQ(ObtainPageDescription(web, page, Rules({}), state), QString());
}
