#pragma once

#include "export/ExportOptions.h"

#include <QString>

namespace velmora {

class ProgramState;
class WebClient;
struct RulePage;

// What the item page (and the stock data it names) say about the SKUs.
struct PageSkuResult
{
    QString skuList;            // "price:quantity::key;" entries
    QString skuPropertyList;    // ";" + key per SKU
    QString stockTotal = QStringLiteral("0");       // column 9 (the record writes "100" for 0)
    QString promotionalPrice = QStringLiteral("0"); // the item's promotional price
};

// Reads the SKUs out of an item page and the stock data already fetched.
//
// The page is narrowed with start-up parameters 16 to 19 and export slot 3;
// each SKU then starts at parameter 20 and its key ends at parameter 21.
// Prices come from the stock data's promotion part (with the promotional
// price box; export slots 4 to 15) or else from the page (parameters 22 to
// 24), and go through the price adjustment. Quantities are the uniform stock
// box value, or come from the stock data (export slots 16 to 18, 24, 25 and
// parameter 52), or without stock data from the page (parameters 25 to 27).
//
// Blank markers never match here: a blank "cut before" or "SKU start" marker
// leaves the text alone instead of cutting it all or matching everywhere.
PageSkuResult ParsePageSkus(const QString &page, const QString &stockData, const QString &itemNumber,
                            const ExportOptions &options, const RulePage &exportRules, const ProgramState &state);

// The same with the fetching: a blank page is fetched (market item page,
// mall item page, then where the browser ends up on the market address);
// the stock data address comes from the page (start-up parameters 49 to 51,
// else export slots 0 to 2) and is asked with FetchPage, then with the
// session and the market home as referer.
PageSkuResult PageSkus(WebClient &web, const QString &page, const QString &itemNumber, const ExportOptions &options,
                       const RulePage &exportRules, const ProgramState &state);

} // namespace velmora
