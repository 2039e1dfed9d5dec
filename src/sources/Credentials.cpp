/*
 * Works out which app secret and key pairs the program may use. LoadCredentials takes the user's
 * own "app.txt" when the first field of "ifapp.txt" is "1", and otherwise the rules server's page
 * for the hour. CutCredentials then splits that text into numbered slots, unscrambling server
 * values. RefreshCredentials probes the odd slots as key slots, with the secret in the slot
 * before, through the caller's probe, stores the pairs that answer in state.Credentials and puts
 * the last pair tried in force through state.Pairs. RefreshDue compares the stamp that
 * RefreshCredentials sets with the clock to decide when the next refresh is needed.
 */
#include "sources/Credentials.h"

#include "core/Gbk.h"
#include "core/TextHelpers.h"
#include "sources/ActionObserver.h"
#include "sources/ItemAddress.h"
#include "sources/RulePage.h"

#include <QFile>
#include <QRandomGenerator>

namespace velmora {

namespace {

// The moves that the rules server applies; shared with its configuration.
constexpr int kKeyPositionA = 1;
constexpr int kKeyPositionB = 5;
// Indexed by digit value, so the forward lookup in Substitute needs d in 0 to 9; MoveCharacters
// only passes characters that IsDigit accepted.
constexpr char16_t kDigitUnscramble[] = u"7390618254"; // digit d becomes kDigitUnscramble[d]
// Swapping the same two pairs a second time restores the text, so scrambling and unscrambling a
// secret are the same move; position 20 is in range because only values of kSecretLength or more
// characters reach the swaps.
constexpr int kSecretPairs[2][2] = {{2, 11}, {5, 20}};
constexpr int kSecretLength = 24;
// More than any start-up parameter 35 the server publishes.
constexpr int kCandidateCapacity = 200;

bool IsDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Forward is a table lookup by digit value; backward searches the table for the digit and returns
// its index as a digit, and a character the table lacks comes back unchanged.
QChar Substitute(QChar digit, bool forward)
{
    const int d = digit.unicode() - '0';
    if (forward)
        return QChar(kDigitUnscramble[d]);
    for (int i = 0; i < 10; ++i) {
        if (kDigitUnscramble[i] == digit.unicode())
            return QChar(char16_t('0' + i));
    }
    return digit;
}

QString MoveCharacters(const QString &value, bool unscramble)
{
    // A value that is "app" apart from surrounding spaces comes back as bare "app", spaces
    // dropped, in both directions.
    if (TrimSpaces(value) == QLatin1String("app"))
        return QStringLiteral("app");
    QString out = value;
    // Values under kSecretLength characters are keys: they need more than kKeyPositionB characters
    // and digits at both positions, otherwise they are returned unmoved.
    if (value.size() < kSecretLength) {
        if (value.size() <= kKeyPositionB || !IsDigit(value.at(kKeyPositionA))
            || !IsDigit(value.at(kKeyPositionB)))
            return value;
        // Unscrambling exchanges first and substitutes after; scrambling
        // does the reverse, so the two undo each other.
        out[kKeyPositionA] = Substitute(value.at(kKeyPositionB), unscramble);
        // Both assignments read from value, not out, so the second one still sees the original
        // character at kKeyPositionA.
        out[kKeyPositionB] = Substitute(value.at(kKeyPositionA), unscramble);
        return out;
    }
    // Values of kSecretLength characters or more are secrets, whatever characters they hold.
    for (const auto &pair : kSecretPairs)
        std::swap(out[pair[0]], out[pair[1]]);
    return out;
}

// The first line of a GBK text file; false when it does not open.
bool ReadFirstLine(const QString &path, QString *line)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray bytes = file.readLine();
    // Both CR and LF are chopped, so files saved with CR LF line ends read the same as LF ones.
    while (bytes.endsWith('\n') || bytes.endsWith('\r'))
        bytes.chop(1);
    *line = GbkToText(bytes);
    return true;
}

} // namespace

QString UnscrambleAppParameter(const QString &value)
{
    return MoveCharacters(value, true);
}

QString ScrambleAppParameter(const QString &value)
{
    return MoveCharacters(value, false);
}

CredentialsText ReadOwnCredentials(const ProgramState &state)
{
    CredentialsText result;
    QString choice;
    if (!ReadFirstLine(state.AppFile(QStringLiteral("ifapp.txt")), &choice))
        return result;
    // Anything after a comma in "ifapp.txt" is ignored; only the part before it must read "1".
    const qsizetype comma = choice.indexOf(QLatin1Char(','));
    if (comma >= 0)
        choice.truncate(comma);
    if (choice.trimmed() != QLatin1String("1"))
        return result;
    QString line;
    // A missing file or a first line shorter than 10 characters leaves text empty, and
    // LoadCredentials then fetches the server page.
    if (!ReadFirstLine(state.AppFile(QStringLiteral("app.txt")), &line) || line.size() < 10)
        return result;
    result.text = line;
    result.usingOwn = true;
    return result;
}

QString CredentialsPageName(int hour)
{
    if (hour <= 8)
        return QStringLiteral("copy_app_1.htm");
    if (hour <= 10)
        return QStringLiteral("copy_app_2.htm");
    if (hour <= 18)
        return QStringLiteral("copy_app_3.htm");
    return QStringLiteral("copy_app_4.htm");
}

