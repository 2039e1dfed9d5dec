#pragma once

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListView;
class QListWidget;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace velmora {

// The controls of the main window, by what they are for. Each keeps its
// form name as its object name (given after each member): messages, the
// rule pages' descriptions and the tests know the controls by those.
struct MainWindowControls
{
    // The top bar.
    QComboBox *modeBox = nullptr;       // Combo1: 单件商品, 整个店铺, 店铺分类
    QLineEdit *addressBox = nullptr;    // Text2
    QPushButton *addButton = nullptr;   // Command7 "添加网址"
    QPushButton *importButton = nullptr; // Command2 "导入网址"
    QLabel *tutorialLink = nullptr;     // Label10 "软件教程"
    // The page range of the shop modes, in place of import and tutorial.
    QLabel *pagesLabel = nullptr;       // Label14 "页数"
    QLineEdit *firstPageBox = nullptr;  // Text35
    QLabel *pagesToLabel = nullptr;     // Label15 "至"
    QLineEdit *lastPageBox = nullptr;   // Text36
    // The shop search's inputs and button, filled in by the crawl before it
    // hands over; never shown.
    QLineEdit *searchShopKeyBox = nullptr;   // Text25
    QLineEdit *searchCategoryBox = nullptr;  // Text26
    QLineEdit *searchRangeLowBox = nullptr;  // Text27
    QLineEdit *searchRangeHighBox = nullptr; // Text28
    QLineEdit *searchKeywordBox = nullptr;   // Text29
    QPushButton *shopSearchButton = nullptr; // Command16

    // The item list.
    QListView *itemList = nullptr;            // List1, showing the window's ItemListModel
    QLabel *countLabel = nullptr;             // Label8 "宝贝数:"
    QPushButton *deleteButton = nullptr;      // Command9 "删除"
    QPushButton *clearButton = nullptr;       // Command11 "清空"
    QPushButton *exportListButton = nullptr;  // Command3 "导出网址"
    QFrame *startupNotice = nullptr;          // Frame11 "正在启动中，请稍候..."

    // The upload layout and file.
    QRadioButton *layout4xOption = nullptr;      // Option1 "制作淘宝助理4.X数据"
    QRadioButton *layout5xOption = nullptr;      // Option3 "制作淘宝助理5.X和阿里巴巴数据"
    QRadioButton *auctionOption = nullptr;       // Option2 "制作拍拍数据"
    QLineEdit *outputPathBox = nullptr;          // Text1
    QPushButton *csvLocationButton = nullptr;    // Command14 "CSV文件位置"
    QPushButton *exportButton = nullptr;         // Command12 "制作复制数据"

    // The export options.
    QCheckBox *priceAdjustCheck = nullptr;           // Check1 "价格调整"
    QLineEdit *priceRatioBox = nullptr;              // Text13, percent
    QLineEdit *priceDecimalsBox = nullptr;           // Text14
    QPushButton *priceRulesButton = nullptr;         // Command17 "价格规则"
    QCheckBox *priceRulesCheck = nullptr;            // Check13 "使用价格规则"
    QCheckBox *stockAdjustCheck = nullptr;           // Check2 "库存调整,统一为"
    QLineEdit *stockBox = nullptr;                   // Text15
    QCheckBox *removeItemLinksCheck = nullptr;       // Check8 "去掉商品链接"
    QCheckBox *noDescriptionPicturesCheck = nullptr; // Check6 "不下载描述图片"
    QCheckBox *onlyMarketPicturesCheck = nullptr;    // Check3 "只下载淘宝空间图片"
    QCheckBox *watermarkCheck = nullptr;             // Check4 "使用水印"
    QPushButton *watermarkButton = nullptr;          // Command4 "设置水印"
    QCheckBox *replaceCheck = nullptr;               // Check5 "使用替换"
    QPushButton *replacementButton = nullptr;        // Command5 "设置替换"
    QPushButton *loginButton = nullptr;              // Command15 "登录帐号"
    // Read by the export run, never offered to the user.
    QCheckBox *originalContentCheck = nullptr;       // Check7 "加原商品内容"
    QCheckBox *mobileDetailsCheck = nullptr;         // Check9 "制作手机端宝贝详情"

    // The own shop.
    QLineEdit *ownShopBox = nullptr;              // Text8
    QPushButton *ownShopQueryButton = nullptr;    // Command6 "查 询"
    QLabel *postageLabel = nullptr;               // "Label7(1)" "邮费模板ID"
    QLineEdit *postageIdBox = nullptr;            // Text9
    QLineEdit *locationBox = nullptr;             // Text12 "所在地"
    QLineEdit *chosenCategoryIdsBox = nullptr;    // Text11, hidden: ",id,id,"
    QListWidget *ownCategoryList = nullptr;       // List2
    QListWidget *ownCategoryIdList = nullptr;     // List3, hidden: List2's numbers
    QPushButton *chooseCategoriesButton = nullptr; // Command13 "商品导入到选择的类目"
    QLineEdit *chosenCategoryNamesBox = nullptr;  // Text10
    QCheckBox *mainPicture600Check = nullptr;     // Check12 "主图为600X600"
    QCheckBox *promoPriceCheck = nullptr;         // Check11 "商品促销价"
    QCheckBox *sellingPointsCheck = nullptr;      // Check10 "采集宝贝卖点"
    // Which entries the export writes, by the export ledger: its index is
    // the OnlyItems value ("全部导出", "只导出新商品", "只导出有变化的").
    QComboBox *onlyItemsBox = nullptr;            // "OnlyItems"
    QLabel *officialSiteLabel = nullptr;          // Label4 "软件官方网站："
    QLabel *makerLink = nullptr;                  // Label5
    QLabel *leftHotSpot = nullptr;                // Label11
    QLabel *rightHotSpot = nullptr;               // Label12

    // The bottom bar.
    QLabel *progressLabel = nullptr;    // Label6 "导出过程提示"
    // Beside it while an export or a crawl runs: how far it has got, and
    // the time it still needs.
    QProgressBar *progressBar = nullptr;  // "ProgressBar"
    QLabel *remainingTimeLabel = nullptr; // "RemainingTime"
    QPushButton *exitButton = nullptr;  // Command10 "退出软件"
};

} // namespace velmora
