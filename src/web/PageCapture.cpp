/*
 * Puts a double quote after every class= in captured markup.
 */
#include "web/PageCapture.h"

namespace velmora {

QString QuoteClassAttributes(const QString &markup)
{
    QString text = markup;
    text.replace(QLatin1String("class="), QLatin1String("class=\""));
    // Folds back the doubled quote that already-quoted values get.
    text.replace(QLatin1String("class=\"\""), QLatin1String("class=\""));
    return text;
}

} // namespace velmora