QString FetchServerCredentials(const ProgramState &state, WebClient &web, int hour)
{
    const QString folder = QStringLiteral("kavrel/") + TrimSpaces(state.RulesFolder) + QLatin1Char('/');
    RulePageRequest request;
    request.path = folder + CredentialsPageName(hour);
    request.query = QLatin1Char('?') + QString::number(RandomQueryNumber(100000));
    request.sentinel = QStringLiteral("app");
    request.waitMode = WaitMode::Short;
    request.fallbackPath = folder + QStringLiteral("copy_app34.htm");
    // The fallback page is asked with the same query as the main one.
    request.fallbackQuery = request.query;
    return ReadRulePage(web, state.RulesBase, state.FallbackRulesBase, request).text;
}

QVector<QString> CutCredentials(const QString &text, bool usingOwn)
{
    QVector<QString> candidates;
    // A text lacking "app" or "#" gives an empty list, and RefreshCredentials then finds no pair
    // to probe.
    if (!TrimSpaces(text).contains(QLatin1String("app")) || !text.contains(QLatin1Char('#')))
        return candidates;
    // Slots that the text does not fill stay empty strings; RefreshCredentials skips blank key
    // slots.
    candidates.resize(kCandidateCapacity);
    ForEachNumberedValue(text, kCandidateCapacity, [&](int slot, QString value) {
        candidates[slot] = usingOwn ? value : UnscrambleAppParameter(value);
    });
    return candidates;
}

void LoadCredentials(ProgramState &state, WebClient &web, int hour)
{
    CredentialsText credentials = ReadOwnCredentials(state);
    if (IsBlank(credentials.text))
        credentials.text = FetchServerCredentials(state, web, hour);
    state.Credentials.UsingOwnCredentials = credentials.usingOwn;
    state.Credentials.Candidates = CutCredentials(credentials.text, credentials.usingOwn);
}

bool ApiInUse(const QString &parameter35)
{
    const QString value = TrimSpaces(parameter35);
    if (value.isEmpty())
        return false;
    bool numeric = false;
    const double number = value.toDouble(&numeric);
    // Off only for blank text or a number equal to zero: "0" and "0.0" are off, while "abc" or "2"
    // are on.
    return !(numeric && number == 0);
}

bool RefreshDue(const ApiCredentials &credentials, const CredentialPair &active, const QDateTime &now)
{
    bool numeric = false;
    // A key that is not a whole number makes a refresh due at once; the pair CredentialRing starts
    // with has such a key.
    TrimSpaces(active.key).toLongLong(&numeric);
    if (!numeric || !credentials.CredentialStamp.isValid())
        return true;
    // Whole clock minutes: the minute boundaries passed since the stamp.
    const auto minuteOf = [](const QDateTime &t) { return t.toSecsSinceEpoch() / 60; };
    // Compares minute numbers, not elapsed seconds: a stamp of 10:00:59 and a now of 10:31:00 give
    // 631 - 600 = 31, so a refresh is due after 30 minutes and one second.
    return minuteOf(now) - minuteOf(credentials.CredentialStamp) > 30;
}

bool RefreshCredentials(ProgramState &state, int limit, const PairProbe &probe,
                        ActionObserver *observer, const QDateTime &now)
{
    ApiCredentials &c = state.Credentials;
    // The stamp is set before probing, so a refresh that finds nothing still counts for
    // RefreshDue.
    c.CredentialStamp = now;
    if (observer)
        observer->CredentialsCheckStarted();

    bool numeric = false;
    int last = TrimSpaces(state.Parameter(Startup::ApiRoute)).toInt(&numeric);
    if (!numeric)
        last = 9;
    const QString itemNumber = ItemNumberFromAddress(state.Parameter(Startup::TestItem));
    QList<CredentialPair> working;
    std::optional<CredentialPair> tried;
    // Key slots are the odd indices 1, 3, 5 and so on up to last, each paired with the secret in
    // the slot before; with last = 9 that is at most five pairs, fewer once limit pairs work.
    for (int i = 1; i <= last && i < c.Candidates.size() && working.size() < limit; i += 2) {
        if (IsBlank(c.Candidates.at(i)))
            continue;
        tried = CredentialPair{c.Candidates.at(i - 1), c.Candidates.at(i)};
        if (probe(itemNumber, *tried))
            working.append(*tried);
    }
    // When every key slot was blank, nothing was tried and the pair in force stays as it was.
    if (tried)
        state.Pairs.PutInForce(*tried);

    const bool found = !working.isEmpty();
    // On failure c.Working and start-up parameters 1 and 2 keep their earlier values.
    if (found) {
        c.Working = working;
        // bounded(n) returns 0 to n - 1, so every working pair has the same chance.
        const auto &chosen = working.at(QRandomGenerator::global()->bounded(int(working.size())));
        state.SetParameter(Startup::ChosenSecret, chosen.secret);
        state.SetParameter(Startup::ChosenKey, chosen.key);
    }
    if (observer)
        observer->CredentialsCheckEnded();
    return found;
}

} // namespace velmora
