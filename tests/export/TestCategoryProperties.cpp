/*
 * Tests how an item page's "name:value" property list, separated by Tabs, becomes the category's
 * property ids, its typed-in input ids and values, the SKU aliases and the food-safety text.
 * `MappingRun` feeds `MapCategoryProperties` a fake fetcher that answers from a table and records
 * every address asked, so each test can check both the result and the requests. The category
 * schema comes from its published page, or, when that page holds no property objects, from the
 * mapping script, asked first without and then with the page's pairs. The simulator suite runs the
 * whole `CategoryProperties` path against simulated servers and checks that an open-platform
 * answer, when a pair allows one, is used instead of the mapping.
 */
#include "export/CategoryProperties.h"

#include "MarketSimSuite.h"
#include "export/PropertyAliases.h"
#include "sources/ApiClient.h"
#include "sources/ItemPageExtraction.h"
#include "sources/ProgramState.h"
#include "web/WebClient.h"

#include <QHash>
#include <QJsonObject>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

using namespace velmora;

namespace {

// Decodes UTF-8 literals so the Chinese names compare correctly with what the code builds.
QString L(const char *text)
{
    return QString::fromUtf8(text);
}

// The address built from the rules base plus the trimmed schema folder and the trimmed category
// id; `Map` pads both with spaces to show the trimming.
const QString kSchemaAddress = QStringLiteral("http://rules/soft/kavrel/schema/1001.htm");
// The script's first request ends with an empty "pna=". The second, keyed in the tests below,
// appends the encoded page pairs after it.
const QString kScriptAddress =
    QStringLiteral("http://rules/soft/kavrel/set/dx_list2.asp?t=985443583&cid=1001&pna=");
// A fixed "today", so the stock dates in the food-safety text are the same on every run.
const QDate kToday(2026, 12, 1);
// The food-safety text when the page gives no food labels and no dates: the product dates stay
// empty and both stock dates are today.
const QString kTodayDates = QStringLiteral(
    "product_date_end:;product_date_start:;stock_date_end:2026-12-01;stock_date_start:2026-12-01");

// A small category: "/" escaped as the rules server writes it, a mandatory
// property the pages below leave out, "其他" first under another property.
const char *const kSchema = R"({"cid":1001,"props":[
{"pid":20000,"name":"品牌","must":false,"multi":false,"is_input_prop":false,"parent_pid":0,"status":"normal"},
{"pid":20021,"name":"材质","must":false,"multi":false,"is_input_prop":false,"parent_pid":0,"status":"normal"},
{"pid":20608,"name":"风格","must":false,"multi":true,"is_input_prop":false,"parent_pid":0,"status":"normal"},
{"pid":1632501,"name":"型号","must":false,"multi":false,"is_input_prop":true,"parent_pid":0,"status":"normal"},
{"pid":13021751,"name":"货号","must":false,"multi":false,"is_input_prop":false,"parent_pid":0,"status":"normal"},
{"pid":20509,"name":"尺码","must":false,"multi":true,"is_input_prop":false,"parent_pid":0,"status":"normal"},
{"pid":20017,"name":"适用年龄","must":true,"multi":false,"is_input_prop":false,"parent_pid":0,"status":"normal"}
]}
propvalues=[
{"pid":20000,"pname":"品牌","name":"芊语","vid":3276581},
{"pid":20021,"pname":"材质","name":"棉\/氨纶","vid":3224386},
{"pid":20021,"pname":"材质","name":"&quot;真丝&quot;","vid":3224390},
{"pid":20608,"pname":"风格","name":"其他","vid":20214},
{"pid":20608,"pname":"风格","name":"通勤","vid":3267776},
{"pid":20608,"pname":"风格","name":"简约","vid":29947},
{"pid":20509,"pname":"尺码","name":"S","vid":28314},
{"pid":20509,"pname":"尺码","name":"M","vid":28315},
{"pid":20017,"pname":"适用年龄","name":"18-24周岁","vid":29961},
{"pid":20017,"pname":"适用年龄","name":"其他","vid":20213},
{"pid":7,"pname":"短","name":"通勤","vid":8}
]
)";

// One mapping run, with canned answers per address and a record of the fetches in the order they
// were made.
struct MappingRun
{
    // `QHash::value` gives an empty string for an address that is not in the table, which the
    // mapping treats as no answer.
    QHash<QString, QString> pages;   // address -> answer; others answer nothing
    QStringList asked;               // addresses fetched, in order
    int sizeCodeCalls = 0;

