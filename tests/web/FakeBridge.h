#pragma once

#include "web/BrowserBridge.h"

#include <QStringList>

// Records what the web client hands to the browser and answers with a
// prepared page.
class FakeBridge : public velmora::BrowserBridge
{
public:
    QString ResolveFinalAddress(const QString &address) override
    {
        resolved << address;
        return QString();
    }
    QString LoginHandOff(const QString &address) override
    {
        handOffs << address;
        return capturedPage;
    }
    int OpenInUserBrowser(const QString &) override { return 0; }

    QStringList resolved;
    QStringList handOffs;
    QString capturedPage = QStringLiteral("<html>captured after login</html>");
};
