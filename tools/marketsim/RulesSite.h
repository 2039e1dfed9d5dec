#pragma once

#include "HttpResponse.h"

#include <QList>
#include <QPair>
#include <QRegularExpression>
#include <QString>

#include <functional>
#include <optional>

class Router;

// Our rules server: the rule set folder published under /soft/. Files are
// sent as they are, except that UTF-8 text pages go out as GBK. Pages that
// must be computed per request are registered with addPage().
class RulesSite
{
public:
    using Page = std::function<HttpResponse(const HttpRequest &request, const QString &relativePath)>;

    explicit RulesSite(const QString &rootDir);

    // A page for every relative path (below /soft/) that matches `pattern`
    // as a whole; checked before the files, in the order added.
    void addPage(const QRegularExpression &pattern, Page page);
    void install(Router &router);
    // Text pages get every "{{Key}}" replaced by its value: the addresses at
    // which this marketsim serves each endpoint role.
    void setPlaceholders(const QList<QPair<QString, QString>> &values);

    HttpResponse serve(const HttpRequest &request) const;

    // The relative path below /soft/ of a request path, percent-decoded, or
    // nothing when it could leave the folder.
    static std::optional<QString> relativePath(const QByteArray &requestPath);
    static QByteArray contentType(const QString &fileName);

private:
    struct DynamicPage {
        QRegularExpression pattern;
        Page page;
    };
    HttpResponse serveFile(const QString &relativePath) const;

    QString m_root;  // canonical path of the rules folder
    QList<DynamicPage> m_pages;
    QList<QPair<QByteArray, QByteArray>> m_placeholders;
};
