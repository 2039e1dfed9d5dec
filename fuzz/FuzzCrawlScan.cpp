// The shop list and search result scans, with arbitrary pages and rules.
#include "FuzzInput.h"
#include "FuzzSupport.h"

#include "collect/CrawlRules.h"
#include "collect/CrawlScan.h"
#include "collect/SearchRules.h"

using namespace velmora;

namespace {

// The prepared page picks the list area and that area's text is built; then the scanner walks the
// entries, and each entry's title is read and cleaned only while readTitles is set.
void ScanList(const QString &page, const RulePage &rules, bool readTitles)
{
    const ListArea area = ChooseListArea(PrepareListPage(page), rules);
    ListAreaText(area);
    ListAreaScanner scanner(area, rules);
    while (scanner.Next()) {
        // Entries with an empty number are passed over without reading a title.
        if (readTitles && !scanner.Number().isEmpty())
            CleanScannedTitle(scanner.ReadTitle(), rules.Slot(CrawlSlot::TitleRemovedFirst),
                              rules.Slot(CrawlSlot::TitleRemovedSecond));
    }
}

void ScanSearch(const QString &page, const RulePage &rules)
{
    // Every entry the search scan yields has its title cleaned with the search rules' two removal
    // slots.
    SearchPageScanner scanner(page, rules);
    while (scanner.Next())
        CleanScannedTitle(scanner.Title(), rules.Slot(SearchSlot::TitleRemovedFirst),
                          rules.Slot(SearchSlot::TitleRemovedSecond));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const fuzz::FuzzInput in(data, size);
    const QString page = in.Text(0);
    // Both scans read the same page but take separate rule parts; a set bit 0 of part 3 turns
    // title reading off.
    ScanList(page, fuzz::FuzzRulePage(in.Text(1), CrawlRules::kSlots), !in.Bit(3, 0));
    ScanSearch(page, fuzz::FuzzRulePage(in.Text(2), SearchRules::kSlots));
    return 0;
}
