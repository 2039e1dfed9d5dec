#pragma once

#include "sources/RulePage.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace velmora {

class ActionObserver;
class ProgramState;
class UserPrompts;
class WebClient;
struct Endpoints;

// The own shop's categories as "店铺类目" lists them, with the category
// number of each entry.
struct OwnShopCategories
{
    QStringList entries; // "A=name" for a top-level category, "A：name" below one
    QStringList ids;
    // The page had more top-level categories than there are letters; the
    // list ends before the first one without a letter.
    bool cut = false;
};

struct OwnShopOutcome
{
    bool ran = false;      // false: the address was refused
    OwnShopCategories categories;
    QString location;      // "province/city", empty when the first item named none
};

// "查 询": reads the seller's own shop page for its categories and
// its first item's page for the location. Both own-shop buttons are held
// while it runs and given back at its end, whatever failed on the way.
class OwnShopQuery
{
public:
    static const QString kAddressMessageStart;
    static const QString kTooManyCategories;
    // Said when the shop page gave no category: the query ends there.
    static const QString kNoCategories;
    // Top-level categories are lettered "A" to "~"; the list ends there.
    static constexpr int kMaxTopLevel = 62;
    // The longest own-shop address the query takes.
    static constexpr int kMaxAddressLength = 238;
    // An entry whose text holds more list-end marker than this ends the list.
    static constexpr int kListEndLength = 14;

    OwnShopQuery(ProgramState &state, WebClient &web, UserPrompts &prompts, ActionObserver *observer = nullptr);

    OwnShopOutcome Run(const QString &address);

    static bool AcceptsAddress(const QString &address);
    // "输入自己店的首页网址，http://开头，如：" and three sample shop addresses
    // on the marketplace's and the mall's domains.
    static QString AddressMessage(const Endpoints &roles);
    // Scheme and host of the address with the category page path after them.
    static QString CategoryPageAddress(const QString &address, const QString &path);
    static OwnShopCategories ReadCategories(const QString &page, const RulePage &rules);
    static QString FirstItemAddress(const QString &page, const RulePage &rules);
    // "province/city" of an item page's location text.
    static QString LocationText(const QString &place);

private:
    QString FetchOrResolve(const QString &address, WaitMode waitMode);

    ProgramState &m_state;
    WebClient &m_web;
    UserPrompts &m_prompts;
    ActionObserver *m_observer;
};

// "商品导入到选择的类目": the chosen categories as the window shows them, each
// chosen entry followed by ",", and the chosen ids the export reads, "," and
// each chosen number followed by ",".
struct ChosenCategories
{
    QString names;
    QString ids;
};
ChosenCategories ChooseCategories(const OwnShopCategories &categories, const QList<bool> &selected);

} // namespace velmora