    // Only the page list, SKU list, aliases and dates vary between tests; the bases, folder and id
    // are fixed, with padding on the folder and id.
    CategoryPropertiesResult Map(const QString &pageList, const QString &skuList = QString(),
                                 const QString &aliases = QString(), const QString &dates = QString())
    {
        CategoryMappingInput input;
        input.rulesBase = QStringLiteral("http://rules/soft/");
        input.schemaFolder = QStringLiteral(" schema ");
        input.scriptBase = QStringLiteral("http://rules/soft/kavrel/set");
        input.categoryId = QStringLiteral("1001 ");
        input.pageList = pageList;
        input.dates = dates;
        input.skuPropertyList = skuList;
        input.aliases = aliases;
        input.today = kToday;
        CategoryMappingSources sources;
        // Records each address before answering, so a test can check both how many fetches there
        // were and their order.
        sources.fetchPage = [this](const QString &address) {
            asked << address;
            return pages.value(address);
        };
        // Routes every size-code lookup through `ApplySizeCodes` with an empty first argument.
        sources.sizeCodes = [this](const QString &text) {
            ++sizeCodeCalls;
            return ApplySizeCodes(QString(), text);
        };
        return MapCategoryProperties(input, sources);
    }
};

} // namespace

// Lists with fewer than two properties (empty, blank, or a single entry with or without its Tab)
// skip the schema entirely, so no fetch is made.
TEST(CategoryProperties, PagesWithFewerThanTwoPropertiesSkipTheMapping)
{
    for (const char *list : {"", "  ", "\t", "品牌:&nbsp;芊语\t", "品牌:&nbsp;芊语"}) {
        SCOPED_TRACE(list);
        MappingRun run;
        run.pages.insert(kSchemaAddress, L(kSchema));
        // The SKU property list still gets the size codes.
        const CategoryPropertiesResult r =
            run.Map(L(list), QStringLiteral(";20549:72380707;20509:28314"), QStringLiteral("20509:28314:S;"));
        // The SKU list still has its size codes applied: "20549:72380707" becomes "20549:29542"
        // while "20509:28314" is left as it was.
        EXPECT_EQ(r.properties, QStringLiteral(";20549:29542;20509:28314"));
        EXPECT_EQ(r.inputIds, QString());
        EXPECT_EQ(r.inputValues, QString());
        // The aliases come back exactly as passed; the removal of standard-size aliases tested
        // further down is not applied on this path.
        EXPECT_EQ(r.aliases, QStringLiteral("20509:28314:S;"));
        EXPECT_EQ(r.foodSafety, kTodayDates);
        EXPECT_TRUE(run.asked.isEmpty());
    }
}

