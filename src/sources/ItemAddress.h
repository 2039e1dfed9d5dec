#pragma once

#include <QString>

namespace velmora {

// The item number of an item address: the value of the first "id=" up to
// the next "&", else the name after the first "/item/" up to the next ".";
// "0" when the address has neither or no "ttp" at all. Not checked for
// digits: callers check where they need to.
QString ItemNumberFromAddress(const QString &address);

} // namespace velmora
