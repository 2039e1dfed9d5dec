/*
 * Builds the watermark settings window at fixed pixel positions, fills it through LoadWatermark,
 * and keeps a preview picture that the test button stamps and the restore button resets. The
 * constructor order matters: the widgets must exist before ConnectChecks hooks their signals and
 * before Load fills them. The checks listen only to user edits, so what Load or the colour dialog
 * writes into a box is never checked. CurrentWatermark reads the boxes back at any moment. Save
 * first tells what is wrong, then refuses settings that WatermarkSettingsStorable rejects, and
 * otherwise writes them to the settings file in the app folder.
 */
#include "gui/WatermarkWindow.h"

#include "core/TextHelpers.h"
#include "core/UserPrompts.h"
#include "picture/WatermarkStamp.h"

#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>

namespace velmora {

namespace {

// The form is laid out in twips; 15 of them make a pixel.
constexpr int kTwipsPerPixel = 15;
// Integer division gives 10365 / 15 = 691 pixels wide and 10395 / 15 = 693 high.
constexpr int kWindowWidth = 10365 / kTwipsPerPixel;
constexpr int kWindowHeight = 10395 / kTwipsPerPixel;
// The preview fills the window above the settings frame.
constexpr int kFrameTop = 452;

const QString kPictureFilter = QStringLiteral("图片文件(*.jpg *.gif *.bmp *.png *.JPG *.GIF *.BMP *.PNG)");
const QString kSaved = QStringLiteral("保存完成");

// Names and positions a widget and returns it with its own type, so callers can keep the typed
// pointer.
template <typename W>
W *Place(W *widget, const char *name, const QRect &where)
{
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(where);
    return widget;
}

QLabel *Label(QWidget *parent, const char *name, const char *text, const QRect &where)
{
    return Place(new QLabel(QString::fromUtf8(text), parent), name, where);
}

QLineEdit *Box(QWidget *parent, const char *name, const QRect &where)
{
    return Place(new QLineEdit(parent), name, where);
}

QPushButton *Button(QWidget *parent, const char *name, const char *caption, const QRect &where)
{
    auto *button = Place(new QPushButton(QString::fromUtf8(caption), parent), name, where);
    button->setAutoDefault(false);
    return button;
}

// A canvas that takes the size of its picture.
void ShowOnCanvas(QLabel *canvas, const QImage &picture)
{
    // The label is resized to the picture, so the canvas grows or shrinks with each image; a null
    // image gives a zero-size canvas.
    canvas->setPixmap(QPixmap::fromImage(picture));
    canvas->resize(picture.size());
}

} // namespace

// The flags give a title bar, system menu, minimise and close buttons but no maximise button, and
// setFixedSize keeps the size fixed.
WatermarkWindow::WatermarkWindow(const QString &appFolder, UserPrompts &prompts, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                          | Qt::WindowCloseButtonHint),
      m_appFolder(appFolder), m_prompts(prompts), m_preview(BuiltInSamplePicture())
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("图片水印设置"));
    setFixedSize(kWindowWidth, kWindowHeight);
    // The preview starts as BuiltInSamplePicture from the initialiser list; ShowPreview runs last
    // so that the canvas exists and Load is done.
    BuildPreview();
    BuildSettingsFrame();
    ConnectChecks();
    Load();
    ShowPreview();
}

void WatermarkWindow::BuildPreview()
{
    // Pictures larger than the room are cut at its edges, not scaled: the
    // preview shows the pixels that the stamping writes.
    auto *room = Place(new QWidget(this), "PreviewArea", QRect(0, 0, kWindowWidth, kFrameTop - 4));
    // The room is 448 pixels high (452 - 4); the canvas starts at zero size and takes each
    // picture's size from ShowOnCanvas.
    m_previewCanvas = Place(new QLabel(room), "Picture1", QRect(8, 8, 0, 0));
}