// Each mapped pair comes out as "pid:vid;" with a trailing semicolon, in page order, and the
// fallback for a missing mandatory property is appended last.
TEST(CategoryProperties, PageValuesMapToTheCategoryIds)
{
    struct Case {
        const char *list;
        const char *properties;
        const char *inputIds;
        const char *inputValues;
    } cases[] = {
        // "\/" and entities in the schema are read plainly; the missing
        // mandatory property takes its "其他" value, not the style's.
        {"品牌:&nbsp;芊语\t材质:&nbsp;棉/氨纶\t", "20000:3276581;20021:3224386;20017:20213;", "", ""},
        {"品牌：芊语\t材质:\"真丝\"\t", "20000:3276581;20021:3224390;20017:20213;", "", ""},
        // A mandatory property the page gives is not filled again.
        {"适用年龄:&nbsp;18-24周岁\t品牌:&nbsp;芊语\t", "20017:29961;20000:3276581;", "", ""},
        // The page's "质地" is the category's "材质".
        {"质地:&nbsp;棉/氨纶\t适用年龄:&nbsp;其他\t", "20021:3224386;20017:20213;", "", ""},
        // Multi-valued: split at "&nbsp;" (spaces once decoded); a value of
        // another property with the same name does not count.
        {"风格:&nbsp;通勤&nbsp;简约\t适用年龄:其他\t", "20608:3267776;20608:29947;20017:20213;", "", ""},
        {"风格:&nbsp;通勤&nbsp;&nbsp;新潮\t适用年龄:其他\t", "20608:3267776;20017:20213;", "", ""},
        // Single-valued properties keep their spaces; the brand, mandatory
        // whatever the category says, then takes its first value.
        {"品牌:&nbsp;芊语 二号\t适用年龄:其他\t", "20000:3276581;20017:20213;", "", ""},
        // Typed-in values: the model under its brand, and the article number.
        {"品牌:&nbsp;芊语\t型号:&nbsp;QY-K7\t货号:&nbsp;QY1\t",
         "20000:3276581;20017:20213;", "1632501,13021751", "芊语;型号;QY-K7,QY1"},
        // The sale properties are never looked up; unknown names give nothing.
        {"尺码:&nbsp;S&nbsp;M\t颜色分类:&nbsp;白色\t产地:&nbsp;中国\t", "20017:20213;", "", ""},
    };
    // A fresh run for each case, so `asked` holds only this case's fetches.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.list);
        MappingRun run;
        run.pages.insert(kSchemaAddress, L(kSchema));
        // The second case also shows that a full-width colon separates a name from its value, and
        // that "&quot;" in the schema matches a plain quote on the page.
        const CategoryPropertiesResult r = run.Map(L(c.list));
        EXPECT_EQ(r.properties, L(c.properties));
        EXPECT_EQ(r.inputIds, L(c.inputIds));
        EXPECT_EQ(r.inputValues, L(c.inputValues));
        // A schema with property objects needs no mapping script.
        EXPECT_EQ(run.asked, QStringList{kSchemaAddress});
    }
}

// Here the brand has neither "must" nor any values, three properties are mandatory, and two
// typed-in labels hang under the food-safety parent 5000.
TEST(CategoryProperties, MandatoryFallbackAndParentValues)
{
    const QString schema = L(R"({"props":[
{"pid":20000,"name":"品牌","multi":false,"is_input_prop":false,"parent_pid":0,"status":"normal"},
{"pid":20040,"name":"产地","must":true,"multi":false,"is_input_prop":false,"parent_pid":0,"status":"normal"},
{"pid":20041,"name":"产区","must":true,"multi":false,"is_input_prop":false,"parent_pid":0,"status":"normal"},
{"pid":20042,"name":"批号","must":true,"multi":false,"is_input_prop":true,"parent_pid":0,"status":"normal"},
{"pid":5000,"name":"食品安全","must":false,"multi":false,"is_input_prop":false,"parent_pid":0,"status":"normal"},
{"pid":5001,"name":"生产许可证编号","must":false,"multi":false,"is_input_prop":true,"parent_pid":5000,"status":"normal"},
{"pid":5002,"name":"厂名","must":false,"multi":false,"is_input_prop":true,"parent_pid":5000,"status":"normal"}
]}propvalues=[
{"pid":20040,"name":"中国大陆","vid":3267370},
{"pid":20040,"name":"其它","vid":3267371},
{"pid":20041,"name":"福建","vid":41},
{"pid":20041,"name":"浙江","vid":42}
])");
    struct Case {
        const char *list;
        const char *properties;
        const char *inputIds;
        const char *inputValues;
    } cases[] = {
        // "其它" when there is no "其他"; the first value when neither; a
        // mandatory typed-in property without values takes the text.
        {"品牌:x\t包装:y\t", "20040:3267371;20041:41;", "20042", "其他"},
        {"产地:中国大陆\t产区:浙江\t批号:B7\t", "20040:3267370;20041:42;", "20042", "B7"},
        // Food labels under a parent: the parent's page value leads, later
        // labels join the same input value.
        {"产地:其它\t产区:福建\t批号:B\t食品安全:是\t生产许可证编号:SC1\t厂名:好物\t",
         "20040:3267371;20041:41;", "20042,5000", "B,是;厂名;好物;生产许可证编号;SC1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.list);
        MappingRun run;
        run.pages.insert(kSchemaAddress, schema);
        const CategoryPropertiesResult r = run.Map(L(c.list));
        EXPECT_EQ(r.properties, L(c.properties));
        EXPECT_EQ(r.inputIds, L(c.inputIds));
        // Input ids and input values are both comma-separated and line up by position: "20042"
        // with "B", and "5000" with the parent's value followed by its labels as "label;value"
        // pieces.
        EXPECT_EQ(r.inputValues, L(c.inputValues));
    }
}

