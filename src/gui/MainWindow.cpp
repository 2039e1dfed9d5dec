/*
 * Builds the main window as a fixed-size form of absolutely placed controls inside a client
 * widget, and keeps the form centred as that client resizes. One event filter serves two jobs: it
 * re-centres the form, and it turns left-button releases into clicks for the labels and boxes
 * registered through OnClick. Most buttons only emit signals. Links, the mode display, the skin
 * and closing are handled here. Closing runs in a fixed order: the close guard is asked once, the
 * web context is marked cancelled, and events keep being served until the worker stops; only then
 * is the worker joined.
 */
#include "gui/MainWindow.h"

#include "gui/ProgressDisplay.h"
#include "gui/WindowSkin.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QEventLoop>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>

#include <algorithm>

namespace velmora {

namespace {

// The window's design sizes are in twips, 15 to a pixel.
constexpr int kTwipsPerPixel = 15;
// 12105 / 15 gives 807 px and 8730 / 15 gives 582 px. Both divide exactly.
constexpr int kWindowWidth = 12105 / kTwipsPerPixel;
constexpr int kWindowHeight = 8730 / kTwipsPerPixel;
// The controls sit on a form of this size: the window less the skin's
// caption bar and borders.
constexpr int kFormWidth = kWindowWidth - 2 * WindowSkin::kBorderWidth;
// Only one border width comes off the height, besides the caption bar.
constexpr int kFormHeight = kWindowHeight - WindowSkin::kCaptionHeight - WindowSkin::kBorderWidth;

// ShowMode compares the mode box text with these exact strings. A text the user types in the
// editable box that matches none of them is treated as a shop category.
const char *const kSingleItemMode = "单件商品";
const char *const kWholeShopMode = "整个店铺";
const char *const kShopCategoryMode = "店铺分类";
const char *const kHotSpotCaption = "        "; // eight spaces: an invisible link
const char *const kSupportText = "技术支持：请在官方网站留言";

// Only converts a UTF-8 literal to a QString; no translation is looked up.
QString Tr(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// The object name is the form name (Command12, "Label7(1)", ...). The widget comes back with its
// own type, so callers can keep it in a typed field.
template <typename W>
W *Place(W *widget, const char *name, const QRect &geometry)
{
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(geometry);
    return widget;
}

QGroupBox *Frame(QWidget *parent, const char *name, const char *title, const QRect &geometry)
{
    return Place(new QGroupBox(Tr(title), parent), name, geometry);
}

QPushButton *Button(QWidget *parent, const char *name, const char *caption, const QRect &geometry)
{
    auto *button = Place(new QPushButton(Tr(caption), parent), name, geometry);
    button->setAutoDefault(false);
    return button;
}

QCheckBox *Check(QWidget *parent, const char *name, const char *caption, const QRect &geometry)
{
    return Place(new QCheckBox(Tr(caption), parent), name, geometry);
}

QRadioButton *Option(QWidget *parent, const char *name, const char *caption, const QRect &geometry)
{
    return Place(new QRadioButton(Tr(caption), parent), name, geometry);
}

QLabel *Label(QWidget *parent, const char *name, const char *caption, const QRect &geometry)
{
    return Place(new QLabel(Tr(caption), parent), name, geometry);
}

QLineEdit *Box(QWidget *parent, const char *name, const char *text, const QRect &geometry)
{
    return Place(new QLineEdit(Tr(text), parent), name, geometry);
}

// Red text under a hand cursor: the look of every link of the window.
void MakeLink(QLabel *label)
{
    // Changes a copy of the label's palette and sets it back, so only this label turns red.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::red);
    label->setPalette(palette);
    label->setCursor(Qt::PointingHandCursor);
}

} // namespace

// The font is set before the controls are built so they pick it up. The context receives the no-op
// bridge until SetBrowserBridge replaces it.
MainWindow::MainWindow(const QString &appFolder, QWidget *parent)
    : QMainWindow(parent), m_context(appFolder)
{
    setObjectName(QStringLiteral("TestOCX_new"));
    setWindowTitle(QStringLiteral("Velmorav4.0"));
    // A system frame without a maximise button until a skin takes over.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPointSize(9);
    setFont(font);
    m_context.Web().bridge = m_bridge;

    // The form keeps its size and sits in the middle of whatever room the
    // frame or the skin leaves.
    // No layout here: a layout would hold the window at the form's size,
    // and the caption style must be free to make it smaller.
    m_client = new QWidget(this);
    m_client->setObjectName(QStringLiteral("ClientArea"));
    // The filter on the client catches its Resize events to re-centre the form.
    m_client->installEventFilter(this);
    m_form = new QWidget(m_client);
    m_form->setObjectName(QStringLiteral("Form"));
    m_form->resize(kFormWidth, kFormHeight);
    setCentralWidget(m_client);
    BuildControls(m_form);

    m_skin = new WindowSkin(this);
    // Without a skin the window stays at the design size of 807 by 582 px.
    if (!ApplySkin(m_context.AppFile(QStringLiteral("skin.jss"))))
        setFixedSize(kWindowWidth, kWindowHeight);

    // Centres using the design size, not the current size. It is skipped when no primary screen
    // exists.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(kWindowWidth / 2, kWindowHeight / 2));
}

// The cancel flag is set before Join so that a running action sees it and stops; otherwise Join
// could wait on it indefinitely.
MainWindow::~MainWindow()
{
    // Closing has normally done this; a window deleted without closing must
    // still not leave the worker running on a context that is going away.
    m_context.Web().cancelled = true;
    m_worker.Join();
}

void MainWindow::BuildControls(QWidget *form)
{
    BuildTopBar(form);
    BuildItemList(form);
    BuildLayoutFrame(form);
    BuildOptionsFrame(form);
    BuildOwnShopFrame(form);
    BuildBottomBar(form);
}

void MainWindow::BuildTopBar(QWidget *form)
{
    MainWindowControls &c = m_controls;
    // Mode, address, add and import, the tutorial link; in the shop modes
    // the page range takes the place of import and tutorial.
    c.modeBox = Place(new QComboBox(form), "Combo1", QRect(6, 6, 96, 26));
    c.modeBox->setEditable(true);
    c.modeBox->addItems({Tr(kWholeShopMode), Tr(kShopCategoryMode), Tr(kSingleItemMode)});
    c.modeBox->setCurrentIndex(2);
    // activated fires only when an entry is picked from the list, so typing into the box does not
    // call ShowMode.
    connect(c.modeBox, &QComboBox::activated, this, [this](int index) { ShowMode(m_controls.modeBox->itemText(index)); });

    c.addressBox = Box(form, "Text2", "输入商品网址，http://开头", QRect(108, 6, 420, 26));
    // Clicking the box empties it, clearing the prompt text put there by ShowMode or at start-up.
    OnClick(c.addressBox, [box = c.addressBox] { box->clear(); });
    c.addButton = Button(form, "Command7", "添加网址", QRect(534, 5, 80, 28));
    connect(c.addButton, &QPushButton::clicked, this, &MainWindow::AddRequested);
    c.importButton = Button(form, "Command2", "导入网址", QRect(620, 5, 80, 28));
    connect(c.importButton, &QPushButton::clicked, this, &MainWindow::ImportRequested);
    c.tutorialLink = Label(form, "Label10", "软件教程", QRect(712, 9, 64, 20));
    MakeLink(c.tutorialLink);
    OnClick(c.tutorialLink, [this] { OpenLink(m_context.Parameter(Startup::TutorialLink)); });
    c.pagesLabel = Label(form, "Label14", "页数", QRect(624, 9, 28, 20));
    c.firstPageBox = Box(form, "Text35", "1", QRect(654, 6, 48, 26));
    c.pagesToLabel = Label(form, "Label15", "至", QRect(706, 9, 16, 20));
    // The page-range controls cover the same area as import and tutorial. They start hidden
    // because the window opens in single-item mode.
    c.lastPageBox = Box(form, "Text36", "9999", QRect(724, 6, 66, 26));
    for (QWidget *rangeControl : PageRangeControls())
        rangeControl->hide();

    // The shop search's inputs, which the crawl fills in before it hands
    // over, and its button; none of them is ever shown.
    const std::pair<QLineEdit **, const char *> searchBoxes[] = {
        {&c.searchShopKeyBox, "Text25"},   {&c.searchCategoryBox, "Text26"}, {&c.searchRangeLowBox, "Text27"},
        {&c.searchRangeHighBox, "Text28"}, {&c.searchKeywordBox, "Text29"},
    };
    // Each pair holds the address of a MainWindowControls field, so the loop fills c through it.
    for (const auto &[member, name] : searchBoxes) {
        *member = Box(form, name, "", QRect(0, 0, 10, 10));
        (*member)->hide();
    }
    c.shopSearchButton = Button(form, "Command16", "Command16", QRect(0, 0, 10, 10));
    c.shopSearchButton->hide();
    connect(c.shopSearchButton, &QPushButton::clicked, this, &MainWindow::ShopSearchRequested);
}

void MainWindow::BuildItemList(QWidget *form)
{
    MainWindowControls &c = m_controls;
    auto *items = Frame(form, "Frame1", "网址ID：商品名", QRect(6, 40, 300, 452));
    // m_items is declared before m_controls, so the model exists before the view is given it.
    c.itemList = Place(new QListView(items), "List1", QRect(10, 24, 280, 382));
    c.itemList->setModel(&m_items);
    // Extended selection lets 删除 act on several rows at once.
    c.itemList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    c.countLabel = Label(items, "Label8", "宝贝数:", QRect(10, 418, 84, 20));
    c.deleteButton = Button(items, "Command9", "删除", QRect(100, 414, 56, 28));
    connect(c.deleteButton, &QPushButton::clicked, this, &MainWindow::DeleteRequested);
    c.clearButton = Button(items, "Command11", "清空", QRect(160, 414, 56, 28));
    connect(c.clearButton, &QPushButton::clicked, this, &MainWindow::ClearRequested);
    c.exportListButton = Button(items, "Command3", "导出网址", QRect(220, 414, 70, 28));
    connect(c.exportListButton, &QPushButton::clicked, this, &MainWindow::AddressListExportRequested);

    // The start-up panel lies over List1 and starts hidden; SetNoticeVisible shows it.
    c.startupNotice = Place(new QFrame(items), "Frame11", QRect(40, 170, 220, 64));
    c.startupNotice->setFrameShape(QFrame::Panel);
    c.startupNotice->setFrameShadow(QFrame::Raised);
    c.startupNotice->setAutoFillBackground(true);
    auto *noticeText = Label(c.startupNotice, "Label13", "正在启动中，请稍候...", QRect(2, 2, 216, 60));
    noticeText->setAlignment(Qt::AlignCenter);
    QFont bold = noticeText->font();
    bold.setBold(true);
    noticeText->setFont(bold);
    c.startupNotice->hide();
}

void MainWindow::BuildLayoutFrame(QWidget *form)
{
    MainWindowControls &c = m_controls;
    auto *layout = Frame(form, "Frame2", "转换格式", QRect(312, 40, 236, 164));
    c.layout4xOption = Option(layout, "Option1", "制作淘宝助理4.X数据", QRect(10, 22, 216, 22));
    c.layout5xOption = Option(layout, "Option3", "制作淘宝助理5.X和阿里巴巴数据", QRect(10, 46, 216, 22));
    c.layout5xOption->setChecked(true);
    c.auctionOption = Option(layout, "Option2", "制作拍拍数据", QRect(10, 70, 216, 22));
    Label(layout, "Label1", "CSV文件", QRect(10, 101, 52, 20));
    c.outputPathBox = Box(layout, "Text1", "", QRect(64, 98, 162, 26));
    c.csvLocationButton = Button(layout, "Command14", "CSV文件位置", QRect(10, 128, 104, 28));
    // CSV文件位置 and 制作复制数据 start disabled and are enabled elsewhere.
    c.csvLocationButton->setEnabled(false);
    connect(c.csvLocationButton, &QPushButton::clicked, this, &MainWindow::CsvLocationRequested);
    c.exportButton = Button(layout, "Command12", "制作复制数据", QRect(122, 128, 104, 28));
    c.exportButton->setEnabled(false);
    connect(c.exportButton, &QPushButton::clicked, this, &MainWindow::ExportRunRequested);
}

void MainWindow::BuildOptionsFrame(QWidget *form)
{
    MainWindowControls &c = m_controls;
    auto *options = Frame(form, "Frame4", "参数", QRect(312, 210, 236, 282));
    c.priceAdjustCheck = Check(options, "Check1", "价格调整", QRect(10, 24, 80, 20));
    c.priceRatioBox = Box(options, "Text13", "100", QRect(92, 21, 56, 26));
    Label(options, "Label2", "%", QRect(152, 24, 14, 20));
    c.priceRulesButton = Button(options, "Command17", "价格规则", QRect(168, 20, 62, 28));
    connect(c.priceRulesButton, &QPushButton::clicked, this, &MainWindow::PriceRulesRequested);
    Label(options, "Label3", "保留小数位", QRect(10, 53, 66, 20));
    c.priceDecimalsBox = Box(options, "Text14", "0", QRect(78, 50, 50, 26));
    c.priceRulesCheck = Check(options, "Check13", "使用价格规则", QRect(132, 53, 100, 20));
    c.stockAdjustCheck = Check(options, "Check2", "库存调整,统一为", QRect(10, 82, 122, 20));
    c.stockBox = Box(options, "Text15", "100", QRect(134, 79, 56, 26));
    c.removeItemLinksCheck = Check(options, "Check8", "去掉商品链接", QRect(10, 110, 150, 20));
    c.noDescriptionPicturesCheck = Check(options, "Check6", "不下载描述图片", QRect(10, 134, 150, 20));
    c.onlyMarketPicturesCheck = Check(options, "Check3", "只下载淘宝空间图片", QRect(10, 158, 170, 20));
    c.watermarkCheck = Check(options, "Check4", "使用水印", QRect(10, 186, 100, 20));
    c.watermarkButton = Button(options, "Command4", "设置水印", QRect(126, 182, 100, 28));
    connect(c.watermarkButton, &QPushButton::clicked, this, &MainWindow::WatermarkRequested);
    c.replaceCheck = Check(options, "Check5", "使用替换", QRect(10, 218, 100, 20));
    c.replacementButton = Button(options, "Command5", "设置替换", QRect(126, 214, 100, 28));
    connect(c.replacementButton, &QPushButton::clicked, this, &MainWindow::ReplacementRequested);
    c.loginButton = Button(options, "Command15", "登录帐号", QRect(10, 246, 216, 28));
    connect(c.loginButton, &QPushButton::clicked, this, &MainWindow::LoginRequested);
    // Read by the export run, never offered to the user.
    c.originalContentCheck = Check(options, "Check7", "加原商品内容", QRect(10, 110, 150, 20));
    c.originalContentCheck->hide();
    c.mobileDetailsCheck = Check(options, "Check9", "制作手机端宝贝详情", QRect(10, 134, 150, 20));
    c.mobileDetailsCheck->hide();
}

void MainWindow::BuildOwnShopFrame(QWidget *form)
{
    MainWindowControls &c = m_controls;
    auto *shop = Frame(form, "Frame5", "检测自已的店铺", QRect(554, 40, 240, 452));
    c.ownShopBox = Box(shop, "Text8", "输入自己店的首页网址", QRect(8, 22, 156, 26));
    OnClick(c.ownShopBox, [box = c.ownShopBox] { box->clear(); });
    c.ownShopQueryButton = Button(shop, "Command6", "查 询", QRect(168, 21, 64, 28));
    connect(c.ownShopQueryButton, &QPushButton::clicked, this, &MainWindow::OwnShopQueryRequested);
    c.postageLabel = Label(shop, "Label7(1)", "邮费模板ID", QRect(8, 59, 70, 20));
    c.postageIdBox = Box(shop, "Text9", "", QRect(80, 56, 152, 26));
    Label(shop, "Label7(0)", "所在地", QRect(8, 89, 70, 20));
    c.locationBox = Box(shop, "Text12", "", QRect(80, 86, 152, 26));
    // The own shop's categories chosen for the upload, as ",id,id,".
    c.chosenCategoryIdsBox = Box(shop, "Text11", "", QRect(80, 86, 152, 26));
    c.chosenCategoryIdsBox->hide();
    Label(shop, "Label7(2)", "店铺类目", QRect(8, 116, 70, 20));
    c.ownCategoryList = Place(new QListWidget(shop), "List2", QRect(8, 136, 224, 104));
    c.ownCategoryList->setSelectionMode(QAbstractItemView::MultiSelection);
    // The category number of each List2 entry, in the same order.
    c.ownCategoryIdList = Place(new QListWidget(shop), "List3", QRect(8, 136, 224, 104));
    c.ownCategoryIdList->hide();
    c.chooseCategoriesButton = Button(shop, "Command13", "商品导入到选择的类目", QRect(8, 246, 224, 28));
    // Disabled until an own-shop query frees it, as recorded by MarkOwnShopQueried.
    c.chooseCategoriesButton->setEnabled(false);
    connect(c.chooseCategoriesButton, &QPushButton::clicked, this, &MainWindow::ChooseCategoriesRequested);
    c.chosenCategoryNamesBox = Box(shop, "Text10", "", QRect(8, 280, 224, 26));
    c.mainPicture600Check = Check(shop, "Check12", "主图为600X600", QRect(8, 314, 120, 20));
    c.promoPriceCheck = Check(shop, "Check11", "商品促销价", QRect(132, 314, 100, 20));
    c.sellingPointsCheck = Check(shop, "Check10", "采集宝贝卖点", QRect(8, 338, 120, 20));
    c.onlyItemsBox = Place(new QComboBox(shop), "OnlyItems", QRect(132, 336, 100, 24));
    // Index 0 exports all items; the other two entries narrow the export.
    c.onlyItemsBox->addItems({QStringLiteral("全部导出"), QStringLiteral("只导出新商品"), QStringLiteral("只导出有变化的")});
    c.onlyItemsBox->setToolTip(QStringLiteral("只导出新商品：跳过以前导出过的商品；只导出有变化的：另外导出标题、价格、"
                                              "库存、销售属性、描述或主图有变化的商品"));
    BuildShopLinks(shop);
}

void MainWindow::BuildShopLinks(QWidget *shop)
{
    MainWindowControls &c = m_controls;
    c.officialSiteLabel = Label(shop, "Label4", "软件官方网站：", QRect(8, 366, 224, 20));
    // Clicking the site caption emits the same signal as 设置水印.
    OnClick(c.officialSiteLabel, [this] { emit WatermarkRequested(); });
    c.makerLink = Label(shop, "Label5", kMakerHomePage, QRect(8, 386, 224, 20));
    MakeLink(c.makerLink);
    OnClick(c.makerLink, [this] { OpenLink(QString::fromLatin1(kMakerHomePage)); });
    Label(shop, "Label9", kSupportText, QRect(8, 408, 224, 20));
    // Both hot spots have eight spaces as caption, so they show no text but still react to clicks.
    // The left one opens the same tutorial link as Label10.
    c.leftHotSpot = Label(shop, "Label11", kHotSpotCaption, QRect(8, 428, 110, 20));
    MakeLink(c.leftHotSpot);
    OnClick(c.leftHotSpot, [this] { OpenLink(m_context.Parameter(Startup::TutorialLink)); });
    c.rightHotSpot = Label(shop, "Label12", kHotSpotCaption, QRect(122, 428, 110, 20));
    MakeLink(c.rightHotSpot);
    OnClick(c.rightHotSpot, [this] { emit ManualUpdateRequested(); });
}

void MainWindow::BuildBottomBar(QWidget *form)
{
    MainWindowControls &c = m_controls;
    auto *progress = Frame(form, "Frame3", "导出过程提示", QRect(6, 498, 688, 46));
    c.progressLabel = Label(progress, "Label6", "导出过程提示", QRect(10, 20, 668, 20));
    c.progressBar = Place(new QProgressBar(progress), "ProgressBar", QRect(462, 21, 120, 18));
    c.remainingTimeLabel = Label(progress, "RemainingTime", "", QRect(588, 20, 90, 20));
    // ProgressDisplay is given the three widgets just created, so it has to be made after them.
    m_progress = std::make_unique<ProgressDisplay>(c.progressLabel, c.progressBar, c.remainingTimeLabel);
    c.exitButton = Button(form, "Command10", "退出软件", QRect(702, 504, 92, 36));
    connect(c.exitButton, &QPushButton::clicked, this, &MainWindow::ExitProgram);
}

QList<QWidget *> MainWindow::PageRangeControls() const
{
    const MainWindowControls &c = m_controls;
    // The same four widgets are hidden at build time and shown or hidden together by ShowMode.
    return {c.pagesLabel, c.firstPageBox, c.pagesToLabel, c.lastPageBox};
}

void MainWindow::OnClick(QWidget *widget, std::function<void()> handler)
{
    // One handler per widget: registering a widget again replaces its earlier handler.
    m_clicks.insert(widget, std::move(handler));
    widget->installEventFilter(this);
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_client && event->type() == QEvent::Resize) {
        // If the client is 100 px wider than the form, the form moves 50 px right. When the client
        // is smaller, the clamp keeps the form at the top-left.
        const QSize room = m_client->size() - m_form->size();
        m_form->move(std::max(0, room.width() / 2), std::max(0, room.height() / 2));
        // Returning false lets the client handle its resize as usual.
        return false;
    }
    // A click is a left-button release over the control that was pressed.
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        const auto *widget = qobject_cast<QWidget *>(watched);
        // Qt delivers a release to the widget that received the press, so the rect test checks
        // that the pointer is still over that widget. Pressing and then dragging off before
        // release does not fire the handler.
        const auto handler = m_clicks.constFind(watched);
        if (handler != m_clicks.constEnd() && widget && mouse->button() == Qt::LeftButton
            && widget->rect().contains(mouse->position().toPoint())) {
            (*handler)();
        }
    }
    // The event is never consumed here; the widget still gets its release.
    return QMainWindow::eventFilter(watched, event);
}