void WatermarkWindow::BuildSettingsFrame()
{
    // The frame takes the rest of the window: 691 - 16 = 675 wide and 693 - 452 - 8 = 233 high, 8
    // pixels in from the left.
    auto *frame = Place(new QGroupBox(QStringLiteral("文字水印设置"), this), "Frame1",
                        QRect(8, kFrameTop, kWindowWidth - 16, kWindowHeight - kFrameTop - 8));
    BuildTextRow(frame);
    BuildPlacementRow(frame);
    BuildPictureRow(frame);
    // BuildButtons reads the frame's height, which the geometry set above fixes, so it must come
    // after the frame is placed.
    BuildButtons(frame);
}

void WatermarkWindow::BuildTextRow(QWidget *frame)
{
    m_textMode = Place(new QRadioButton(QStringLiteral("文字水印"), frame), "Option1", QRect(10, 24, 90, 22));
    Label(frame, "Label1", "水印文字", QRect(104, 26, 56, 20));
    m_text = Box(frame, "Text1", QRect(162, 22, 150, 26));
    Label(frame, "Label2", "字号：", QRect(322, 26, 40, 20));
    m_fontSize = Box(frame, "Text2", QRect(362, 22, 48, 26));
    Label(frame, "Label3", "数值：12-72", QRect(414, 26, 80, 20));
    m_pickColour = Button(frame, "Command4", "取色", QRect(500, 21, 60, 28));
    connect(m_pickColour, &QPushButton::clicked, this, &WatermarkWindow::ChooseColour);
    m_swatch = Box(frame, "Text5", QRect(566, 22, 40, 26));
    // The swatch shows the colour only through its style sheet; it takes no typing and no focus.
    m_swatch->setReadOnly(true);
    m_swatch->setFocusPolicy(Qt::NoFocus);
    // The colour as numbers, which the settings file keeps.
    for (int i = 0; i < 3; ++i) {
        // These three boxes hold red, green and blue as text and are never shown; Load and
        // ChooseColour fill them and CurrentWatermark reads them.
        m_colour[i] = new QLineEdit(frame);
        m_colour[i]->setObjectName(QStringLiteral("Text4(%1)").arg(i));
        m_colour[i]->hide();
    }
}

void WatermarkWindow::BuildPlacementRow(QWidget *frame)
{
    Label(frame, "Label4", "透明度：", QRect(104, 62, 56, 20));
    m_transparency = Box(frame, "Text3", QRect(162, 58, 48, 26));
    Label(frame, "Label5", "数值:0-100", QRect(214, 62, 80, 20));
    Label(frame, "Label6", "位置：", QRect(300, 62, 40, 20));
    Label(frame, "Label7", "左边距", QRect(340, 62, 44, 20));
    m_left = Box(frame, "Text6", QRect(386, 58, 40, 26));
    Label(frame, "Label8", "%", QRect(428, 62, 14, 20));
    Label(frame, "Label9", "上边距", QRect(446, 62, 44, 20));
    m_top = Box(frame, "Text7", QRect(492, 58, 40, 26));
    Label(frame, "Label10", "%", QRect(534, 62, 14, 20));
}

void WatermarkWindow::BuildPictureRow(QWidget *frame)
{
    m_pictureMode = Place(new QRadioButton(QStringLiteral("图片水印"), frame), "Option2", QRect(10, 96, 90, 22));
    Label(frame, "Label11", "水印图片", QRect(104, 98, 56, 20));
    m_picturePath = Box(frame, "Text8", QRect(162, 94, 330, 26));
    m_pickPicture = Button(frame, "Command5", "取水印图", QRect(500, 93, 80, 28));
    connect(m_pickPicture, &QPushButton::clicked, this, &WatermarkWindow::ChooseWatermarkPicture);
    m_pictureCanvas = Place(new QLabel(frame), "Picture2", QRect(162, 128, 0, 0));
    // Option1 and Option2 share the frame as parent, so they exclude each other and Option1's
    // toggled fires on every switch; it is connected here because Option1 already exists from
    // BuildTextRow.
    connect(m_textMode, &QRadioButton::toggled, this, &WatermarkWindow::ApplyMode);
}

