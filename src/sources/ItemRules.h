#pragma once

#include "sources/RulePage.h"

namespace velmora {

// The item rule page ("kavrel/getsp46.htm", sign "找商品内容", slots 0 to
// 99): its slots by what they mark.
namespace ItemRule {

constexpr int kSlots = 100;

enum Slot : int {
    TitleStart = 0, TitleEnd = 1, TitleDrop1 = 2, TitleDrop2 = 3,
    AltTitleStart = 4, AltTitleEnd = 5, AltTitleDrop1 = 6, AltTitleDrop2 = 7,
    TitleAnchor = 8, AltTitleAnchor = 9,
    PicturesFrom = 10, PictureItem = 11, PictureStart = 12, PictureEnd = 13,
    PropertiesFrom = 14, PropertiesUntil = 15,
    PropPictureAnchor = 16, PropPictureStart = 17, PropPictureEnd = 18,
    PropValue = 19, PropNameStart = 20, PropNameEnd = 21,
    PicturesUntil = 22, PropKeyEnd = 24, PropNameAnchor = 25,
    CidAnchor = 26, CidStart = 27, CidEnd = 28,
    AltCidAnchor = 29, AltCidStart = 30, AltCidEnd = 31,
    PriceAnchor = 32, PriceStart = 33, PriceEnd = 34,
    AltPriceAnchor = 35, AltPriceStart = 36, AltPriceEnd = 37,
    PropValueEnd = 38, PropValueSkip = 39,
    AttributesFrom = 40, AltAttributesFrom = 41, AttributesUntil = 42,
    AttributeItem = 43, AttributeStart = 44, AttributeEnd = 45,
    PlaceAnchor = 46, PlaceStart = 47, PlaceEnd = 48,
    PlacePageAnchor = 49, PlacePageStart = 50, PlacePageEnd = 51,
    PlaceDataAnchor = 52, PlaceDataStart = 53, PlaceDataEnd = 54,
    DateAnchor = 55, DateStart = 56, DateBetween = 57, DateEnd = 58,
    ThirdCidAnchor = 59, ThirdCidStart = 60, ThirdCidEnd = 61,
    ThirdPriceAnchor = 62, ThirdPriceStart = 63, ThirdPriceEnd = 64,
    SellingPointFrom = 65, SellingPointAnchor = 66, SellingPointStart = 67, SellingPointEnd = 68,
    SellingPointUntil = 69, AltSellingPointFrom = 70,
};

} // namespace ItemRule

// The fields an item page gives.
enum class PageField {
    Title,            // the title, without the marketplace's suffixes
    SellingPoint,     // the line that sells the item under its title
    Price,            // a text that reads as a number, else "0"
    Dates,            // two dates, "first#second", today for what is missing
    ShopCategories,   // the seller's shop categories
    Location,         // where the item ships from
    Category,         // the category id
    MainPictures,     // the main pictures, in a picture list layout
    PropertyPictures, // property pictures "***" property value names, likewise
    PropertyValues,   // the attribute list, each value followed by a tab
};

// How a picture list is written: the shop assistant's 5.x or 4.x upload
// file with a code before each address, or a plain list.
enum class PictureLayout { Plain, V4, V5 };

} // namespace velmora
