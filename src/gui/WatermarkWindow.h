#pragma once

#include "picture/Watermark.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QString>
#include <QWidget>

#include <array>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace velmora {

class UserPrompts;

// Form1, "图片水印设置": the watermark settings with a preview to try them
// on. It loads "setsy.txt" when made and writes it on "保存设置"; what is
// not saved is gone once the window closes. The export stamps with what
// the boxes hold while the window is open, saved or not.
class WatermarkWindow : public QWidget
{
    Q_OBJECT
public:
    WatermarkWindow(const QString &appFolder, UserPrompts &prompts, QWidget *parent = nullptr);

    // The settings as the boxes hold them now, and the watermark picture.
    Watermark CurrentWatermark() const;
    // The preview canvas (Picture1) and the watermark picture canvas (Picture2).
    const QImage &Preview() const { return m_preview; }
    const QImage &WatermarkPicture() const { return m_markPicture; }
    // A picture the export has just stamped: the preview shows it until
    // "主图复原" or the next one.
    void ShowStamped(const QImage &picture);

signals:
    // The preview has just taken a picture the export stamped.
    void StampedShown();

public slots:
    // "测试水印": stamps the preview as it stands.
    void TestWatermark();
    // "主图复原": the sample picture back in the preview.
    void RestorePreview();
    // "保存设置": writes the file and tells the user how it went.
    bool Save();
    // "取色": the colour dialog; cancelling changes nothing.
    void ChooseColour();
    // "取水印图": a picture file for picture mode; one that does not load
    // leaves the path and the watermark picture as they were.
    void ChooseWatermarkPicture();

private:
    void BuildPreview();
    void BuildSettingsFrame();
    void BuildTextRow(QWidget *frame);
    void BuildPlacementRow(QWidget *frame);
    void BuildPictureRow(QWidget *frame);
    void BuildButtons(QWidget *frame);
    void ConnectChecks();
    void Load();
    void ApplyMode();
    void ShowColour(QRgb colour);
    void ShowPreview();
    void SetWatermarkPicture(const QImage &picture);
    void CheckTypedText(const QString &typed);
    // A number box is marked while its text is wrong; the message waits
    // until the user leaves the box (or saves), so typing goes on undisturbed.
    void MarkTypedNumber(QLineEdit *box, const QString &message);
    void SayWhatIsWrong(QLineEdit *box);
    void Refuse(QLineEdit *box, const QString &message);

    QString m_appFolder;
    UserPrompts &m_prompts;
    QImage m_preview;
    QImage m_markPicture;
    QRgb m_swatchColour = qRgb(255, 0, 0);
    QRadioButton *m_textMode = nullptr;    // Option1
    QRadioButton *m_pictureMode = nullptr; // Option2
    QLineEdit *m_text = nullptr;           // Text1
    QLineEdit *m_fontSize = nullptr;       // Text2
    QLineEdit *m_transparency = nullptr;   // Text3
    std::array<QLineEdit *, 3> m_colour{}; // Text4(0..2), hidden
    QLineEdit *m_swatch = nullptr;         // Text5
    QLineEdit *m_left = nullptr;           // Text6
    QLineEdit *m_top = nullptr;            // Text7
    QLineEdit *m_picturePath = nullptr;    // Text8
    QPushButton *m_pickColour = nullptr;   // "取色"
    QPushButton *m_pickPicture = nullptr;  // "取水印图"
    QLabel *m_previewCanvas = nullptr;     // Picture1
    QLabel *m_pictureCanvas = nullptr;     // Picture2
    // The number boxes whose typed text is wrong, with their message, and
    // those whose message was shown since their last edit.
    QHash<QLineEdit *, QString> m_wrongNumbers;
    QHash<QLineEdit *, bool> m_told;
    bool m_telling = false;
};

} // namespace velmora
