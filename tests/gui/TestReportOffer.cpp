// The question after an export whose report has warnings.
#include "gui/ReportOffer.h"

#include "FakePrompts.h"

#include <gtest/gtest.h>

using namespace velmora;

// With warnings the question lists them one per line followed by the offer to view the report, and
// Offer returns whether it was opened. With no warnings nothing is asked or opened, even though
// the answer would be yes.
TEST(ReportOffer, AsksOnlyWithWarningsAndOpensTheReportWhenTheAnswerIsYes)
{
    const QStringList warnings = {QStringLiteral("宝贝价格在20件商品中有18件为空，规则页getsp46.htm可能已过期"),
                                  QStringLiteral("宝贝主图在20件商品中有20件为空，规则页getsp46.htm可能已过期")};
    const QString path = QStringLiteral("/tmp/out/导出报告.html");
    const struct {
        QStringList warnings;
        bool answer;
        bool asked;
        bool opened;
    } cases[] = {
        {warnings, true, true, true},
        {warnings, false, true, false},
        {{}, true, false, false},
    };
    for (const auto &c : cases) {
        FakePrompts prompts;
        prompts.answer = c.answer;
        QList<QUrl> opened;
        ReportOffer offer;
        // The opener is replaced so that the test records the URL instead of launching a viewer;
        // it always reports success.
        offer.SetOpener([&opened](const QUrl &url) {
            opened << url;
            return true;
        });
        EXPECT_EQ(offer.Offer(prompts, path, c.warnings), c.opened);
        EXPECT_EQ(prompts.questions.size(), c.asked ? 1 : 0);
        if (c.asked)
            EXPECT_EQ(prompts.questions.at(0), warnings.join(QLatin1Char('\n')) + QStringLiteral("\n是否查看导出报告？"));
        EXPECT_EQ(opened, c.opened ? QList<QUrl>{QUrl::fromLocalFile(path)} : QList<QUrl>{});
        EXPECT_TRUE(prompts.messages.isEmpty());
    }
}
