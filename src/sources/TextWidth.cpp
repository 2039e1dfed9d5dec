#include "sources/TextWidth.h"

#include <QStringEncoder>

#include <vector>

namespace velmora {

namespace {

// What the GBK code page writes as one byte, above ASCII: the euro sign,
// and the "?" that stands for every character it cannot write.
const std::vector<bool> &SingleByteAboveAscii()
{
    static const std::vector<bool> table = [] {
        std::vector<bool> single(0x10000, false);
        QStringEncoder encoder("GBK");
        for (uint u = 0x80; u < 0x10000; ++u) {
            // A surrogate half on its own cannot be written either.
            if (QChar::isSurrogate(u) || !encoder.isValid()) {
                single[u] = QChar::isSurrogate(u);
                continue;
            }
            const QChar c{char16_t(u)};
            char buffer[16];
            const char *end = encoder.appendToBuffer(buffer, QStringView(&c, 1));
            single[u] = end - buffer == 1;
        }
        return single;
    }();
    return table;
}

int CharWidth(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x80)
        return u == 0 ? 2 : 1;
    return SingleByteAboveAscii()[u] ? 1 : 2;
}

} // namespace

int TextWidth(QStringView text)
{
    int width = 0;
    for (QChar c : text)
        width += CharWidth(c);
    return width;
}

QString CutToWidth(const QString &text, int limit)
{
    qsizetype taken = 0;
    qint64 width = 0;
    while (taken < text.size() && width < limit) {
        width += CharWidth(text.at(taken));
        ++taken;
    }
    QString out = text.left(taken);
    if (width == qint64(limit) + 1 && taken > 0) {
        if (taken >= 2 && CharWidth(text.at(taken - 2)) == 1)
            out.remove(taken - 2, 1);
        else
            out.chop(1);
    }
    return out;
}

} // namespace velmora
