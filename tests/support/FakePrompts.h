/*
 * Stands in for the user's prompts in tests: message and question texts are appended to their
 * lists, every question gets the answer field, file dialogs return the preset names and colour
 * choices are declined.
 */
#pragma once

#include "core/UserPrompts.h"

#include <QStringList>

// Records every message and question and answers questions as told.
class FakePrompts : public velmora::UserPrompts
{
public:
    void Message(const QString &text) override { messages << text; }
    bool Question(const QString &text) override
    {
        questions << text;
        return answer;
    }
    QString OpenFileName(const QString &, const QString &) override { return openName; }
    QString SaveFileName(const QString &, const QString &) override { return saveName; }
    bool ChooseColor(unsigned &) override { return false; }

    bool answer = false;
    QString openName;
    QString saveName;
    QStringList messages;
    QStringList questions;
};
