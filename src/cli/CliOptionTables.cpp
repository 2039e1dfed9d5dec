/*
 * Builds the option tables for the collect and export commands, each a list of CliOption
 * initializers. An entry gives the option name, a value placeholder (nullptr for a flag that takes
 * no value) and a help line. A number in parentheses in a help line shows the default.
 */
#include "cli/CliOptionTables.h"

namespace velmora {

QList<CliOption> CollectOptionTable()
{
    // max-in-flight appears here and again in export, with a different help text in each.
    return {
        {"mode", "single|shop|category", "one item (the default), a whole shop or a shop category"},
        {"first", "N", "the first list page of a shop or category"},
        {"last", "M", "the last list page of a shop or category"},
        {"yes", nullptr, "answer the questions OK (else Cancel)"},
        {"max-in-flight", "N", "item pages the shop search's category check asks for at once (6)"},
        {"save", "FILE", "save the list as \"导出网址\" does"},
    };
}

QList<CliOption> ExportOptionTable()
{
    // Only list and csv carry the extra true field; what it means lies in CliOption. The help text
    // says replace-titles needs --replace, but this table does not express that link.
    return {
        {"list", "FILE", "an address list to import; repeat for more, imported in turn", true},
        {"csv", "OUT.csv", "the upload file; its pictures go into OUT/ beside it", true},
        {"layout", "4x|5x|auction", "the upload layout (5x)"},
        {"price-percent", "P", "adjust prices to P percent"},
        {"price-decimals", "D", "keep D decimals of adjusted prices"},
        {"price-rules", "FILE", "price by the bands of FILE (as price.txt); prices in no band take --price-percent"},
        {"stock", "N", "set every stock to N"},
        {"only-market-pictures", nullptr, "download only the marketplace's own pictures"},
        {"watermark", nullptr, "stamp the pictures with the watermark of setsy.txt"},
        {"replace", nullptr, "apply the replacement pairs of re.txt"},
        {"replace-titles", nullptr, "apply them to the titles too (needs --replace)"},
        {"no-description-pictures", nullptr, "leave the description's pictures where they are"},
        {"remove-item-links", nullptr, "take the item links out of the descriptions"},
        {"selling-points", nullptr, "collect the items' selling points"},
        {"promo-price", nullptr, "take the promotion price"},
        {"main-600", nullptr, "main pictures at 600 x 600"},
        {"postage-id", "ID", "the postage template ID"},
        {"location", "TEXT", "the location"},
        {"shop-category-ids", "TEXT", "the own shop's categories as \",id,id,\""},
        {"own-shop", "TEXT", "the own shop's address"},
        {"max-in-flight", "N", "requests in flight at once to one host, those asked ahead included ([web] MaxInFlightPerHost, 6)"},
        {"max-per-second", "N", "at most N requests a second to one host (no pace)"},
        {"resume", nullptr, "continue the interrupted export into OUT.csv, with the same list files and options"},
        {"only", "new|changed", "export only items the ledger never recorded in the layout, or those and the changed ones"},
    };
}

} // namespace velmora
