#pragma once

#include "app/ActionWorker.h"
#include "gui/MainWindowControls.h"
#include "sources/ItemListModel.h"
#include "sources/ProgramState.h"
#include "web/BrowserBridge.h"

#include <QHash>
#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <memory>

namespace velmora {

class ProgressDisplay;
class WindowSkin;

// The main window, TestOCX_new. It owns the program-wide values, lays out
// the controls of the program where a seller knows them (absolute positions,
// as in the original form) and keeps the handlers that belong to the window
// itself: links, the mode box display, the click-to-empty address boxes,
// the window skin and closing. The actions behind the other buttons are
// announced by signals.
//
// Controls keep their form names as object names (Command12, Text13, List1,
// "Label7(1)", ...); the code reaches them through Controls().
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    // The maker's home page, shown and opened by the address label.
    static constexpr const char *kMakerHomePage = "http://www.velmora.example/";

    // The windows that the main window opens and closes with itself. The code
    // that creates them fills these; any of them may be empty.
    struct SecondaryWindows
    {
        QPointer<QWidget> watermark;   // Form1
        QPointer<QWidget> replacement; // Form3
        QPointer<QWidget> login;       // Form4
        QPointer<QWidget> priceRules;  // "价格规则"
    };

    explicit MainWindow(const QString &appFolder, QWidget *parent = nullptr);
    ~MainWindow() override;

    ProgramState &Context() { return m_context; }
    // The collected items, shown in List1. Changed on this window's thread
    // only.
    ItemListModel &Items() { return m_items; }
    const ItemListModel &Items() const { return m_items; }
    // The long actions of the window run here, one at a time.
    ActionWorker &Worker() { return m_worker; }
    SecondaryWindows &Secondary() { return m_secondary; }
    WindowSkin &Skin() { return *m_skin; }

    // Draws the window from the skin picture at path. The window loads
    // AppFolder/skin.jss itself; start-up calls this again once it has
    // downloaded a missing skin. False (and a plain frame) when the file is
    // not a picture.
    bool ApplySkin(const QString &path);

    // Null puts back the bridge that opens nothing. The bridge is shared
    // with the web client through the context.
    void SetBrowserBridge(BrowserBridge *bridge);
    BrowserBridge &Bridge() const { return *m_bridge; }

    // What start-up shows: the sample item address (start-up parameter 7)
    // in the address box and the caption of the postage label, which tells
    // whether the fallback rules server answered.
    void ApplyStartup(const std::optional<QString> &addressText, const QString &postageCaption);
    // The "正在启动中，请稍候..." panel over the item list.
    void SetNoticeVisible(bool visible);
    // A collection's default upload file (Text1): it goes into the box only
    // while the box is empty or still holds the default put there before,
    // so that a path the seller typed or chose stays.
    void OfferDefaultOutputPath(const QString &path);

    // The text of the mode box: "单件商品", "整个店铺", "店铺分类" or what
    // the user typed.
    QString ModeText() const;

    const MainWindowControls &Controls() const { return m_controls; }
    // The progress bar, the remaining time and the taskbar entry of an
    // export or a crawl.
    ProgressDisplay &Progress() { return *m_progress; }

    // Set once an own-shop query has given Command13 free: from then on the
    // export run hands it back with the other controls.
    void MarkOwnShopQueried() { m_ownShopQueried = true; }
    bool OwnShopQueried() const { return m_ownShopQueried; }

    // Asked before the window closes (its close control or "退出软件"):
    // false keeps it open. Asked once for a close it allowed.
    void SetCloseGuard(std::function<bool()> guard) { m_closeGuard = std::move(guard); }

public slots:
    // "退出软件": the secondary windows first, then this one.
    void ExitProgram();

signals:
    void AddRequested();              // Command7 "添加网址"
    void ImportRequested();           // Command2 "导入网址"
    void AddressListExportRequested(); // Command3 "导出网址"
    void DeleteRequested();           // Command9 "删除"
    void ClearRequested();            // Command11 "清空"
    void CsvLocationRequested();      // Command14 "CSV文件位置"
    void ExportRunRequested();        // Command12 "制作复制数据"
    void WatermarkRequested();        // Command4 "设置水印", Label4 "软件官方网站："
    void ReplacementRequested();      // Command5 "设置替换"
    void PriceRulesRequested();       // Command17 "价格规则"
    void LoginRequested();            // Command15 "登录帐号"
    void OwnShopQueryRequested();     // Command6 "查 询"
    void ChooseCategoriesRequested(); // Command13 "商品导入到选择的类目"
    void ManualUpdateRequested();     // Label12, the right blank hot spot
    void ShopSearchRequested();       // Command16, hidden: the shop search on the hidden boxes
    // After the window has shown the prompt and controls of a mode chosen
    // from the mode box's list.
    void ModeChosen(const QString &mode);

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void BuildControls(QWidget *form);
    void BuildTopBar(QWidget *form);
    void BuildItemList(QWidget *form);
    void BuildLayoutFrame(QWidget *form);
    void BuildOptionsFrame(QWidget *form);
    void BuildOwnShopFrame(QWidget *form);
    void BuildShopLinks(QWidget *shop);
    void BuildBottomBar(QWidget *form);
    // Shown in the shop modes only.
    QList<QWidget *> PageRangeControls() const;
    void OnClick(QWidget *widget, std::function<void()> handler);
    void ShowMode(const QString &mode);
    void OpenLink(const QString &address);
    void CloseSecondaryWindows();
    bool CloseAllowed();
    void WaitForWorker();
    void FitWindowToSkin();

    ProgramState m_context;
    NoBrowserBridge m_noBridge;
    BrowserBridge *m_bridge = &m_noBridge;
    SecondaryWindows m_secondary;
    WindowSkin *m_skin = nullptr;
    QWidget *m_client = nullptr;
    QWidget *m_form = nullptr;
    ItemListModel m_items; // before the controls: List1 shows it
    MainWindowControls m_controls;
    std::unique_ptr<ProgressDisplay> m_progress;
    bool m_ownShopQueried = false;
    QString m_defaultOutputPath; // the default last put into Text1
    QHash<QObject *, std::function<void()>> m_clicks;
    bool m_secondariesClosed = false;
    std::function<bool()> m_closeGuard;
    bool m_closeAllowed = false; // the guard said yes to the close under way
    bool m_unloading = false;
    // Declared last so that it is joined before the context goes away.
    ActionWorker m_worker;
};

} // namespace velmora
