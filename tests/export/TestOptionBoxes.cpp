/*
 * OptionBoxMessage returns an empty string when a box's text is acceptable and a prompt otherwise;
 * the cases walk each box's range edges.
 */
#include "export/OptionBoxes.h"

#include <gtest/gtest.h>

using namespace velmora;

TEST(OptionBoxes, MessagesForWhatTheBoxesHold)
{
    struct Case { OptionBox box; const char *text; const char *message; };
    // The percent box takes 1 to 1000000, 1000000.9 included; a number out of range gets the range
    // prompt, while text or empty gets one naming 1 to 100. Decimals take 1 to 5; uniform stock
    // takes any number, negative or fractional, and prompts only for non-numbers.
    const Case cases[] = {
        {OptionBox::PricePercent, "100", ""},
        {OptionBox::PricePercent, "1", ""},
        {OptionBox::PricePercent, "1000000", ""},
        {OptionBox::PricePercent, "1000000.9", ""},
        {OptionBox::PricePercent, "0.5", "请输入1至1000000之间的数字"},
        {OptionBox::PricePercent, "1000001", "请输入1至1000000之间的数字"},
        {OptionBox::PricePercent, "-5", "请输入1至1000000之间的数字"},
        {OptionBox::PricePercent, "abc", "请输入1至100之间的数字"},
        {OptionBox::PricePercent, "", "请输入1至100之间的数字"},
        {OptionBox::PriceDecimals, "2", ""},
        {OptionBox::PriceDecimals, "5", ""},
        {OptionBox::PriceDecimals, "0", "请输入1至5之间的数字"},
        {OptionBox::PriceDecimals, "6", "请输入1至5之间的数字"},
        {OptionBox::PriceDecimals, "x", "请输入1至5之间的数字"},
        {OptionBox::UniformStock, "0", ""},
        {OptionBox::UniformStock, "12.5", ""},
        {OptionBox::UniformStock, "-3", ""},
        {OptionBox::UniformStock, "十", "请输入数字"},
        {OptionBox::UniformStock, "", "请输入数字"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(OptionBoxMessage(c.box, QString::fromUtf8(c.text)), QString::fromUtf8(c.message)) << c.text;
}
