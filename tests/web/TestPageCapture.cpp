#include "web/PageCapture.h"

#include <gtest/gtest.h>

using namespace velmora;

TEST(PageCapture, QuoteClassAttributes)
{
    const struct {
        QString markup, expected;
    } cases[] = {
        // Unquoted: an opening quote only, never a closing one.
        {QStringLiteral("<p class=price>9</p>"), QStringLiteral("<p class=\"price>9</p>")},
        {QStringLiteral("<p class=\"price\">9</p>"), QStringLiteral("<p class=\"price\">9</p>")},
        {QStringLiteral("<p id=price>9</p>"), QStringLiteral("<p id=price>9</p>")},
        {QString(), QString()},
        // Every occurrence, quoted or not, in one page.
        {QStringLiteral("<ul class=a><li class=\"b c\">x</li><li class=d>y</li></ul>"),
         QStringLiteral("<ul class=\"a><li class=\"b c\">x</li><li class=\"d>y</li></ul>")},
        // An empty quoted value keeps its two quotes: only the added one folds.
        {QStringLiteral("<i class=\"\">"), QStringLiteral("<i class=\"\">")},
        // Single quotes are not ours to touch; the double quote goes in front.
        {QStringLiteral("<i class='x'>"), QStringLiteral("<i class=\"'x'>")},
        // The marker is exact: other spellings stay as they are.
        {QStringLiteral("<i CLASS=x class =y>"), QStringLiteral("<i CLASS=x class =y>")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(QuoteClassAttributes(c.markup), c.expected) << c.markup.toStdString();
}
