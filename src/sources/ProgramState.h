#pragma once

#include "core/SharedValue.h"
#include "sources/CredentialPair.h"
#include "sources/CredentialRing.h"
#include "web/WebContext.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVector>

namespace velmora {

// The open-platform app credentials of the run.
struct ApiCredentials
{
    // Secret of pair k at 2k, key at 2k + 1, "app" after the last pair.
    QVector<QString> Candidates;
    bool UsingOwnCredentials = false;
    QList<CredentialPair> Working; // the pairs that passed the last probe
    QDateTime CredentialStamp;
    // The export's page-mode candidates (same layout as Candidates), kept
    // from one export run to the next.
    QVector<QString> PageModeCandidates;
};

// Where a hand-off stands for the worker that waits on it.
enum class HandOffState {
    Waiting, // the login window is open, or about to open
    Done,    // its closing steps ran: Page holds what it captured
};

// The exchange between a blocked request and the login window. The worker
// waits on State while the user works in the window on the GUI thread.
struct HandOffValues
{
    SharedValue<QString> Address;
    SharedValue<HandOffState> State{HandOffState::Waiting};
    SharedValue<QString> Page;
    SharedValue<int> Count{0};
};

// Start-up parameters by what they hold.
enum class Startup {
    ApiGateway = 0,           // the open platform's gateway address
    ScrambledRulesFolder = 1, // the start-up page's rule set folder, scrambled ...
    ChosenSecret = 1,         // ... until a credential refresh writes the chosen pair's secret
    ChosenKey = 2,            // and its key
    ApiSignMethod = 3,        // the open platform's sign_method
    ApiVersion = 4,           // its v
    ApiFormat = 5,            // its format
    TestItem = 7,             // the sample item address: address box, credential probe
    SkuScriptStart = 16,      // item page: the SKU script from here ...
    SkuScriptEnd = 17,        // ... up to here
    SkuMapStart = 18,         // inside it: after the map's opening brace ...
    SkuMapEnd = 19,           // ... up to its closing braces
    SkuStart = 20,            // each SKU of the map begins after this
    SkuKeyEnd = 21,           // the SKU's key ends here
    SkuPriceAfterFirst = 22,  // the price follows this ...
    SkuPriceAfterSecond = 23, // ... and then this
    SkuPriceEnd = 24,         // and ends here
    SkuQuantityAfterFirst = 25,  // without stock data the quantity follows this ...
    SkuQuantityAfterSecond = 26, // ... and then this
    SkuQuantityEnd = 27,         // and ends here
    PictureTagEnd = 29,          // a description's picture tag ends here
    PictureAddressStart = 30,    // the address inside the tag from here ...
    PictureAddressEnd = 31,      // ... up to here
    PictureReferenceStart = 32,  // a picture referenced otherwise (a background) from here ...
    PictureReferenceEnd = 33,    // ... up to here
    ApiRoute = 35,               // "0" (or blank): page mode; otherwise the open platform, and the pair limit
    ItemLinkMarker = 36,         // inside every item link of a description
    TutorialLink = 37,           // the address the window's tutorial links open
    DescriptionAddressAnchor = 39, // item page: the description address after this ...
    DescriptionAddressStart = 40,  // ... from here ...
    DescriptionAddressEnd = 41,    // ... up to here
    DescriptionRemovedFirst = 42,  // taken out of the description's script form
    DescriptionRemovedSecond = 43, // and this too
    DescriptionFind = 44,          // replaced in it ...
    DescriptionReplace = 45,       // ... by this
    PageModeCredentials = 46,      // the address of the page-mode credential candidates
    CategorySchemaFolder = 47,     // the rule set's folder of category schemas
    StockAddressAnchor = 49,       // item page: the stock data address after this ...
    StockAddressStart = 50,        // ... from here ...
    StockAddressEnd = 51,          // ... up to here
    StockQuantityKey = 52,         // stock data: the quantity in quotes after this key
    PropertyScriptBase = 53,       // the address of the category property script
    RegionalMarker = 54,           // an address holding it is read from the regional item page
};

// What the shop crawl prepares for the shop search just before it hands
// over (the main window keeps them out of sight). They stay until the next
// crawl overwrites them.
struct ShopSearchInputs
{
    QString ShopKey;    // percent-encoded
    QString CategoryId;
    QString RangeLow;   // the price range's low end
    QString RangeHigh;  // and its high end
    QString Keyword;    // percent-encoded
};

// The program-wide values that the operations of every layer read by role.
// Each value has one writer, the operation that owns it. The main window
// or velmora-cli (or a test) owns one.
class ProgramState
{
public:
    static constexpr int kStartupParameterCount = 66;

    // Reads appFolder/velmora.ini (endpoints and limits) and sets the two
    // rules bases from the rules server.
    explicit ProgramState(const QString &appFolder);
    virtual ~ProgramState() = default;
    ProgramState(const ProgramState &) = delete;
    ProgramState &operator=(const ProgramState &) = delete;

    const QString &AppFolder() const { return m_appFolder; }
    // A file in the app folder.
    QString AppFile(const QString &name) const;
    QString SettingsPath() const { return AppFile(QStringLiteral("velmora.ini")); }

    WebContext &Web() { return m_web; }
    const WebContext &Web() const { return m_web; }
    const Endpoints &Roles() const { return m_web.config.endpoints; }
    // Why velmora.ini could not be read whole; empty when it was (or when
    // there is none). Nothing may go out while it is not empty.
    const QString &SettingsError() const { return m_web.config.loadError; }

    // Start-up parameter n, or empty outside 0..65.
    QString Parameter(int n) const;
    QString Parameter(Startup slot) const { return Parameter(static_cast<int>(slot)); }
    // Writes a start-up parameter (the start-up page and the credential
    // refresh are its writers).
    void SetParameter(Startup slot, const QString &value) { StartupParameters[static_cast<int>(slot)] = value; }

    // Rules server bases, both RulesServer + "/soft/" at first; start-up
    // exchanges them when it needed the fallback.
    QString RulesBase;
    QString FallbackRulesBase;
    QString RulesFolder;
    // Design values until the start-up page overwrites the slots it names.
    QVector<QString> StartupParameters;
    ApiCredentials Credentials;
    // The pair in force, which only the ring changes: every request to the
    // open platform is handed the ring's Active() pair.
    CredentialRing Pairs{Credentials};
    HandOffValues HandOff;
    QString RegionalPageFlag;
    ShopSearchInputs SearchInputs;

private:
    QString m_appFolder;
    WebContext m_web;
};

} // namespace velmora
