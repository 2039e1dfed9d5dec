#pragma once

#include <QString>

namespace velmora {

// What the operations ask of the person at the program. The GUI answers with
// message boxes and dialogs (hopping to its own thread), the CLI on standard
// error, tests with fakes.
class UserPrompts
{
public:
    virtual ~UserPrompts() = default;
    // A message with an OK button.
    virtual void Message(const QString &text) = 0;
    // A question with OK and Cancel; true for OK.
    virtual bool Question(const QString &text) = 0;
    // File dialogs with a type filter ("CSV文件 (*.csv)"); empty when cancelled.
    virtual QString OpenFileName(const QString &filter, const QString &startPath) = 0;
    virtual QString SaveFileName(const QString &filter, const QString &startPath) = 0;
    // The colour dialog; false when cancelled. rgb is 0xRRGGBB.
    virtual bool ChooseColor(unsigned &rgb) = 0;
};

} // namespace velmora
