#include "export/CategoryProperties.h"

#include "core/TextHelpers.h"
#include "export/PropertyAliases.h"
#include "sources/ApiClient.h"
#include "sources/ItemPageExtraction.h"
#include "sources/ItemPageFields.h"
#include "sources/ProgramState.h"
#include "web/WebClient.h"

#include <QList>
#include <QSet>
#include <QStringList>
#include <QUrl>

#include <array>
#include <utility>

namespace velmora {

namespace {

// The page property table holds at most this many entries, and the standard
// size list this many values.
constexpr qsizetype kMaxPageEntries = 100;
constexpr qsizetype kMaxSizeValues = 101;

const QString kPropValues = QStringLiteral("propvalues");
const QString kPropValuesMark = QStringLiteral("propvalues=");
const QString kNbsp = QStringLiteral("&nbsp;");
const QString kOther = QStringLiteral("其他");

// Names whose values are never looked up among the category's values: the
// sale properties and the food labels.
bool IsUnsoughtName(const QString &name)
{
    static const QStringList names = {
        QStringLiteral("颜色分类"), QStringLiteral("尺码"),     QStringLiteral("鞋码"),
        QStringLiteral("生产许可证编号"), QStringLiteral("产品标准号"), QStringLiteral("厂名"),
        QStringLiteral("厂址"),     QStringLiteral("厂家联系方式"), QStringLiteral("配料表"),
        QStringLiteral("储藏方法"), QStringLiteral("食品添加剂"), QStringLiteral("保质期"),
    };
    return names.contains(name);
}

// The food-safety labels of the food page properties; "厂名" names the
// supplier too.
QStringList FoodLabels(const QString &name)
{
    static const QList<std::pair<QString, QStringList>> labels = {
        {QStringLiteral("生产许可证编号"), {QStringLiteral("prd_license_no")}},
        {QStringLiteral("产品标准号"), {QStringLiteral("design_code")}},
        {QStringLiteral("厂名"), {QStringLiteral("factory"), QStringLiteral("supplier")}},
        {QStringLiteral("厂址"), {QStringLiteral("factory_site")}},
        {QStringLiteral("厂家联系方式"), {QStringLiteral("contact")}},
        {QStringLiteral("配料表"), {QStringLiteral("mix")}},
        {QStringLiteral("储藏方法"), {QStringLiteral("plan_storage")}},
        {QStringLiteral("保质期"), {QStringLiteral("period")}},
        {QStringLiteral("食品添加剂"), {QStringLiteral("food_additive")}},
    };
    for (const auto &[label, keys] : labels) {
        if (label == name)
            return keys;
    }
    return {};
}

// Page names that the category lists under another name.
QString OtherNameOf(const QString &name)
{
    if (name == QStringLiteral("质地"))
        return QStringLiteral("材质");
    if (name == QStringLiteral("面料主材质含量"))
        return QStringLiteral("成分含量");
    if (name == QStringLiteral("性别"))
        return QStringLiteral("适用对象");
    return QString();
}

QString Quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

bool Has(QStringView text, const QString &marker)
{
    return FindMarker(text, marker) >= 0;
}

// A key with its value as the schema writes it: `key":value`.
bool KeyTest(QStringView object, const QString &key, const QString &value)
{
    return Has(object, key + QStringLiteral("\":") + value);
}

struct Found
{
    qsizetype at = -1;
    QStringView object;
};

// The object around a match at `at`: from the last "{" before it to the
// first "}" after the match.
QStringView ObjectAround(QStringView text, qsizetype at, qsizetype length)
{
    const qsizetype open = at > 0 ? text.left(at).lastIndexOf(QLatin1Char('{')) : -1;
    const qsizetype start = open < 0 ? 0 : open;
    const qsizetype close = text.indexOf(QLatin1Char('}'), at + length);
    const qsizetype end = close < 0 ? text.size() : close + 1;
    return text.mid(start, end - start);
}

Found FindObject(QStringView text, const QString &marker, qsizetype from = 0)
{
    const qsizetype at = marker.isEmpty() ? -1 : text.indexOf(marker, from);
    if (at < 0)
        return {};
    return {at, ObjectAround(text, at, marker.size())};
}

// The text between the ":" after `key` and the next `end`; empty when
// either is missing.
QString ValueAfter(QStringView object, const QString &key, QChar end)
{
    const qsizetype at = object.indexOf(key);
    if (at < 0)
        return QString();
    const qsizetype colon = object.indexOf(QLatin1Char(':'), at + key.size());
    if (colon < 0)
        return QString();
    const qsizetype stop = object.indexOf(end, colon + 1);
    if (stop < 0)
        return QString();
    return object.mid(colon + 1, stop - colon - 1).toString();
}

// The quoted text after the "name" key of an object.
QString NameOf(QStringView object)
{
    static const QString key = QStringLiteral("\"name\"");
    const qsizetype at = object.indexOf(key);
    if (at < 0)
        return QString();
    const qsizetype colon = object.indexOf(QLatin1Char(':'), at + key.size());
    if (colon < 0)
        return QString();
    const qsizetype open = object.indexOf(QLatin1Char('"'), colon + 1);
    if (open < 0)
        return QString();
    const qsizetype close = object.indexOf(QLatin1Char('"'), open + 1);
    if (close < 0)
        return QString();
    return object.mid(open + 1, close - open - 1).toString();
}

QString PidOf(QStringView object)
{
    return ValueAfter(object, QStringLiteral("\"pid\""), QLatin1Char(','));
}

QString VidOf(QStringView object)
{
    return ValueAfter(object, QStringLiteral("\"vid\""), QLatin1Char('}'));
}

// "pid:vid;" of a value object, or empty when either is shorter than two
// characters.
QString PairOf(QStringView object)
{
    const QString pid = CleanField(PidOf(object));
    const QString vid = CleanField(VidOf(object));
    if (pid.size() < 2 || vid.size() < 2)
        return QString();
    return pid + QLatin1Char(':') + vid + QLatin1Char(';');
}

// The name of a page entry: the text before its first ":", or before its
// first "：" when it has no ":"; the rest is its value.
std::pair<QString, QString> SplitEntry(const QString &entry)
{
    qsizetype at = entry.indexOf(QLatin1Char(':'));
    if (at < 0)
        at = entry.indexOf(QChar(0xFF1A));
    if (at < 0)
        return {entry, QString()};
    return {entry.left(at), entry.mid(at + 1)};
}

QString WithoutOuterNbsp(QString value)
{
    if (value.startsWith(kNbsp))
        value.remove(0, kNbsp.size());
    if (value.endsWith(kNbsp))
        value.chop(kNbsp.size());
    return value;
}

// Whether `id` is one of the comma-separated ids of the list.
bool ListHas(const QString &list, const QString &id)
{
    return !list.isEmpty() && list.split(QLatin1Char(',')).contains(id);
}

void AppendToList(QString &list, const QString &value)
{
    if (!list.isEmpty())
        list += QLatin1Char(',');
    list += value;
}

QString SchemaText(const QString &page)
{
    QString text = page;
    text.replace(QStringLiteral("\\/"), QStringLiteral("/"));
    return DecodeEntities(text);
}

struct PageEntry
{
    QString name;
    QString value;
};

// The property part and the value part of a schema.
struct SchemaParts
{
    QStringView properties;
    QStringView values;
};

SchemaParts Split(const QString &schema)
{
    const QStringView text(schema);
    const qsizetype mark = text.indexOf(kPropValues);
    if (mark >= 0)
        return {text.left(mark), text.mid(mark + kPropValues.size())};
    const QString status = QStringLiteral("status\"");
    const qsizetype last = text.lastIndexOf(status);
    if (last < 0)
        return {QStringView(), text};
    return {text.left(last + status.size()), text.mid(last + status.size())};
}

// What the schema says about one page property. A property the schema does
// not list has no pid, no parent and none of the flags.
struct PropertyTraits
{
    QString pid;
    QString parent = QStringLiteral("0");
    bool multi = false;
    bool must = false;
    bool typedIn = false;

