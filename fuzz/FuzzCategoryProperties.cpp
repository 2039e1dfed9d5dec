// The mapping of an item page's properties to the category's ids.
#include "FuzzInput.h"

#include "export/CategoryProperties.h"

using namespace velmora;

namespace {
// Indexes of the input's parts; apart from the fixed rulesBase and today, every field of the
// mapping input comes from one part.
enum Part { PageList, Dates, SkuProperties, Aliases, CategoryId, SchemaPage, ScriptAnswer, SchemaFolder, ScriptBase };
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const fuzz::FuzzInput in(data, size);
    CategoryMappingInput input;
    input.rulesBase = QStringLiteral("http://127.0.0.1/soft/");
    input.schemaFolder = in.Text(SchemaFolder);
    input.scriptBase = in.Text(ScriptBase);
    input.categoryId = in.Text(CategoryId);
    input.pageList = in.Text(PageList);
    input.dates = in.Text(Dates);
    input.skuPropertyList = in.Text(SkuProperties);
    input.aliases = in.Text(Aliases);
    // A fixed date keeps the result for a given input the same from run to run.
    input.today = QDate(2026, 10, 1);

    // The schema comes first, every later page is the mapping script's.
    int fetched = 0;
    CategoryMappingSources sources;
    // The address asked for is ignored, and fetched is captured by reference, so only the order of
    // the calls picks the part.
    sources.fetchPage = [&in, &fetched](const QString &) {
        return in.Text(fetched++ == 0 ? SchemaPage : ScriptAnswer);
    };
    // Size codes pass through unchanged.
    sources.sizeCodes = [](const QString &text) { return text; };
    CategoryPropertiesResult result = MapCategoryProperties(input, sources);
    // The model step runs on the ids and values the mapping produced, with the same page list.
    ApplyModelWithoutInputIds(result.inputIds, result.inputValues, input.pageList);
    return 0;
}