// `ApplyModelWithoutInputIds` changes its arguments in place. When the ids are blank (a lone space
// counts) and the values hold "型号", the ids become the brand id and the last value is put in front
// of the values, joined by ";". Otherwise both are left untouched.
TEST(CategoryProperties, ModelWithoutInputIdsBelongsToTheBrand)
{
    struct Case {
        const char *ids, *values, *last;
        const char *expectedIds, *expectedValues;
    } cases[] = {
        {"", "型号;X1", "芊语", "20000", "芊语;型号;X1"},
        {" ", "a,型号", "v", "20000", "v;a,型号"},
        {"1632501", "芊语;型号;X1", "v", "1632501", "芊语;型号;X1"},
        {"", "X1", "v", "", "X1"},
    };
    for (const Case &c : cases) {
        QString ids = L(c.ids), values = L(c.values);
        ApplyModelWithoutInputIds(ids, values, L(c.last));
        EXPECT_EQ(ids, L(c.expectedIds));
        EXPECT_EQ(values, L(c.expectedValues));
    }
}

// The food labels on the page map to fixed keys in a fixed order; "厂名" fills both factory and
// supplier. None of these labels is a schema property, so the properties hold only the brand and
// the mandatory fallback.
TEST(CategoryProperties, FoodLabelsAndDates)
{
    MappingRun run;
    run.pages.insert(kSchemaAddress, L(kSchema));
    const QString list = L("品牌:&nbsp;芊语\t生产许可证编号:&nbsp;SC1\t产品标准号:&nbsp;GB/T 1\t厂名:&nbsp;好物\t"
                           "厂址:&nbsp;广州\t厂家联系方式:&nbsp;020\t配料表:&nbsp;面粉\t储藏方法:&nbsp;阴凉\t"
                           "保质期:&nbsp;180天\t食品添加剂:&nbsp;无\t");
    // The dates argument is "start#end": the part before "#" becomes product_date_start and the
    // part after becomes product_date_end, each normalised by `FoodSafetyDate`. The end is written
    // before the start.
    const CategoryPropertiesResult r = run.Map(list, QString(), QString(), QStringLiteral("2026/9/5#2026-11-20"));
    EXPECT_EQ(r.foodSafety, L("prd_license_no:SC1;design_code:GB/T 1;factory:好物;supplier:好物;factory_site:广州;"
                              "contact:020;mix:面粉;plan_storage:阴凉;period:180天;food_additive:无;"
                              "product_date_end:2026-11-20;product_date_start:2026-09-05;"
                              "stock_date_end:2026-12-01;stock_date_start:2026-12-01"));
    EXPECT_EQ(r.properties, L("20000:3276581;20017:20213;"));
    EXPECT_EQ(r.inputIds, QString());
}