    bool HasParent() const { return parent != QStringLiteral("0"); }
};

PropertyTraits TraitsOf(const SchemaParts &parts, const QString &name)
{
    PropertyTraits traits;
    const Found property = FindObject(parts.properties, Quoted(name));
    if (property.at < 0)
        return traits;
    const QStringView object = property.object;
    traits.multi = !KeyTest(object, QStringLiteral("multi"), QStringLiteral("false"));
    traits.must = !KeyTest(object, QStringLiteral("must"), QStringLiteral("false")) || name == QStringLiteral("品牌");
    traits.typedIn = !KeyTest(object, QStringLiteral("is_input_prop"), QStringLiteral("false"))
                     || name == QStringLiteral("货号") || name == QStringLiteral("款号");
    if (name == QStringLiteral("型号") || name == QStringLiteral("系列")) {
        traits.parent = QStringLiteral("20000");
    } else {
        const QString given = ValueAfter(object, QStringLiteral("parent_pid\""), QLatin1Char(','));
        if (!IsBlank(given))
            traits.parent = given;
    }
    traits.pid = PidOf(object);
    return traits;
}

// The values of a page entry: a property that takes several values lists
// them apart by "&nbsp;", or by spaces when there is no "&nbsp;".
QStringList ValuesOf(const PageEntry &row, bool multi)
{
    if (!multi)
        return {row.value};
    QStringList values = row.value.split(kNbsp);
    if (values.size() == 1 && values.first().contains(QLatin1Char(' ')))
        values = row.value.split(QLatin1Char(' '));
    return values;
}

// The category's schema page on the rules server.
QString FetchSchema(const CategoryMappingInput &input, const CategoryMappingSources &sources,
                    const QString &encodedId)
{
    return SchemaText(sources.fetchPage(input.rulesBase + QStringLiteral("kavrel/") + TrimSpaces(input.schemaFolder)
                                        + QLatin1Char('/') + encodedId + QStringLiteral(".htm")));
}

// The list that names the category's mandatory properties: the schema
// itself when it carries values, else the mapping script's answer for the
// category alone.
QString PropertyListFor(const QString &schema, const CategoryMappingSources &sources, const QString &scriptAddress)
{
    if (schema.contains(kPropValuesMark))
        return schema;
    QString propertyList = SchemaText(sources.fetchPage(scriptAddress));
    if (!IsBlank(propertyList))
        propertyList += kPropValuesMark;
    return propertyList;
}

// Mandatory properties the page leaves out get the value "其他".
void AddMissingMandatory(const QString &propertyList, QStringList &entries)
{
    QSet<QString> pageNames;
    for (const QString &entry : std::as_const(entries))
        pageNames.insert(CleanField(SplitEntry(entry).first));
    const QStringView propertyPart = QStringView(propertyList).left(propertyList.indexOf(kPropValuesMark));
    const QString mustTrue = QStringLiteral("must\":true");
    for (qsizetype pos = 0;;) {
        const Found must = FindObject(propertyPart, mustTrue, pos);
        if (must.at < 0)
            break;
        pos = must.at + mustTrue.size();
        const QString name = NameOf(must.object);
        if (!name.isEmpty() && !pageNames.contains(name)) {
            entries.append(name + QLatin1Char(':') + kOther);
            pageNames.insert(name);
        }
    }
}

// The page entries as names and values, bounded.
QList<PageEntry> PageTable(const QStringList &entries)
{
    QList<PageEntry> table;
    for (const QString &entry : entries) {
        if (table.size() >= kMaxPageEntries)
            break;
        const auto [rawName, rawValue] = SplitEntry(entry);
        table.append({CleanField(rawName), WithoutOuterNbsp(CleanField(rawValue))});
    }
    return table;
}

// A schema without property objects: the mapping script answers for the
// category and the pairs of this page. Characters that would end or split
// the query travel as stand-ins the script turns back.
QString AskMappingScript(const CategoryMappingSources &sources, const QString &scriptAddress,
                         const QList<PageEntry> &table)
{
    QString pairs;
    for (const PageEntry &row : table) {
        if (!IsBlank(row.name) && !IsBlank(row.value))
            pairs += row.name + QStringLiteral("佥") + row.value + QStringLiteral("棻");
    }
    pairs.replace(QLatin1Char('&'), QStringLiteral("洕"));
    pairs.replace(QLatin1Char('#'), QStringLiteral("荩"));
    pairs.replace(QLatin1Char('%'), QStringLiteral("薭"));
    pairs.replace(QLatin1Char('/'), QStringLiteral("炃"));
    return DecodeEntities(sources.fetchPage(scriptAddress + pairs));
}

// Looks a page value up among the category's values and adds its pair when
// the value found belongs to the property (by name, by pid or by the name
// the category gives it). Returns whether one did.
bool AddListedValue(const SchemaParts &parts, const QString &name, const QString &pid, const QString &value,
                    QString &properties)
{
    const QString otherName = OtherNameOf(name);
    const QString quotedValue = Quoted(value);
    for (qsizetype pos = 0;;) {
        const Found found = FindObject(parts.values, quotedValue, pos);
        if (found.at < 0)
            return false;
        pos = found.at + quotedValue.size();
        const bool belongs = Has(found.object, Quoted(name))
                             || (!pid.isEmpty() && Has(found.object, QLatin1Char(':') + pid + QLatin1Char(',')))
                             || (!otherName.isEmpty() && Has(found.object, Quoted(otherName)));
        if (belongs) {
            properties += PairOf(found.object);
            return true;
        }
    }
}

// The page value of a property's parent (a model's brand), found by the
// parent's name in the schema; empty for a property without a parent.
QString ParentPageValue(const SchemaParts &parts, const QList<PageEntry> &table, const PropertyTraits &traits)
{
    QString parentValue;
    if (!traits.HasParent())
        return parentValue;
    const Found parentObject =
        FindObject(parts.properties, QStringLiteral("\"pid\":") + traits.parent + QLatin1Char(','));
    const QString parentName = parentObject.at >= 0 ? NameOf(parentObject.object) : QString();
    for (const PageEntry &other : table) {
        if (!parentName.isEmpty() && other.name == parentName)
            parentValue = other.value;
    }
    return parentValue;
}

// A typed-in value under a parent property (a model under its brand) is
// written after the parent's own page value.
void AddTypedInValue(const QString &parentValue, const PropertyTraits &traits, const QString &entryPid,
                     const QString &name, const QString &value, CategoryPropertiesResult &result)
{
    const QString grouped = parentValue + QLatin1Char(';') + name + QLatin1Char(';') + value;
    if (!ListHas(result.inputIds, entryPid)) {
        AppendToList(result.inputIds, entryPid);
        AppendToList(result.inputValues, traits.HasParent() ? grouped : value);
    } else if (traits.HasParent()) {
        const qsizetype at = parentValue.isEmpty() ? -1 : result.inputValues.indexOf(parentValue);
        if (at >= 0)
            result.inputValues.replace(at, parentValue.size(), grouped);
        else
            AppendToList(result.inputValues, grouped);
    }
}

// The category's "other" value of a property, or else its first one; a null
// view when the category lists none.
QStringView OtherOrFirstValue(QStringView values, const QString &pid)
{
    const QString key = QStringLiteral("\"pid\":") + pid + QLatin1Char(',');
    QStringView first;
    for (qsizetype pos = 0;;) {
        const Found value = FindObject(values, key, pos);
        if (value.at < 0)
            break;
        pos = value.at + key.size();
        if (first.isNull())
            first = value.object;
        const QString name = NameOf(value.object);
        if (name.contains(kOther) || name.contains(QStringLiteral("其它")) || name.contains(QStringLiteral("other")))
            return value.object;
    }
    return first;
}

// A mandatory property that found no value takes the category's "other"
// value, or else its first one; a typed-in property without either keeps
// the page value as its input value.
void AddMandatoryFallback(const SchemaParts &parts, const PropertyTraits &traits, const QString &entryPid,
                          const QString &value, CategoryPropertiesResult &result)
{
    if (IsBlank(entryPid) || !traits.must || Has(result.inputIds, entryPid) || Has(result.properties, entryPid))
        return;
    const QStringView chosen = OtherOrFirstValue(parts.values, entryPid);
    if (!chosen.isNull()) {
        result.properties += PairOf(chosen);
    } else if (traits.typedIn) {
        AppendToList(result.inputIds, entryPid);
        AppendToList(result.inputValues, value);
    }
}

// Maps every value of one page entry to the category's ids, input values or
// food-safety labels.
void MapPageEntry(const SchemaParts &parts, const QList<PageEntry> &table, const PageEntry &row,
                  CategoryPropertiesResult &result)
{
    const QString &name = row.name;
    if (IsBlank(name) || IsBlank(row.value))
        return;
    const PropertyTraits traits = TraitsOf(parts, name);
    const bool unsought = IsUnsoughtName(name);
    for (const QString &value : ValuesOf(row, traits.multi)) {
        // A run of spaces leaves empty pieces: they name no value.
        if (value.isEmpty())
            continue;
        QString entryPid = traits.pid;
        const bool listed = !unsought && AddListedValue(parts, name, traits.pid, value, result.properties);
        if (!listed) {
            if (unsought && traits.HasParent())
                entryPid = traits.parent;
            if (!IsBlank(entryPid) && !traits.multi && traits.typedIn)
                AddTypedInValue(ParentPageValue(parts, table, traits), traits, entryPid, name, value, result);
        }
        AddMandatoryFallback(parts, traits, entryPid, value, result);
        for (const QString &label : FoodLabels(name))
            result.foodSafety += label + QLatin1Char(':') + value + QLatin1Char(';');
    }
}

// The category's standard size values, as name and "pid:vid", from the
// first size property it lists.
QList<std::pair<QString, QString>> StandardSizes(QStringView values)
{
    QList<std::pair<QString, QString>> sizes;
    for (const char16_t *sizeName : {u"尺码", u"鞋码", u"尺寸", u"身高"}) {
        const QString quoted = Quoted(QString::fromUtf16(sizeName));
        if (!Has(values, quoted))
            continue;
        for (qsizetype pos = 0; sizes.size() < kMaxSizeValues;) {
            const Found value = FindObject(values, quoted, pos);
            if (value.at < 0)
                break;
            pos = value.at + quoted.size();
            const QString name = NameOf(value.object);
            const QString sizePid = PidOf(value.object);
            const QString sizeVid = VidOf(value.object);
            if (!IsBlank(name) && !IsBlank(sizePid) && !IsBlank(sizeVid))
                sizes.append({name, sizePid + QLatin1Char(':') + sizeVid});
        }
        break;
    }
    return sizes;
}

// Aliases that only repeat a standard size value of the category are
// dropped: the upload tool names those values itself.
void DropStandardSizeAliases(const QList<std::pair<QString, QString>> &sizes, const CategoryMappingSources &sources,
                             QString &aliases)
{
    if (IsBlank(aliases))
        return;
    aliases = sources.sizeCodes(aliases);
    const QStringList pieces = aliases.split(QLatin1Char(';'));
    for (qsizetype i = 0; i + 1 < pieces.size(); ++i) {
        const QString alias = pieces.at(i).mid(pieces.at(i).lastIndexOf(QLatin1Char(':')) + 1);
        for (const auto &[name, pair] : sizes) {
            if (name == alias)
                aliases.remove(pair + QLatin1Char(':') + name + QLatin1Char(';'));
        }
    }
}

// The mapping proper, for a page with at least two properties: fetches the
// schema (and the mapping script's answers where needed), maps each page
// entry and trims the aliases. Returns the page table it mapped.
QList<PageEntry> MapPageProperties(const CategoryMappingInput &input, const CategoryMappingSources &sources,
                                   const QString &encodedId, const QString &scriptAddress, QStringList entries,
                                   CategoryPropertiesResult &result)
{
    const QString schema = FetchSchema(input, sources, encodedId);
    AddMissingMandatory(PropertyListFor(schema, sources, scriptAddress), entries);
    const QList<PageEntry> table = PageTable(entries);
    const QString mapped =
        schema.contains(QStringLiteral("props")) ? schema : AskMappingScript(sources, scriptAddress, table);
    const SchemaParts parts = Split(mapped);
    for (const PageEntry &row : table)
        MapPageEntry(parts, table, row, result);
    DropStandardSizeAliases(StandardSizes(parts.values), sources, result.aliases);
    return table;
}

// The production dates of the page ("start#end") and today as the stock
// dates, in the food-safety text's form.
QString FoodSafetyDates(const QString &dates, const QDate &today)
{
    QString start, end;
    if (dates.contains(QLatin1Char('#'))) {
        const qsizetype mark = dates.indexOf(QLatin1Char('#'));
        start = FoodSafetyDate(dates.left(mark));
        end = FoodSafetyDate(dates.mid(mark + 1));
    }
    const QString todayText = DateText(today, QStringLiteral("yyyy-mm-dd"));
    return QStringLiteral("product_date_end:") + end + QStringLiteral(";product_date_start:") + start
           + QStringLiteral(";stock_date_end:") + todayText + QStringLiteral(";stock_date_start:") + todayText;
}

} // namespace

QString FoodSafetyDate(const QString &text)
{
    // The forms the item page gives (with or without a time of day), and
    // eight digits in a row.
    std::optional<QDate> date = ReadDate(text);
    if (!date) {
        const QDate digits = QDate::fromString(TrimSpaces(text), QStringLiteral("yyyyMMdd"));
        if (digits.isValid())
            date = digits;
    }
    return date ? DateText(*date, QStringLiteral("yyyy-mm-dd")) : text;
}

void ApplyModelWithoutInputIds(QString &inputIds, QString &inputValues, const QString &lastPageValue)
{
    if (inputValues.contains(QStringLiteral("型号")) && IsBlank(inputIds)) {
        inputIds = QStringLiteral("20000");
        inputValues = lastPageValue + QLatin1Char(';') + inputValues;
    }
}

CategoryPropertiesResult MapCategoryProperties(const CategoryMappingInput &input,
                                               const CategoryMappingSources &sources)
{
    CategoryPropertiesResult result;
    result.aliases = input.aliases;
    // The category id comes from the item page: it may only ever name a
    // schema, never another address or another query key.
    const QString encodedId = QString::fromLatin1(QUrl::toPercentEncoding(TrimSpaces(input.categoryId)));
    const QString scriptAddress = input.scriptBase + QStringLiteral("/dx_list2.asp?t=985443583&cid=") + encodedId
                                  + QStringLiteral("&pna=");

    QString pageList = DecodeEntities(input.pageList);
    if (pageList.endsWith(QLatin1Char('\t')))
        pageList.chop(1);
    const QStringList entries = pageList.split(QLatin1Char('\t'));
    QList<PageEntry> table;
    if (!IsBlank(pageList) && entries.size() >= 2)
        table = MapPageProperties(input, sources, encodedId, scriptAddress, entries, result);

    ApplyModelWithoutInputIds(result.inputIds, result.inputValues, table.isEmpty() ? QString() : table.last().value);
    if (!input.skuPropertyList.isEmpty())
        result.properties += sources.sizeCodes(input.skuPropertyList);
    result.foodSafety += FoodSafetyDates(input.dates, input.today);
    return result;
}

CategoryPropertiesResult CategoryProperties(WebClient &web, ApiClient &api, const CredentialPair &pair,
                                            const ProgramState &state,
                                            const QString &itemNumber, const QString &itemPage,
                                            const QString &categoryId, const QString &skuPropertyList,
                                            const QString &aliases, const QDate &today,
                                            const CategoryRulePages &rulePages)
{
    const ApiClient::ItemValues answer = api.ItemGet(itemNumber, QStringLiteral("props,input_pids,input_str"), pair);
    if (answer && !CleanField(*answer).isEmpty()) {
        const QStringList pieces = answer->split(QLatin1Char('\t'));
        CategoryPropertiesResult result;
        result.properties = pieces.value(0);
        result.inputIds = pieces.value(1);
        result.inputValues = pieces.value(2);
        result.foodSafety = api.ItemFoodSecurity(itemNumber, pair).value_or(QString());
        result.aliases = aliases;
        return result;
    }

    ItemPageExtractor extractor(web, state);
    extractor.SetToday([today] { return today; });
    const RulePage &rules = rulePages.itemRules;

    CategoryMappingInput input;
    input.rulesBase = state.RulesBase;
    input.schemaFolder = state.Parameter(Startup::CategorySchemaFolder);
    input.scriptBase = state.Parameter(Startup::PropertyScriptBase);
    input.categoryId = categoryId;
    input.pageList = extractor.ExtractWithRules(itemPage, PageField::PropertyValues, rules);
    input.dates = extractor.ExtractWithRules(itemPage, PageField::Dates, rules);
    input.skuPropertyList = skuPropertyList;
    input.aliases = aliases;
    input.today = today;

    CategoryMappingSources sources;
    sources.fetchPage = [&web](const QString &address) { return web.FetchPage(address, WaitMode::Long).text; };
    sources.sizeCodes = [&rulePages](const QString &text) { return ApplySizeCodes(rulePages.sizeCodePage, text); };
    return MapCategoryProperties(input, sources);
}

} // namespace velmora