bool MainWindow::ApplySkin(const QString &path)
{
    // A failed load leaves the window's size limits as they were.
    if (!m_skin->Load(path))
        return false;
    FitWindowToSkin();
    return true;
}

void MainWindow::FitWindowToSkin()
{
    // A skinned window takes any size that the caption style allows.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    resize(kWindowWidth, kWindowHeight);
}

void MainWindow::SetBrowserBridge(BrowserBridge *bridge)
{
    // Null falls back to the no-op bridge. The context is updated too, so the web client and the
    // window use the same bridge.
    m_bridge = bridge ? bridge : &m_noBridge;
    m_context.Web().bridge = m_bridge;
}

void MainWindow::ApplyStartup(const std::optional<QString> &addressText, const QString &postageCaption)
{
    // An empty optional leaves the address box text as it is.
    if (addressText)
        m_controls.addressBox->setText(*addressText);
    m_controls.postageLabel->setText(postageCaption);
}

void MainWindow::OfferDefaultOutputPath(const QString &path)
{
    QLineEdit *box = m_controls.outputPathBox;
    // If default A was offered and left as it was, a later offer of B replaces it. If the seller
    // typed C, C stays and B is not stored.
    if (!box->text().isEmpty() && box->text() != m_defaultOutputPath)
        return;
    box->setText(path);
    m_defaultOutputPath = path;
}