void WatermarkWindow::BuildButtons(QWidget *frame)
{
    // 233 - 40 gives 193, so the three buttons sit 40 pixels above the frame's bottom.
    const int top = frame->height() - 40;
    connect(Button(frame, "Command1", "测试水印", QRect(380, top, 90, 30)), &QPushButton::clicked, this,
            &WatermarkWindow::TestWatermark);
    connect(Button(frame, "Command2", "主图复原", QRect(476, top, 90, 30)), &QPushButton::clicked, this,
            &WatermarkWindow::RestorePreview);
    connect(Button(frame, "Command3", "保存设置", QRect(572, top, 90, 30)), &QPushButton::clicked, this,
            &WatermarkWindow::Save);
}

void WatermarkWindow::ConnectChecks()
{
    // Every change the user makes is checked at once; what the window
    // itself puts into a box is not.
    connect(m_text, &QLineEdit::textEdited, this, &WatermarkWindow::CheckTypedText);
    // Each number box is paired with the function that gives its message: the font size has its
    // own check, the other three share the percent check, and an empty message means the text is
    // fine.
    const std::pair<QLineEdit *, QString (*)(const QString &)> numbers[] = {
        {m_fontSize, &FontSizeMessage}, {m_transparency, &PercentMessage}, {m_left, &PercentMessage},
        {m_top, &PercentMessage}};
    for (const auto &[box, messageFor] : numbers) {
        // textEdited fires only on the user's typing, not on setText. The structured bindings are
        // copied into the captures because a C++17 lambda cannot capture them directly.
        connect(box, &QLineEdit::textEdited, this,
                [this, box = box, messageFor = messageFor] { MarkTypedNumber(box, messageFor(box->text())); });
        // editingFinished fires on Enter or when the box loses focus, and the message that was
        // waiting is shown then.
        connect(box, &QLineEdit::editingFinished, this, [this, box = box] { SayWhatIsWrong(box); });
    }
}

void WatermarkWindow::Load()
{
    const Watermark watermark = LoadWatermark(m_appFolder);
    const WatermarkSettings &settings = watermark.settings;
    m_textMode->setChecked(settings.mode == WatermarkMode::Text);
    m_pictureMode->setChecked(settings.mode == WatermarkMode::Picture);
    // Called directly because setChecked emits toggled only when the state changes, and Option1
    // starts unchecked, so in picture mode no signal would set the controls.
    ApplyMode();
    m_text->setText(settings.text);
    m_fontSize->setText(settings.fontSize);
    m_transparency->setText(settings.transparency);
    m_left->setText(settings.left);
    m_top->setText(settings.top);
    m_picturePath->setText(settings.picturePath);
    // Each pass overwrites the starting values; a box that holds no number gives 0 there and
    // clears numbers.
    int channels[3] = {255, 0, 0};
    bool numbers = true;
    for (int i = 0; i < 3; ++i) {
        m_colour[i]->setText(settings.colour[i]);
        const std::optional<int> value = WholeNumber(settings.colour[i]);
        numbers = numbers && value;
        // Out-of-range values are clamped: 300 becomes 255 and -5 becomes 0.
        channels[i] = std::clamp(value.value_or(0), 0, 255);
    }
    // A colour box without a number leaves the swatch at its design red.
    ShowColour(numbers ? qRgb(channels[0], channels[1], channels[2]) : qRgb(255, 0, 0));
    // The watermark picture comes from LoadWatermark along with the settings; nothing here reloads
    // it from picturePath.
    SetWatermarkPicture(watermark.picture);
}

