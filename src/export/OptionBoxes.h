#pragma once

#include <QString>

namespace velmora {

// The boxes of the price and stock options that check what the user typed.
enum class OptionBox {
    PricePercent,  // the percent of "价格调整"
    PriceDecimals, // the decimals beside it
    UniformStock,  // the stock of "库存调整,统一为"
};

// The message a box's text earns, or the empty text when it is accepted:
// the percent must be a number from 1 to 1000000, the decimals a number
// from 1 to 5 (whole-number value), the stock any number.
QString OptionBoxMessage(OptionBox box, const QString &text);

} // namespace velmora