void MainWindow::SetNoticeVisible(bool visible)
{
    m_controls.startupNotice->setVisible(visible);
    // raise keeps the panel above its siblings in Frame1, List1 among them.
    if (visible)
        m_controls.startupNotice->raise();
}

QString MainWindow::ModeText() const
{
    return m_controls.modeBox->currentText();
}

void MainWindow::ShowMode(const QString &mode)
{
    const bool single = mode == Tr(kSingleItemMode);
    // Anything other than the two named modes, typed text included, gets the shop category prompt.
    QString prompt;
    if (single)
        prompt = Tr("输入商品网址，http://开头");
    else if (mode == Tr(kWholeShopMode))
        prompt = Tr("输入店铺首页网址");
    else
        prompt = Tr("输入店铺分类网址，http://开头");
    m_controls.addressBox->setText(prompt);
    for (QWidget *rangeControl : PageRangeControls())
        rangeControl->setVisible(!single);
    // Import and tutorial swap with the page range: they appear only in single-item mode.
    m_controls.importButton->setVisible(single);
    m_controls.tutorialLink->setVisible(single);
    // Emitted only after the prompt and controls have changed, so listeners see the window in its
    // new mode.
    emit ModeChosen(mode);
}

void MainWindow::OpenLink(const QString &address)
{
    // Only plain http addresses go to the user's browser.
    if (address.contains(QLatin1String("http://")))
        m_bridge->OpenInUserBrowser(address);
}

