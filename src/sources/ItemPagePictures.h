#pragma once

#include "sources/ItemRules.h"

#include <QString>

namespace velmora {

// Picture addresses between m2 and m3 after each m1, each followed by a tab,
// with the thumbnail size suffixes of the item page taken off. The list ends
// once it is past half a million characters, which no item's list comes near.
QString PictureAddressList(const QString &text, const QString &m1, const QString &m2, const QString &m3);

// The item page's main pictures in the layout, each entry followed by ";".
// picture600: the 5.x entries name the 600x600 picture after the address.
QString PageMainPictures(const QString &page, const RulePage &rules, PictureLayout layout, bool picture600);

// The property pictures in the layout, each entry followed by ";", then
// "***" and the property value names ("key:name;" each).
QString PagePropertyPictures(const QString &page, const RulePage &rules, PictureLayout layout);

} // namespace velmora
