#pragma once

#include "sources/ProgramState.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>

namespace velmora {

class ActionObserver;
class WebClient;

// The credentials pages carry each value scrambled by fixed moves (see
// rules/README.md). An app key (under 24 characters) has two positions
// exchanged and both moved digits substituted; an app secret has two pairs
// of positions exchanged. "app" stays "app".
QString UnscrambleAppParameter(const QString &value);
// The inverse, as the rules server applies it before publishing.
QString ScrambleAppParameter(const QString &value);

// Where the candidate pairs come from: the user's own "app.txt" (chosen by
// "ifapp.txt") or the rules server's page for the hour.
struct CredentialsText
{
    QString text;
    bool usingOwn = false;
};
CredentialsText ReadOwnCredentials(const ProgramState &state);
// The server's credentials page: copy_app_1.htm for hours 0 to 8, _2 for 9
// and 10, _3 for 11 to 18, _4 for 19 to 23; copy_app34.htm as fallback.
QString CredentialsPageName(int hour);
QString FetchServerCredentials(const ProgramState &state, WebClient &web, int hour);
// Cuts a credentials text holding "app" and "#" into the candidate list;
// server values are unscrambled, the user's own are taken as written.
QVector<QString> CutCredentials(const QString &text, bool usingOwn);

// Fills the candidate list and the own-credentials flag: the user's own
// "app.txt" when "ifapp.txt" asks for it, else the server's page for the
// hour in the rule set folder.
void LoadCredentials(ProgramState &state, WebClient &web, int hour);

// Whether start-up parameter 35 switches the open-platform route on: it is
// off when the value is blank or reads as the number zero.
bool ApiInUse(const QString &parameter35);

// Whether a refresh is due: more than 30 clock minutes since the stamp, or
// a pair in force whose key is not a number.
bool RefreshDue(const ApiCredentials &credentials, const CredentialPair &active, const QDateTime &now);

// Asks for the title of the sample item (start-up parameter 7) with one
// candidate pair; true when the pair answers with a non-blank title.
using PairProbe = std::function<bool(const QString &itemNumber, const CredentialPair &pair)>;

// Probes the candidates at odd positions up to start-up parameter 35 (9
// when that is no number), keeps up to `limit` working pairs and puts one
// of them, chosen at random, into start-up parameters 1 and 2. Returns
// whether any pair worked; when none did, the working pairs stay as they
// were. The pair in force is left on the last pair tried.
bool RefreshCredentials(ProgramState &state, int limit, const PairProbe &probe,
                        ActionObserver *observer, const QDateTime &now);

} // namespace velmora
