#pragma once

#include <QString>
#include <QStringView>

namespace velmora {

class ProgramState;
class WebClient;

// Width of one character in the code page: 1 when it is written as a single
// byte whose value lies between 1 and `singleLimit`, 2 otherwise.
int CodePageWidth(QChar c, int singleLimit);

// The start of the text within the budget: characters are taken while the
// width taken so far (single below 250) is below the budget; a result one
// unit over the budget drops its next-to-last character when that one is
// single-width, else its last.
QString FitWidth(const QString &text, int budget);

// Property aliases "pid:vid:alias;..." whose aliases together are wider than
// 250 units get each alias cut to an equal share of 250; narrower ones stay.
QString AliasesWithinBudget(const QString &aliases);

// The size-code table's page "kavrel/g_cz.htm" of the rules server (find and
// replace texts between "#"s, at most 90 pieces), from the fallback base when
// the first does not give it; empty when neither does. It cannot change
// within a run, so a run reads it once.
QString FetchSizeCodePage(WebClient &web, const ProgramState &state);
// The size-code replacement with a page answer already fetched (one without
// the table's sign: the built-in pairs).
QString ApplySizeCodes(const QString &page, const QString &text);

} // namespace velmora
