// The readers of the open platform's answers.
#include "FuzzInput.h"

#include "sources/ApiClient.h"

using namespace velmora;

namespace {
// Indexes of the parts the input is split into; each reader gets the part named for it.
enum Part { Answer, Element, Switches, Percent, Decimals, Stock };
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const fuzz::FuzzInput in(data, size);
    const QString answer = in.Text(Answer);
    ApiClient::ReadElement(answer, in.Text(Element));
    ApiClient::ReadFoodSecurity(answer);
    SkuListOptions options;
    options.priceAdjust = in.Bit(Switches, 0);
    options.stockAdjust = in.Bit(Switches, 1);
    // The three option texts are set only when the input has more parts than Percent's index, so
    // shorter inputs keep SkuListOptions' defaults for them.
    if (in.Count() > Percent) {
        options.percentText = in.Text(Percent);
        options.decimalsText = in.Text(Decimals);
        options.stockText = in.Text(Stock);
    }
    ApiClient::ReadSkuList(answer, options);
    return 0;
}
