#pragma once

#include "sources/RulePage.h"

#include <QDate>
#include <QString>

#include <functional>

namespace velmora {

class ApiClient;
struct CredentialPair;
class ProgramState;
class WebClient;

// The category properties of one item in page mode: the property text
// ("pid:vid;" pairs, column 27), the input property ids and values (columns
// 39 and 40), the food-safety text, and the property aliases once the aliases
// that only repeat a standard size value are gone.
struct CategoryPropertiesResult
{
    QString properties;
    QString inputIds;
    QString inputValues;
    QString foodSafety;
    QString aliases;
};

// Everything the mapping reads, apart from the pages it asks for.
struct CategoryMappingInput
{
    QString rulesBase;        // RulesBase
    QString schemaFolder;     // start-up parameter 47: the folder of the category schemas
    QString scriptBase;       // start-up parameter 53: where the mapping script lives
    QString categoryId;       // column 1
    QString pageList;         // "spxmv" of the item page: "name:value" entries, each ending in a tab
    QString dates;            // "spdate" of the item page: "start#end"
    QString skuPropertyList;  // ";pid:vid" per SKU, from the page SKU parse
    QString aliases;          // the property aliases so far
    QDate today;
};

// The two outside services of the mapping: a page request with the long wait,
// and the size-code table. Tests hand in their own.
struct CategoryMappingSources
{
    std::function<QString(const QString &address)> fetchPage;
    std::function<QString(const QString &text)> sizeCodes;
};

// Maps the item page's property names and values to the category's property
// and value ids with the help of the category schema (and, for a category
// whose schema is not published as a page, the mapping script of the rules
// server).
CategoryPropertiesResult MapCategoryProperties(const CategoryMappingInput &input,
                                               const CategoryMappingSources &sources);

// What the page-mode step reads once and hands in: the item rules the item
// was read with and the run's size-code page (FetchSizeCodePage).
struct CategoryRulePages
{
    RulePage itemRules;
    QString sizeCodePage;
};

// The page-mode step of the export: the open platform's own answer when it
// gives one (no credential fallback), else the mapping of the item page.
CategoryPropertiesResult CategoryProperties(WebClient &web, ApiClient &api, const CredentialPair &pair,
                                            const ProgramState &state,
                                            const QString &itemNumber, const QString &itemPage,
                                            const QString &categoryId, const QString &skuPropertyList,
                                            const QString &aliases, const QDate &today,
                                            const CategoryRulePages &rulePages);

// A production date as the food-safety text writes it: "yyyy-mm-dd" for a
// text that reads as a date ("2026/9/5", "2026年9月5日", "2026-09-05 08:30",
// "20260905"), anything else as it is.
QString FoodSafetyDate(const QString &text);

// "型号" typed in without any input id list: the model belongs to the brand
// (20000), and its input value is led by the last page value.
void ApplyModelWithoutInputIds(QString &inputIds, QString &inputValues, const QString &lastPageValue);

} // namespace velmora
