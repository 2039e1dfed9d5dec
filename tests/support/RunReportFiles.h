#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QString>

// The run report's two files taken out of a picture folder's files (keyed
// by their paths below the folder that holds them): they carry times, so
// they are compared on their own. report.json as read, without its times;
// empty when either file was missing.
inline QJsonObject TakeRunReport(QMap<QString, QByteArray> &files, const QString &prefix = QString())
{
    const bool page = files.remove(prefix + QStringLiteral("导出报告.html")) == 1;
    QJsonObject report = QJsonDocument::fromJson(files.take(prefix + QStringLiteral("report.json"))).object();
    if (!page)
        return QJsonObject();
    report.remove(QStringLiteral("started"));
    report.remove(QStringLiteral("ended"));
    return report;
}