void MainWindow::ExitProgram()
{
    // When the guard refuses, nothing is closed.
    if (!CloseAllowed())
        return;
    CloseSecondaryWindows();
    // The flag stops closeEvent from closing the secondary windows a second time. close() then
    // reaches closeEvent, where CloseAllowed returns the stored yes without asking the guard
    // again.
    m_secondariesClosed = true;
    close();
}

bool MainWindow::CloseAllowed()
{
    // When no guard is set, closing is allowed. A yes is stored until closeEvent finishes, so the
    // guard is asked once per close.
    if (!m_closeAllowed)
        m_closeAllowed = !m_closeGuard || m_closeGuard();
    return m_closeAllowed;
}

void MainWindow::CloseSecondaryWindows()
{
    for (QPointer<QWidget> *window : {&m_secondary.watermark, &m_secondary.replacement, &m_secondary.login,
                                      &m_secondary.priceRules}) {
        // QPointer becomes null when its window is destroyed, so windows already gone are skipped.
        if (*window)
            (*window)->close();
    }
}

void MainWindow::WaitForWorker()
{
    // The worker may be waiting for this thread (a prompt, the browser), so
    // the thread keeps serving events until the action has given up.
    if (!m_worker.IsRunning())
        return;
    QEventLoop loop;
    QTimer poll;
    // Every 10 ms the timer checks whether the worker has stopped and, if so, quits the nested
    // loop.
    connect(&poll, &QTimer::timeout, &loop, [this, &loop] {
        if (!m_worker.IsRunning())
            loop.quit();
    });
    poll.start(10);
    // An application quit also ends this loop; the worker still comes first.
    while (m_worker.IsRunning())
        loop.exec();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // WaitForWorker serves events, so a second close can arrive while the first is still waiting.
    if (m_unloading) {
        // A second close while the first one waits for the worker.
        event->ignore();
        return;
    }
    if (!CloseAllowed()) {
        event->ignore();
        return;
    }
    m_unloading = true;
    // The cancel flag comes first so that the action stops, and then events are served until it
    // does.
    m_context.Web().cancelled = true;
    WaitForWorker();
    // Join runs after the loop to collect the worker thread.
    m_worker.Join();
    event->accept();
    if (!m_secondariesClosed)
        CloseSecondaryWindows();
    // All three flags go back to their start values, so a later close asks the guard again and
    // closes the secondary windows again.
    m_secondariesClosed = false;
    m_closeAllowed = false;
    m_unloading = false;
}

} // namespace velmora