void WatermarkWindow::ApplyMode()
{
    const bool text = m_textMode->isChecked();
    // The colour button follows the text mode, while the transparency and margin boxes stay
    // enabled in both modes.
    for (QWidget *control : {static_cast<QWidget *>(m_text), static_cast<QWidget *>(m_fontSize),
                             static_cast<QWidget *>(m_pickColour)})
        control->setEnabled(text);
    m_picturePath->setEnabled(!text);
    m_pickPicture->setEnabled(!text);
}

void WatermarkWindow::ShowColour(QRgb colour)
{
    // The colour remembered here is what ChooseColour offers the dialog next time.
    m_swatchColour = colour;
    // QColor::name gives "#rrggbb", for instance "#ff0000" for the starting red.
    m_swatch->setStyleSheet(QStringLiteral("background-color: %1;").arg(QColor::fromRgb(colour).name()));
}

void WatermarkWindow::ShowPreview()
{
    ShowOnCanvas(m_previewCanvas, m_preview);
}

void WatermarkWindow::SetWatermarkPicture(const QImage &picture)
{
    m_markPicture = picture;
    ShowOnCanvas(m_pictureCanvas, m_markPicture);
}

Watermark WatermarkWindow::CurrentWatermark() const
{
    Watermark watermark;
    WatermarkSettings &settings = watermark.settings;
    // Whenever Option1 is unchecked, including when both are, the mode is taken as picture.
    settings.mode = m_textMode->isChecked() ? WatermarkMode::Text : WatermarkMode::Picture;
    settings.text = m_text->text();
    settings.fontSize = m_fontSize->text();
    settings.transparency = m_transparency->text();
    for (int i = 0; i < 3; ++i)
        settings.colour[i] = m_colour[i]->text();
    settings.left = m_left->text();
    settings.top = m_top->text();
    settings.picturePath = m_picturePath->text();
    // The picture is the one last loaded or chosen, so a path typed by hand into Text8 does not
    // change it.
    watermark.picture = m_markPicture;
    return watermark;
}

void WatermarkWindow::TestWatermark()
{
    // Nothing is assigned here, so the stamp has to land in m_preview itself; a second test stamps
    // over the first until "主图复原".
    StampPreview(m_preview, CurrentWatermark());
    ShowPreview();
}

void WatermarkWindow::ShowStamped(const QImage &picture)
{
    m_preview = picture;
    ShowPreview();
    // The signal follows the canvas update, so anything listening finds the new picture shown.
    emit StampedShown();
}

void WatermarkWindow::RestorePreview()
{
    // The sample is read from the app folder here, while the constructor starts from
    // BuiltInSamplePicture.
    m_preview = SamplePicture(m_appFolder);
    ShowPreview();
}

bool WatermarkWindow::Save()
{
    // The checks never keep a setting from being saved; they only say
    // what is wrong first.
    for (QLineEdit *box : {m_fontSize, m_transparency, m_left, m_top})
        SayWhatIsWrong(box);
    const QString path = QDir(m_appFolder).filePath(QString::fromLatin1(kWatermarkSettingsFile));
    const WatermarkSettings settings = CurrentWatermark().settings;
    // Settings the file cannot keep are refused before anything is written, so the old file stays
    // as it was.
    if (!WatermarkSettingsStorable(settings)) {
        m_prompts.Message(QStringLiteral("水印设置中不能含有“#”或无法保存的字符，请修改后再保存。"));
        return false;
    }
    // On a failed write the boxes keep their texts, so the user can make the folder writable and
    // save again.
    if (!SaveWatermarkSettings(path, settings)) {
        m_prompts.Message(QStringLiteral("保存失败，无法写入文件：") + path
                          + QStringLiteral("\n请检查软件目录是否可写。设置仍保留在窗口中。"));
        return false;
    }
    m_prompts.Message(kSaved);
    return true;
}

