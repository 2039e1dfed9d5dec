// The SKU parse of an item page and its stock data.
#include "FuzzInput.h"
#include "FuzzSupport.h"

#include "export/PageSkus.h"

using namespace velmora;

namespace {
// Parts in input order: the page is part 0, the switch bits part 5, the three option texts parts 6
// to 8.
enum Part { Page, StockData, ItemNumber, ExportRules, StartupPage, Switches, Percent, Decimals, Stock };
constexpr int kExportSlots = 101;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const fuzz::FuzzInput in(data, size);
    // Made fresh for each input, since part 4 fills its start-up slots.
    const std::unique_ptr<ProgramState> state = fuzz::OfflineState(in.Text(StartupPage));
    ExportOptions options;
    options.priceAdjust = in.Bit(Switches, 0);
    options.stockAdjust = in.Bit(Switches, 1);
    options.promoPrice = in.Bit(Switches, 2);
    // With fewer than seven parts the three texts keep the ExportOptions defaults; with exactly
    // seven, Decimals and Stock read as empty.
    if (in.Count() > Percent) {
        options.percentText = in.Text(Percent);
        options.decimalsText = in.Text(Decimals);
        options.stockText = in.Text(Stock);
    }
    ParsePageSkus(in.Text(Page), in.Text(StockData), in.Text(ItemNumber), options,
                  fuzz::FuzzRulePage(in.Text(ExportRules), kExportSlots), *state);
    return 0;
}
