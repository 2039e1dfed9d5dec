#pragma once

#include "export/ItemPictures.h"
#include "export/PriceRules.h"
#include "export/ReplacementTable.h"
#include "picture/Watermark.h"

#include <QString>

namespace velmora {

// Which entries a run exports, judged by the export ledger: every one, those
// never exported before in the layout, or those too whose source changed
// since their last row.
enum class OnlyItems { All, New, Changed };

// The main window's export controls as the run reads them. The window hands
// a fresh copy for every item; the run disables the controls meanwhile, so
// only the replacement window can still change what it holds.
struct ExportOptions
{
    QString outputPath;                       // "CSV文件", must end with ".csv"
    UploadLayout layout = UploadLayout::V5;   // "制作淘宝助理4.X数据", "…5.X和阿里巴巴数据" or "制作拍拍数据"
    bool priceAdjust = false;                 // "价格调整"
    QString percentText = QStringLiteral("100"); // its percent
    QString decimalsText = QStringLiteral("0");  // its decimals
    bool usePriceRules = false;               // "使用价格规则"
    PriceRules priceRules;                    // the bands of price.txt (or --price-rules)
    bool stockAdjust = false;                 // "库存调整,统一为"
    QString stockText = QStringLiteral("100");   // its stock
    bool onlyMarketPictures = false;          // "只下载淘宝空间图片"
    bool watermark = false;                   // "使用水印"
    bool useReplacements = false;             // "使用替换"
    bool replaceTitles = false;               // "同时替换标题": the pairs reach the titles too
    bool noDescriptionPictures = false;       // "不下载描述图片"
    bool removeItemLinks = false;             // "去掉商品链接"
    bool sellingPoints = false;               // "采集宝贝卖点"
    bool promoPrice = false;                  // "商品促销价"
    bool mainPicture600 = false;              // "主图为600X600"
    QString postageId;                        // "邮费模板ID"
    QString location;                         // "所在地", province "/" city
    QString shopCategories;                   // the chosen shop categories, ",id,id,"
    QString ownShop = QStringLiteral("输入自己店的首页网址"); // the own shop's address
    ReplacementTable replacements;            // the replacement window's pairs
    Watermark stamp;                          // the watermark window's settings and picture, for "使用水印"
    OnlyItems only = OnlyItems::All;          // "全部导出", "只导出新商品" or "只导出新的和有变化的商品"
};

} // namespace velmora
