#pragma once

#include <QString>
#include <QStringView>

namespace velmora {

// Width in the GBK code page: 1 for a character written as one byte other
// than 0 (ASCII, the euro sign, and what the code page cannot write, which
// becomes "?"), 2 for every other character.
int TextWidth(QStringView text);

// The start of the text that fits the width limit; a wide character that
// crosses the limit costs the narrow character before it, or itself.
QString CutToWidth(const QString &text, int limit);

} // namespace velmora
