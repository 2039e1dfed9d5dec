#pragma once

#include <QString>

namespace velmora {

// Browsers write attribute values without quotes where none are needed
// (class=value). Markers written against the pages the server sent expect
// class= followed by a double quote, so every "class=" of captured markup
// gets one: a quote is added after each "class=", then a doubled quote is
// folded back into one. No closing quote is added.
QString QuoteClassAttributes(const QString &markup);

} // namespace velmora
