/*
 * Checks how WindowObserver drives a MainWindow's controls, item list and count label. Each
 * observer call only posts a meta-call event, and nothing in the window changes until Deliver
 * hands those events over. The fixture builds the window over a temporary folder and enables every
 * child control. The tests then send held/released pairs, query and export outcomes, entries and
 * item positions, and compare which named controls end up disabled or which rows are selected.
 */
#include "ItemListView.h"
#include "NamedControl.h"
#include "gui/MainWindow.h"
#include "gui/WindowObserver.h"

#include <QCoreApplication>
#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace velmora;

namespace {

// The controls the actions hold, by form name.
const QStringList kListActions = {QStringLiteral("Command2"), QStringLiteral("Command3"), QStringLiteral("Command7"),
                                  QStringLiteral("Command9"), QStringLiteral("Command11"), QStringLiteral("Command15")};
// Add and Import both hold these with the list actions; only Add also holds kAddressBox.
const QStringList kExportActions = {QStringLiteral("Command12"), QStringLiteral("Command14")};
const QString kAddressBox = QStringLiteral("Text2");

class WindowObserverTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        // The folder is checked first because the window is built over its path.
        window = std::make_unique<MainWindow>(folder.path());
        // Declared after window, so it is destroyed before the window it points to.
        observer = std::make_unique<WindowObserver>(window.get());
        // Everything usable, as after the first add.
        for (QWidget *control : window->findChildren<QWidget *>())
            control->setEnabled(true);
    }

    // The window's thread takes the events posted to it.
    void Deliver() { QCoreApplication::sendPostedEvents(window.get(), QEvent::MetaCall); }

    bool Enabled(const QString &name) const
    {
        QWidget *control = Control(*window, name);
        // A missing control fails the test here but still returns false, so Disabled counts it as
        // disabled.
        EXPECT_NE(control, nullptr) << name.toStdString();
        return control && control->isEnabled();
    }

    QStringList Disabled(const QStringList &names) const
    {
        // Names are kept in input order, so EXPECT_EQ against a held list also checks that the
        // order matches.
        QStringList off;
        for (const QString &name : names) {
            if (!Enabled(name))
                off << name;
        }
        return off;
    }

    QTemporaryDir folder;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<WindowObserver> observer;
};

} // namespace

TEST_F(WindowObserverTest, TheCollectActionsHoldTheirGroupsUntilTheyEnd)
{
    const QStringList all = kListActions + kExportActions + QStringList{kAddressBox};
    const struct {
        LongAction action;
        QStringList held;
    } cases[] = {
        {LongAction::Add, all},
        // An address can be typed during an import.
        {LongAction::Import, kListActions + kExportActions},
    };
    for (const auto &c : cases) {
        observer->ControlsHeld(c.action);
        // Nothing changes before the window's thread takes the event.
        EXPECT_TRUE(Disabled(all).isEmpty());
        Deliver();
        // The held lists follow the order of all, so each case compares equal only if exactly
        // those controls are off.
        EXPECT_EQ(Disabled(all), c.held);
        observer->ControlsReleased(c.action);
        Deliver();
        EXPECT_TRUE(Disabled(all).isEmpty()) << Disabled(all).join(QLatin1Char(' ')).toStdString();
    }
}

TEST_F(WindowObserverTest, TheCategoryChoiceComesBackWithTheExportOnlyAfterAQueryGaveIt)
{
    const QStringList query = {QStringLiteral("Command6"), QStringLiteral("Command13")};
    const QStringList run = kListActions + kExportActions
                          + QStringList{QStringLiteral("Check1"), QStringLiteral("Option1"), QStringLiteral("Text13")};
    observer->ControlsHeld(LongAction::Export);
    Deliver();
    EXPECT_EQ(Disabled(run + query), run + query);
    // Controls the run does not hold stay as they are.
    EXPECT_TRUE(Enabled(kAddressBox));
    observer->ControlsReleased(LongAction::Export);
    Deliver();
    // Command13 stays off after the export because no own-shop query has succeeded yet
    // (OwnShopQueried is false).
    EXPECT_EQ(Disabled(run + query), QStringList{QStringLiteral("Command13")});

    // A query that found nothing gives back its own button only.
    observer->ControlsHeld(LongAction::OwnShopQuery);
    // Posted before delivery, so it takes effect after the hold: Command6 comes back, Command13
    // stays held and the query is not yet marked done.
    observer->OwnShopCategoriesNotFound();
    Deliver();
    EXPECT_EQ(Disabled(query), QStringList{QStringLiteral("Command13")});
    EXPECT_FALSE(window->OwnShopQueried());
    observer->ControlsReleased(LongAction::OwnShopQuery);
    Deliver();
    EXPECT_TRUE(Disabled(query).isEmpty());
    // The release of the query is what marks it done and frees Command13.
    EXPECT_TRUE(window->OwnShopQueried());

    observer->ControlsHeld(LongAction::Export);
    observer->ControlsReleased(LongAction::Export);
    // Both events are delivered in posting order. Now that a query has run, the release gives back
    // every control, Command13 included.
    Deliver();
    EXPECT_TRUE(Disabled(run + query).isEmpty());
}

TEST_F(WindowObserverTest, ARefusedExportGivesItsButtonBack)
{
    // Disables only the export button, which ExportRefused re-enables.
    observer->ExportPreparing();
    Deliver();
    EXPECT_FALSE(Enabled(QStringLiteral("Command12")));
    observer->ExportRefused();
    Deliver();
    EXPECT_TRUE(Enabled(QStringLiteral("Command12")));
}

TEST_F(WindowObserverTest, EntriesJoinTheListAndTheExportsMarkThem)
{
    QListView *list = ItemListView(*window);
    ASSERT_NE(list, nullptr);
    const QStringList entries = {ItemList::MakeEntry(QStringLiteral("1"), QStringLiteral("a")),
                                 ItemList::MakeEntry(QStringLiteral("2"), QStringLiteral("b")),
                                 ItemList::MakeEntry(QStringLiteral("3"), QStringLiteral("c"))};
    for (const QString &entry : entries)
        observer->EntryAdded(entry);
    observer->ItemCountReported(7);
    // Entries and the count are only posted so far, so the view still has no rows.
    EXPECT_EQ(ListRows(list), 0);
    Deliver();
    EXPECT_EQ(ListRowTexts(list), entries);
    EXPECT_EQ(window->Items().List().Entries(), entries);
    // The label shows the reported 7 even though the list holds 3 entries.
    EXPECT_EQ(Control<QLabel>(*window, QStringLiteral("Label8"))->text(), QString::fromUtf8("宝贝数:7"));

    // The run marks each entry it comes to; those before stay marked, and a
    // position past the list marks nothing.
    observer->ItemStarted(0);
    observer->ItemStarted(2);
    // Position 3 is one past the three entries, so only rows 0 and 2 end up selected.
    observer->ItemStarted(3);
    Deliver();
    EXPECT_EQ(list->selectionModel()->selectedRows().size(), 2);
    EXPECT_TRUE(ListRowSelected(list, 0));
    EXPECT_FALSE(ListRowSelected(list, 1));
    EXPECT_TRUE(ListRowSelected(list, 2));

    // The address list export starts with none marked and ends with all.
    observer->AddressListExportStarted();
    Deliver();
    EXPECT_TRUE(list->selectionModel()->selectedRows().isEmpty());
    observer->AddressListExportEnded();
    Deliver();
    // All three entries are selected after the export ends.
    EXPECT_EQ(list->selectionModel()->selectedRows().size(), 3);
}
