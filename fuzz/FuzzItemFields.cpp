// Every field of an item page, with arbitrary pages and item rule pages.
#include "FuzzInput.h"
#include "FuzzSupport.h"

#include "sources/ItemPageExtraction.h"
#include "web/WebClient.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const std::unique_ptr<ProgramState> state = fuzz::OfflineState(QString());
    static WebClient web(state->Web());
    static const QStringList fields = {
        QStringLiteral("title"), QStringLiteral("spmd"),   QStringLiteral("spjg"),   QStringLiteral("spdate"),
        QStringLiteral("bbflid"), QStringLiteral("spdz"),  QStringLiteral("cid"),    QStringLiteral("sppic5"),
        QStringLiteral("sppic4"), QStringLiteral("sppic"), QStringLiteral("sxpic5"), QStringLiteral("sxpic4"),
        QStringLiteral("sxpic"),  QStringLiteral("spxmv"),
    };

    const fuzz::FuzzInput in(data, size);
    const QString page = in.Text(0);
    const RulePage rules = fuzz::FuzzRulePage(in.Text(1), ItemPageExtractor::kRuleSlots);
    ItemPageExtractor extractor(web, *state);
    extractor.SetMainPicture600(in.Bit(2, 0));
    extractor.SetToday([] { return QDate(2026, 10, 1); });
    for (const QString &field : fields)
        extractor.ExtractWithRules(page, field, rules);

    // The picture list's own markers, straight from the input.
    PictureAddressList(page, in.Text(3), in.Text(4), in.Text(5));
    ReadDate(page);
    CutToWidth(page, in.Bytes(2).size() > 1 ? quint8(in.Bytes(2)[1]) : 60);
    return 0;
}