void WatermarkWindow::ChooseColour()
{
    // RGB_MASK drops the alpha byte, so the dialog gets 0xRRGGBB; the dialog writes its choice
    // back into rgb.
    unsigned rgb = m_swatchColour & RGB_MASK;
    if (!m_prompts.ChooseColor(rgb))
        return;
    // The alpha is made opaque again, so 0x00FF00 becomes 0xFF00FF00.
    const QRgb colour = QRgb(rgb) | 0xFF000000u;
    ShowColour(colour);
    m_colour[0]->setText(QString::number(qRed(colour)));
    m_colour[1]->setText(QString::number(qGreen(colour)));
    m_colour[2]->setText(QString::number(qBlue(colour)));
}

void WatermarkWindow::ChooseWatermarkPicture()
{
    const QString name = m_prompts.OpenFileName(kPictureFilter, QString());
    const QString trimmed = TrimSpaces(name);
    bool named = false;
    // The test looks for an ending anywhere in the trimmed name, not only at its end; a cancelled
    // dialog's empty name matches none and leaves everything unchanged.
    for (const char *kind : {"jpg", "JPG", "gif", "GIF", "bmp", "BMP", "png", "PNG"})
        named = named || trimmed.contains(QLatin1String(kind));
    if (!named)
        return;
    // In text mode, or when HasWatermarkPictureEnding rejects the name, only the path box changes
    // and the watermark picture stays.
    if (m_pictureMode->isChecked() && !IsBlank(name) && HasWatermarkPictureEnding(name)) {
        const QImage picture = LoadMarkPicture(name);
        if (picture.isNull()) {
            m_prompts.Message(QStringLiteral("无法打开这个图片文件，水印图片保持不变：") + name);
            return;
        }
        SetWatermarkPicture(picture);
    }
    // The path is set only after a picture that was tried has loaded, so a failed load leaves the
    // old path.
    m_picturePath->setText(name);
}

void WatermarkWindow::CheckTypedText(const QString &typed)
{
    // CheckWatermarkText returns the cleaned text and, when the typing must be refused, a message.
    const CheckedWatermarkText checked = CheckWatermarkText(typed);
    if (!checked.message.isEmpty()) {
        // The message comes first and the focus goes back to the box; then setText puts the
        // cleaned text in, which fires no textEdited and so does not come back here.
        Refuse(m_text, checked.message);
        m_text->setText(checked.text);
    } else if (checked.text != typed) {
        // The cursor moves back one place for each '#' before it: typing "ab#" with the cursor at
        // 3 leaves "ab" with the cursor at 2.
        const int cursor = m_text->cursorPosition() - int(typed.left(m_text->cursorPosition()).count(u'#'));
        m_text->setText(checked.text);
        m_text->setCursorPosition(cursor);
    }
}

void WatermarkWindow::MarkTypedNumber(QLineEdit *box, const QString &message)
{
    // Any edit forgets that the message was shown, so a new error is told again when the box is
    // left.
    m_told.remove(box);
    if (message.isEmpty()) {
        m_wrongNumbers.remove(box);
        // An empty style sheet and tool tip take the red border and the hint off.
        box->setStyleSheet(QString());
        box->setToolTip(QString());
        return;
    }
    // insert replaces an earlier message for the same box, so only the latest one is told.
    m_wrongNumbers.insert(box, message);
    box->setStyleSheet(QStringLiteral("QLineEdit { border: 2px solid #d00000; }"));
    box->setToolTip(message);
}

void WatermarkWindow::SayWhatIsWrong(QLineEdit *box)
{
    // The message box takes the focus, which ends the editing once more.
    if (m_telling || !m_wrongNumbers.contains(box) || m_told.value(box))
        return;
    // While the message is open, any further call returns at once; afterwards the box stays quiet
    // until MarkTypedNumber clears m_told on the next edit.
    m_telling = true;
    m_told.insert(box, true);
    m_prompts.Message(m_wrongNumbers.value(box));
    m_telling = false;
}

void WatermarkWindow::Refuse(QLineEdit *box, const QString &message)
{
    m_prompts.Message(message);
    // The focus goes to the refused box after the message, so the user is back where the text was
    // refused.
    box->setFocus();
}

} // namespace velmora
