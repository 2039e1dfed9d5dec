// Every field of an item page, with arbitrary pages and item rule pages.
#include "FuzzInput.h"
#include "FuzzSupport.h"

#include "sources/ItemPageExtraction.h"
#include "sources/ItemPageFields.h"
#include "sources/ItemPagePictures.h"
#include "sources/TextWidth.h"
#include "web/WebClient.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Built on the first input and kept: an offline state, so any address a page names is refused,
    // never fetched.
    static const std::unique_ptr<ProgramState> state = fuzz::OfflineState(QString());
    static WebClient web(state->Web());
    static const PageField fields[] = {
        PageField::Title,    PageField::SellingPoint, PageField::Price,        PageField::Dates,
        PageField::ShopCategories, PageField::Location, PageField::Category, PageField::MainPictures,
        PageField::PropertyPictures, PageField::PropertyValues,
    };
    static const PictureLayout layouts[] = {PictureLayout::Plain, PictureLayout::V4, PictureLayout::V5};

    const fuzz::FuzzInput in(data, size);
    const QString page = in.Text(0);
    const RulePage rules = fuzz::FuzzRulePage(in.Text(1), ItemPageExtractor::kRuleSlots);
    ItemPageExtractor extractor(web, *state);
    extractor.SetMainPicture600(in.Bit(2, 0));
    // A fixed today keeps the date fields the same from run to run of one input.
    extractor.SetToday([] { return QDate(2026, 10, 1); });
    for (const PageField field : fields) {
        // Picture fields are tried with each of the three layouts, the other eight fields only
        // with Plain: 8 + 2 × 3 = 14 extractions per input.
        const bool pictures = field == PageField::MainPictures || field == PageField::PropertyPictures;
        for (const PictureLayout layout : layouts) {
            if (pictures || layout == PictureLayout::Plain)
                extractor.ExtractWithRules(page, field, rules, layout);
        }
    }

    // The picture list's own markers, straight from the input.
    PictureAddressList(page, in.Text(3), in.Text(4), in.Text(5));
    ReadDate(page);
    // The second byte of part 2 gives the width, 0 to 255, else 60: part 2 bytes 01 28 set the 600
    // switch and a width of 40.
    CutToWidth(page, in.Bytes(2).size() > 1 ? quint8(in.Bytes(2)[1]) : 60);
    return 0;
}
