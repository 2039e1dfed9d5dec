#pragma once

#include "export/ItemPictures.h"
#include "export/ReplacementTable.h"
#include "picture/Watermark.h"

#include <QString>

namespace velmora {

// The main window's export controls as the run reads them. The window hands
// a fresh copy for every item; the run disables the controls meanwhile, so
// only the replacement window can still change what it holds.
struct ExportOptions
{
    QString outputPath;                       // Text1, must end with ".csv"
    UploadLayout layout = UploadLayout::V5;   // Option1 4.x, Option3 5.x, Option2 auction site
    bool priceAdjust = false;                 // Check1
    QString percentText = QStringLiteral("100"); // Text13
    QString decimalsText = QStringLiteral("0");  // Text14
    bool stockAdjust = false;                 // Check2
    QString stockText = QStringLiteral("100");   // Text15
    bool onlyMarketPictures = false;          // Check3
    bool watermark = false;                   // Check4
    bool useReplacements = false;             // Check5
    bool replaceTitles = false;               // "同时替换标题": the pairs reach the titles too
    bool noDescriptionPictures = false;       // Check6
    bool removeItemLinks = false;             // Check8
    bool sellingPoints = false;               // Check10
    bool promoPrice = false;                  // Check11
    bool mainPicture600 = false;              // Check12
    QString postageId;                        // Text9
    QString location;                         // Text12, province "/" city
    QString shopCategories;                   // Text11, ",id,id,"
    QString ownShop = QStringLiteral("输入自己店的首页网址"); // Text8
    ReplacementTable replacements;            // the replacement window's pairs
    Watermark stamp;                          // the watermark window's settings and picture, for Check4
};

} // namespace velmora
