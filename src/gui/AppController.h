#pragma once

#include "app/SelfUpdate.h"
#include "collect/ItemList.h"
#include "export/ExportOptions.h"
#include "export/ExportJournal.h"
#include "export/ExportRun.h"
#include "export/ReplacementTable.h"
#include "gui/GuiPrompts.h"
#include "gui/ReportOffer.h"
#include "gui/WindowObserver.h"
#include "gui/browser/GuiBrowserBridge.h"
#include "picture/Watermark.h"

#include <QObject>
#include <QPointer>
#include <QSet>

#include <functional>
#include <optional>

class QLineEdit;

namespace velmora {

class MainWindow;

// Runs the main window's long actions on its worker: the start-up sequence
// before the window shows, and the actions its buttons ask for. It also
// gives the window its browser routes and the login window. Made after the
// window and destroyed before it.
//
// The item list is the window's model, changed on the window's thread only.
// An add or import works on a copy of its entries on the worker and posts
// each entry it adds through the observer; the window changes the list
// itself only when no action runs, and the buttons that would do so are
// disabled meanwhile.
class AppController : public QObject
{
    Q_OBJECT
public:
    explicit AppController(MainWindow &window);
    ~AppController() override;

    GuiBrowserBridge &Browser() { return m_browser; }
    // What is offered after an export whose report has warnings.
    ReportOffer &Reports() { return m_reportOffer; }

    // What starts the updater that the start-up and the manual update checks
    // fetched; null puts back the one that starts it as a process of its own.
    void SetUpdaterLauncher(UpdaterLauncher *launcher) { m_launcher = launcher ? launcher : &m_detachedLauncher; }

    // Runs the start-up sequence and waits for it while the GUI thread keeps
    // serving it (questions, downloads). False when the updater started and
    // the program is to end without showing the window.
    bool RunStartup();

    // The replacement pairs as the export is to use them (GUI thread): the
    // open replacement window's boxes, saved or not, else the file.
    ReplacementTable CurrentReplacementTable();
    // "同时替换标题" as the export is to use it: the open window's box, else
    // what velmora.ini remembers.
    bool CurrentReplaceTitles();
    // The watermark as the export is to stamp with it (GUI thread): the open
    // watermark window's boxes and picture, saved or not, else as the window
    // would load them.
    Watermark CurrentWatermark();

    // Said when the window is closed during an export.
    static const QString kQuitDuringExport;
    // Said when the export to continue ran with other replacements or
    // another watermark than the windows and files hold now.
    static const QString kCannotContinue;

public slots:
    // At start-up, once the window shows: an export that the window's closing
    // cut short is offered for continuing, with its entries, upload file and
    // options as they were.
    void OfferToContinueExport();

signals:
    // An add or import action has ended and the window shows its outcome.
    void AddFinished();
    // The own-shop query has ended and the window shows its outcome.
    void OwnShopQueryFinished();

private:
    // Starts an action on the worker, logged as it begins and as it ends.
    // A manual update check asked for while it ran follows its end.
    void StartAction(const QString &name, std::function<void()> work, std::function<void()> done);
    // The right hot spot: the manual update check on the worker, or, while
    // an action runs, once that has ended.
    void ManualUpdate();
    void RunWaitingUpdateCheck();
    void ShowLogin();
    // "设置替换": the replacement window, made once and raised while open.
    void ShowReplacement();
    // "设置水印" and the label "软件官方网站：": the watermark window, made
    // once and raised while open.
    void ShowWatermark();
    // "添加网址": the add action on the worker.
    void Add();
    // An add, import or shop search has ended.
    void FinishAdd();
    void Import();
    // Command16: the shop search on the inputs in the hidden boxes.
    void RunShopSearch();
    // "查 询": the own-shop query on the worker.
    void QueryOwnShop();
    // Disables the enabled buttons of the actions that cannot run beside
    // the one starting; the caller enables them again when it ends.
    QList<QPointer<QWidget>> HoldOtherActions();
    // "商品导入到选择的类目": the chosen categories into Text10 and Text11.
    void ChooseOwnCategories();
    // "导出网址": the address list into a file the seller names.
    void ExportAddressList();
    // "CSV文件位置": the save dialog for the upload file.
    void ChooseCsvLocation();
    // The output file box after the user edited it: it must end with ".csv".
    void CheckOutputPath();
    // A box the user has finished editing: a message and the focus back in
    // it when its text is refused.
    void CheckEditedBox(QLineEdit *box, const std::function<QString(const QString &)> &messageFor);
    // "制作复制数据": the export run on the worker.
    void RunExport();
    void StartExport(std::optional<JournalState> resume);
    static QByteArray ListDigest(const ItemList &list);
    // The list and its box hold these entries, as a continued export had them.
    void ShowEntries(const QStringList &entries);
    // The export controls as a continued export ran with them.
    void ApplyExportOptions(const ExportOptions &options);
    // The replacement and watermark files that the export reads in place of
    // their closed windows: one that is there but was refused (a FIFO, a
    // link to a device, a file far too large) is named, and the export does
    // not start with the design values in its place. False then.
    bool SettingsFilesReadable(const ExportOptions &options);
    // price.txt in the app folder, the window's price rules.
    QString PriceRulesPath() const { return m_priceRulesPath; }
    // The window's close guard: a close during an export is asked about.
    bool AllowClose();
    ExportRun::StampHooks StampHooks();
    // A picture the export stamped, into the open watermark window's preview.
    void ShowStamped(const QString &path);
    // The export controls as they stand (GUI thread).
    ExportOptions ReadExportOptions();
    // "删除": the entries selected in List1.
    void DeleteSelected();
    // "清空".
    void ClearList();
    // True when the list may be read or changed from this thread: no action
    // runs and every entry the last one reported has reached the list.
    bool ListSettled();
    // The entries as they stand, for an action to work on (after ListSettled).
    ItemList SettledItems() const;

    MainWindow &m_window;
    GuiPrompts m_prompts;
    ReportOffer m_reportOffer;
    DetachedUpdaterLauncher m_detachedLauncher;
    UpdaterLauncher *m_launcher = &m_detachedLauncher;
    GuiBrowserBridge m_browser;
    WindowObserver m_observer;
    const QString m_priceRulesPath;
    QSet<QLineEdit *> m_editedBoxes;
    bool m_checkingBox = false;
    bool m_updateCheckWaiting = false; // asked for while another action ran
    bool m_updateCheckRunning = false;
    bool m_exportRunning = false;
};

} // namespace velmora
