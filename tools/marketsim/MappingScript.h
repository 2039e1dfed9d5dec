#pragma once

#include "HttpRequest.h"
#include "HttpResponse.h"

#include <QList>
#include <QPair>
#include <QString>

// The rules server's mapping script "dx_list2.asp?t=...&cid=N&pna=...". It
// answers the schema of category N (the published page
// "kavrel/schema/N.htm", or the unlisted one in "kavrel/schema/unlisted/")
// with "/" written plainly, and adds a value object for every name and value
// pair of "pna" that the category knows the property of but not the value.
// Added values get the ids 900000001, 900000002, ... in the order given.
class MappingScript
{
public:
    static constexpr int FirstAddedVid = 900000001;

    explicit MappingScript(const QString &rulesRoot);

    HttpResponse answer(const HttpRequest &request) const;

    // The schema text of a category as the script starts from it, or empty
    // when the category is unknown or the id is not a plain number.
    QString schemaOf(const QString &categoryId) const;

    // "name佥value棻..." with the stand-ins for "&", "#", "%" and "/" turned
    // back, as pairs.
    static QList<QPair<QString, QString>> pairsOf(const QString &pna);
    // The schema with value objects added for the pairs it does not list.
    static QString withPairs(const QString &schema, const QList<QPair<QString, QString>> &pairs);

private:
    QString m_root;
};
