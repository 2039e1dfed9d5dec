/*
 * Maps an option box's typed text to a message, or to the empty text when it is accepted. The
 * ranges are checked against the text's whole-number value, so the decimals box takes a number
 * only when that value lies from 1 to 5.
 */
#include "export/OptionBoxes.h"

#include "core/Numbers.h"

namespace velmora {

QString OptionBoxMessage(OptionBox box, const QString &text)
{
    const bool number = ReadsAsNumber(text);
    const int whole = number ? WholeNumberValue(text) : 0;
    switch (box) {
    case OptionBox::PricePercent:
        if (!number)
            return QStringLiteral("请输入1至100之间的数字");
        return whole >= 1 && whole <= 1000000 ? QString() : QStringLiteral("请输入1至1000000之间的数字");
    case OptionBox::PriceDecimals:
        return number && whole >= 1 && whole <= 5 ? QString() : QStringLiteral("请输入1至5之间的数字");
    case OptionBox::UniformStock:
        return number ? QString() : QStringLiteral("请输入数字");
    }
    return QString();
}

} // namespace velmora
