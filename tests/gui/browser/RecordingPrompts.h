#pragma once

#include "core/UserPrompts.h"

#include <QStringList>

// Records the messages and questions of a window and answers questions as told.
class RecordingPrompts : public velmora::UserPrompts
{
public:
    void Message(const QString &text) override { messages << text; }
    bool Question(const QString &text) override
    {
        questions << text;
        return answer;
    }
    QString OpenFileName(const QString &, const QString &) override { return QString(); }
    QString SaveFileName(const QString &, const QString &) override { return QString(); }
    bool ChooseColor(unsigned &) override { return false; }

    bool answer = false;
    QStringList messages;
    QStringList questions;
};
