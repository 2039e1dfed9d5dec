#pragma once

#include "export/ReplacementTable.h"

#include <QString>

#include <functional>

namespace velmora {

class ProgramState;
class WebClient;
struct RulePage;

// The item description on its way to the upload file: where page mode finds
// it, how it is cleaned to fit one CSV column, the user's replacements and
// the removal of tags that point back at the marketplace.

// The description address named by the item page: export rule slots 19-21
// (then 22 replaced by 23), else 26-28 (29 replaced by 30), else start-up
// parameters 39-41, else the script loader "S.getScript('...')".
QString DescriptionAddress(const QString &itemPage, const RulePage &exportRules, const ProgramState &state);

// The description arrives as a script string: drops line breaks, tabs and
// double spaces, start-up parameters 42 and 43, replaces 44 by 45 and undoes
// the script's line-end backslashes.
QString CleanScriptDescription(const QString &text, const ProgramState &state);

// Fetches the description of an item page (page mode) and cleans its script
// form. When the address answers nothing, the address the browser ends up at
// is fetched instead. A blank address gives the empty text without a request.
QString ObtainPageDescription(WebClient &web, const QString &itemPage, const RulePage &exportRules,
                              const ProgramState &state);

// Fits the description into one CSV column: full-width commas, no line
// breaks, tabs or double spaces, "%21" as "!", no empty alt or title.
QString CleanDescription(const QString &text);

// The user's pairs in order; a pair whose find text is blank is skipped, the
// others replace exactly and case-sensitively, the find text untrimmed. The
// text stops at four million characters, far past any description an
// upload file takes, and the pairs after that are not applied: replacements
// that hold later pairs' find texts would otherwise multiply the text.
QString ApplyReplacements(const QString &text, const ReplacementTable &table);
// A cleaned description with the pairs applied: what they bring that the
// cleaning takes out (tabs, line breaks) would break the row, and goes too.
QString ReplacedDescription(const QString &cleaned, const ReplacementTable &table);
// The title with the pairs applied: what they bring that a title column
// cannot hold (tabs, line breaks, commas) is taken out as the title's own is.
QString ReplacedTitle(const QString &title, const ReplacementTable &table);

// Removes every tag holding the marker; when the marker names an item page
// ("item.htm") the link is unwrapped: its first closing "</a>" (or "</A>")
// goes too and the link text stays. A marker occurrence with no ">" after it
// cannot be removed: the text from there on is kept as it is. An empty marker
// removes nothing. A blank text gives the empty text.
// A tag for which keepTag answers true stays, where the marker does not name
// item links (keepTag sees the whole tag, "<" to ">").
using TagFilter = std::function<bool(QStringView tag)>;
QString RemoveMarkedTags(const QString &text, const QString &marker, const TagFilter &keepTag = {});

// The tag removal after the pictures: the picture host's tags when they were
// not rewritten (removePictureHostTags) and the text holds the marker, and
// item links (start-up parameter 36) when asked. Picture host tags for
// which keepPictureTag answers true stay (pictures left remote).
QString RemoveDescriptionTags(const QString &text, const QString &pictureHostMarker, bool removePictureHostTags,
                              bool removeItemLinks, const ProgramState &state, const TagFilter &keepPictureTag = {});

// Every occurrence of find replaced by replacement, left to right; an empty
// find changes nothing.
QString ReplaceEvery(const QString &text, QStringView find, QStringView replacement);

} // namespace velmora