// Dashes, slashes, dots, eight plain digits and year/month/day characters are all accepted, with
// single digits padded to two; a valid trailing time is dropped and surrounding spaces are
// trimmed. A bad month, a bad time, mixed separators, a missing day or text with no digits are
// returned unchanged.
TEST(CategoryProperties, ProductionDatesAreWrittenAsYearMonthDay)
{
    const struct {
        const char *page;
        const char *written;
    } cases[] = {
        {"2026-09-05", "2026-09-05"},
        {"2026/9/5", "2026-09-05"},
        {"2026.10.1", "2026-10-01"},
        {"20260905", "2026-09-05"},
        {"2026年9月5日", "2026-09-05"},
        {"2026年10月01日 8:30", "2026-10-01"},
        {"2026-09-05 08:30:15", "2026-09-05"},
        {" 2026/9/5 ", "2026-09-05"},
        // Not a date: kept as the page gave it.
        {"2026-13-01", "2026-13-01"},
        {"2026-09-05 25:00", "2026-09-05 25:00"},
        {"2026-9/5", "2026-9/5"},
        {"2026年9月", "2026年9月"},
        {"九月五日", "九月五日"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FoodSafetyDate(L(c.page)), L(c.written)) << c.page;

    // Both dates of the page go through it into the food-safety text.
    MappingRun run;
    run.pages.insert(kSchemaAddress, L(kSchema));
    const CategoryPropertiesResult r =
        run.Map(L("品牌:&nbsp;芊语\t保质期:&nbsp;180天\t"), QString(), QString(), L("2026年9月5日 10:00#2026/11/20 8:00"));
    EXPECT_TRUE(r.foodSafety.endsWith(L("product_date_end:2026-11-20;product_date_start:2026-09-05;"
                                        "stock_date_end:2026-12-01;stock_date_start:2026-12-01")))
        << r.foodSafety.toStdString();
}

// An alias entry "pid:vid:name;" is dropped when its name equals the schema's own name for that
// value id; a custom name, or a value id the schema lacks, keeps the entry. The first case keeps
// its unterminated last entry even though its name is the standard one.
TEST(CategoryProperties, AliasesOfStandardSizesAreRemoved)
{
    struct Case {
        const char *aliases;
        const char *expected;
    } cases[] = {
        // The last piece is never compared; the size codes apply first.
        {"20509:28314:S;20509:28315:中码;20509:28315:M", "20509:28315:中码;20509:28315:M"},
        {"20509:28314:S;20509:28315:M;", ""},
        {"20549:72380707:大码;20509:28999:S;", "20549:29542:大码;20509:28999:S;"},
        {"", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.aliases);
        MappingRun run;
        run.pages.insert(kSchemaAddress, L(kSchema));
        // Two page properties, so the mapping runs and the schema's size values are known to the
        // alias check.
        const CategoryPropertiesResult r = run.Map(L("品牌:芊语\t尺码:S M\t"), QString(), L(c.aliases));
        EXPECT_EQ(r.aliases, L(c.expected));
    }
}

// The script's first answer holds the property list; the second, keyed by the address carrying the
// pairs, adds value 77 for "材质".
TEST(CategoryProperties, SchemaWithoutPropertiesAsksTheMappingScript)
{
    MappingRun run;
    // No published page: the script gives the property list, then the
    // values for the page's pairs, with the query's stand-ins.
    run.pages.insert(kScriptAddress, L(kSchema));
    const QString withPairs =
        L(kSchema).replace(L("\"name\":\"其他\",\"vid\":20213}"),
                           L("\"name\":\"其他\",\"vid\":20213},{\"pid\":20021,\"name\":\"A&B#C%D/E\",\"vid\":77}"));
    // The key must match the built query exactly: the page's "&amp;" is decoded before encoding,
    // and the pairs include the mandatory "适用年龄" with its fallback value even though the page
    // lacks it.
    run.pages.insert(kScriptAddress + L("品牌佥芊语棻材质佥A洕B荩C薭D炃E棻适用年龄佥其他棻"), withPairs);
    const CategoryPropertiesResult r = run.Map(L("品牌:芊语\t材质:A&amp;B#C%D/E\t"));
    EXPECT_EQ(r.properties, L("20000:3276581;20021:77;20017:20213;"));
    // Three fetches: the schema page, which has no answer here, then the script without pairs and
    // the script with pairs.
    ASSERT_EQ(run.asked.size(), 3);
    EXPECT_EQ(run.asked.at(0), kSchemaAddress);
    EXPECT_EQ(run.asked.at(1), kScriptAddress);

    // A category id from the page never leaves its place in the address.
    MappingRun odd;
    CategoryMappingInput input;
    input.rulesBase = QStringLiteral("http://rules/soft/");
    input.schemaFolder = QStringLiteral("schema");
    input.scriptBase = QStringLiteral("http://rules/soft/kavrel/set");
    input.categoryId = QStringLiteral("../x?a=1&pna=#");
    input.pageList = L("品牌:芊语\t材质:棉\t");
    CategoryMappingSources sources;
    sources.fetchPage = [&odd](const QString &address) {
        odd.asked << address;
        return QString();
    };
    // Size codes pass the text through unchanged, since this run only checks addresses.
    sources.sizeCodes = [](const QString &text) { return text; };
    MapCategoryProperties(input, sources);
    // Even with empty answers the same three fetches are made.
    ASSERT_EQ(odd.asked.size(), 3);
    // The id is percent-encoded wherever it appears in an address, so its "/", "?", "&" and "#"
    // cannot change the path or add query fields.
    EXPECT_EQ(odd.asked.at(0), QStringLiteral("http://rules/soft/kavrel/schema/..%2Fx%3Fa%3D1%26pna%3D%23.htm"));
    EXPECT_TRUE(odd.asked.at(2).startsWith(
        QStringLiteral("http://rules/soft/kavrel/set/dx_list2.asp?t=985443583&cid=..%2Fx%3Fa%3D1%26pna%3D%23&pna=")));
}

// Against marketsim and the published rule set: the page-mode export of
// two demo items, one whose category is kept behind the mapping script.
class CategoryPropertiesSimTest : public MarketSimSuite
{
protected:
    // The simulator and its published rule set are started once for the whole suite; each test
    // gets fresh state in `SetUp`.
    static void SetUpTestSuite() { StartSuiteSimOnPublishedRules(); }
    void SetUp() override
    {
        MarketSimSuite::SetUp();
        state = std::make_unique<ProgramState>(sim->MakeAppFolder(2000, 5000));
        // Both rules bases point at the simulator, so no fallback lookup can leave it.
        state->RulesBase = sim->RulesBase();
        state->FallbackRulesBase = sim->RulesBase();
        // The published start-up page's values.
        state->SetParameter(Startup::CategorySchemaFolder, QStringLiteral("schema"));
        state->SetParameter(Startup::PropertyScriptBase, sim->Host(1) + QStringLiteral("/soft/kavrel/velmora_rules_v1"));
        state->SetParameter(Startup::ApiGateway, sim->Host(8) + QStringLiteral("/router/rest"));
        state->SetParameter(Startup::ApiSignMethod, QStringLiteral("md5"));
        state->SetParameter(Startup::ApiVersion, QStringLiteral("2.0"));
        state->SetParameter(Startup::ApiFormat, QStringLiteral("xml"));
        // Built after the parameters are set; the API client holds both the web client and the
        // state, so it comes last.
        web = std::make_unique<WebClient>(state->Web());
        api = std::make_unique<ApiClient>(*web, *state);
    }
    // Fetches the item page as a visitor would, reads the item rules and the size-code page, and
    // passes everything with the pair in force to `CategoryProperties`.
    CategoryPropertiesResult Export(const QString &item, const QString &cid, const QString &skus,
                                    const QString &aliases)
    {
        const QString page = web->FetchPage(sim->Host(2) + QStringLiteral("/item.htm?id=") + item, WaitMode::Long).text;
        EXPECT_FALSE(page.isEmpty());
        ItemPageExtractor extractor(*web, *state);
        const CategoryRulePages rulePages{extractor.ReadItemRules(), FetchSizeCodePage(*web, *state)};
        return CategoryProperties(*web, *api, state->Pairs.Active(), *state, item, page, cid, skus, aliases, kToday,
                                  rulePages);
    }
    // Turns the simulator's request log into path-and-query strings, so the tests can check which
    // rule pages and scripts were asked.
    QStringList Requests() const
    {
        QStringList list;
        for (const QJsonValue &entry : sim->Log()) {
            const QJsonObject object = entry.toObject();
            const QString query = object.value(QStringLiteral("query")).toString();
            list << object.value(QStringLiteral("path")).toString() + (query.isEmpty() ? QString() : QLatin1Char('?') + query);
        }
        return list;
    }

    std::unique_ptr<ProgramState> state;
    std::unique_ptr<WebClient> web;
    std::unique_ptr<ApiClient> api;
};

TEST_F(CategoryPropertiesSimTest, CategoryBehindTheMappingScript)
{
    // No app pair: the open platform answers nothing, the page is mapped.
    const CategoryPropertiesResult r = Export(QStringLiteral("628830417551"), QStringLiteral("50011277"),
                                              QStringLiteral(";20509:28314;20509:28315;20509:28316"),
                                              QStringLiteral("20509:28314:S;20509:28315:中码;20509:28316:L"));
    // The mapped pairs, with their trailing ";", come first and the SKU list follows unchanged.
    EXPECT_EQ(r.properties, QStringLiteral("20000:3276581;20021:3224386;20608:3267776;20608:900000001;20017:20213;"
                                           ";20509:28314;20509:28315;20509:28316"));
    EXPECT_EQ(r.inputIds, QStringLiteral("1632501,13021751"));
    EXPECT_EQ(r.inputValues, L("芊语;型号;QY-K7,QY2026301"));
    // The alias for "S" is dropped as a standard size; "中码" and "L" stay.
    EXPECT_EQ(r.aliases, L("20509:28315:中码;20509:28316:L"));
    // Here all four dates match the run's "today".
    EXPECT_EQ(r.foodSafety, QStringLiteral("product_date_end:2026-12-01;product_date_start:2026-12-01;"
                                           "stock_date_end:2026-12-01;stock_date_start:2026-12-01"));
    const QStringList requests = Requests();
    EXPECT_TRUE(requests.contains(QStringLiteral("/soft/kavrel/schema/50011277.htm"))) << requests.join(' ').toStdString();
    QStringList script;
    for (const QString &request : requests) {
        if (request.startsWith(QStringLiteral("/soft/kavrel/velmora_rules_v1/dx_list2.asp?")))
            script << request;
    }
    // Exactly two script requests: the first without pairs (its address ends in "pna="), the
    // second carrying them.
    ASSERT_EQ(script.size(), 2) << requests.join(' ').toStdString();
    EXPECT_TRUE(script.at(0).endsWith(QStringLiteral("cid=50011277&pna=")));
    // The page's pairs travel with "/" as its stand-in.
    EXPECT_TRUE(QUrl::fromPercentEncoding(script.at(1).toUtf8()).contains(L("质地佥棉炃氨纶棻"))) << script.at(1).toStdString();
}

// The published schema for this food category has property objects, so the script is never asked,
// and the food labels and production date come from the page.
TEST_F(CategoryPropertiesSimTest, FoodItemWithAPublishedSchema)
{
    const CategoryPropertiesResult r =
        Export(QStringLiteral("628830417552"), QStringLiteral("50013012"), QString(), QString());
    EXPECT_EQ(r.properties, QStringLiteral("20000:9000031;21541:9100031;20930:3266779;20040:3267371;"));
    EXPECT_EQ(r.inputIds, QStringLiteral("13021751"));
    EXPECT_EQ(r.inputValues, QStringLiteral("HW-F031"));
    EXPECT_EQ(r.foodSafety,
              L("prd_license_no:SC10844011100031;design_code:GB/T 20977;factory:广州好物食品有限公司;"
                "supplier:广州好物食品有限公司;factory_site:广东省广州市白云区太和镇食品路18号;contact:020-86001234;"
                "mix:小麦粉、白砂糖、芝麻、核桃仁;plan_storage:阴凉干燥处;period:180天;food_additive:碳酸氢钠;"
                "product_date_end:2026-11-20;product_date_start:2026-11-20;"
                "stock_date_end:2026-12-01;stock_date_start:2026-12-01"));
    for (const QString &request : Requests())
        EXPECT_FALSE(request.contains(QStringLiteral("dx_list2"))) << request.toStdString();
}

// With a pair in force, the item answer from the open platform is used as it stands and no schema
// page is fetched.
TEST_F(CategoryPropertiesSimTest, OpenPlatformAnswerComesFirst)
{
    state->Pairs.PutInForce(CredentialPair{QStringLiteral("5f845438552520564672de59dceddd99"), QStringLiteral("21734562")});
    // The expected values are read through the same API first, as Tab-separated properties, input
    // ids and input values.
    const ApiClient::ItemValues answer = api->ItemGet(
        QStringLiteral("628830417552"), QStringLiteral("props,input_pids,input_str"), state->Pairs.Active());
    ASSERT_TRUE(answer.has_value());
    const QStringList pieces = answer->split(QLatin1Char('\t'));
    ASSERT_GE(pieces.size(), 3);
    ASSERT_FALSE(pieces.at(0).isEmpty());
    // Clearing the log leaves only the requests made by `Export` for the check below.
    sim->ClearLog();
    const CategoryPropertiesResult r =
        Export(QStringLiteral("628830417552"), QStringLiteral("50013012"), QStringLiteral(";1:2"), QStringLiteral("a"));
    EXPECT_EQ(r.properties, pieces.at(0));
    EXPECT_EQ(r.inputIds, pieces.at(1));
    EXPECT_EQ(r.inputValues, pieces.at(2));
    EXPECT_EQ(r.foodSafety, api->ItemFoodSecurity(QStringLiteral("628830417552"), state->Pairs.Active()).value_or(QString()));
    EXPECT_TRUE(r.foodSafety.contains(QStringLiteral("SC10844011100031")));
    // The aliases passed in are returned untouched on this path.
    EXPECT_EQ(r.aliases, QStringLiteral("a"));
    for (const QString &request : Requests())
        EXPECT_FALSE(request.contains(QStringLiteral("schema"))) << request.toStdString();
}
