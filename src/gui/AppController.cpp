#include "gui/AppController.h"

#include "app/StartupSequence.h"
#include "collect/AddAction.h"
#include "collect/AddressListFiles.h"
#include "export/ExportRun.h"
#include "export/UnfinishedExport.h"
#include "export/OptionBoxes.h"
#include "gui/GuiLog.h"
#include "gui/MainWindow.h"
#include "gui/PriceRulesWindow.h"
#include "gui/ProgressDisplay.h"
#include "gui/RefusedFileMessages.h"
#include "gui/ReplacementWindow.h"
#include "gui/WatermarkWindow.h"
#include "shop/OwnShopQuery.h"
#include "sources/Credentials.h"
#include "web/WebClient.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QAbstractButton>
#include <QCheckBox>
#include <QEventLoop>
#include <QFileDialog>
#include <QRadioButton>
#include <QLabel>
#include <QLineEdit>
#include <QItemSelectionModel>
#include <QListView>
#include <QListWidget>

#include <algorithm>

namespace velmora {

namespace {

// Which rules server answered and what the window goes on with; nothing of
// the credentials themselves.
void LogStartupRoute(const StartupOutcome &outcome, const ProgramState &context)
{
    qCInfo(lcGui).noquote() << "start-up: page" << StartupPageName(outcome.startupPage) << "| rules folder"
                            << (context.RulesFolder.isEmpty() ? "none" : "set") << "| item data through"
                            << (ApiInUse(context.Parameter(Startup::ApiRoute)) ? "the open platform" : "the item pages")
                            << "| published version"
                            << (outcome.publishedVersion.isEmpty() ? QStringLiteral("none") : outcome.publishedVersion)
                            << (outcome.updaterStarted ? "| updater started: the program ends" : "");
}

} // namespace

AppController::AppController(MainWindow &window)
    : m_window(window), m_prompts(&window), m_browser(window.Context(), &window, &m_prompts),
      m_observer(&window), m_priceRulesPath(window.Context().AppFile(QStringLiteral("price.txt")))
{
    window.SetBrowserBridge(&m_browser);
    window.SetCloseGuard([this] { return AllowClose(); });
    connect(&window, &MainWindow::ManualUpdateRequested, this, &AppController::ManualUpdate);
    connect(&window, &MainWindow::LoginRequested, this, &AppController::ShowLogin);
    connect(&window, &MainWindow::ReplacementRequested, this, &AppController::ShowReplacement);
    connect(&window, &MainWindow::WatermarkRequested, this, &AppController::ShowWatermark);
    connect(&window, &MainWindow::PriceRulesRequested, this, [this] {
        PriceRulesWindow::Raise(m_window.Secondary().priceRules, PriceRulesPath(), m_prompts, &m_window);
    });
    connect(&window, &MainWindow::AddRequested, this, &AppController::Add);
    connect(&window, &MainWindow::ImportRequested, this, &AppController::Import);
    connect(&window, &MainWindow::ShopSearchRequested, this, &AppController::RunShopSearch);
    connect(&window, &MainWindow::OwnShopQueryRequested, this, &AppController::QueryOwnShop);
    connect(&window, &MainWindow::ChooseCategoriesRequested, this, &AppController::ChooseOwnCategories);
    connect(&window, &MainWindow::AddressListExportRequested, this, &AppController::ExportAddressList);
    connect(&window, &MainWindow::DeleteRequested, this, &AppController::DeleteSelected);
    connect(&window, &MainWindow::ClearRequested, this, &AppController::ClearList);
    connect(&window, &MainWindow::CsvLocationRequested, this, &AppController::ChooseCsvLocation);
    connect(&window, &MainWindow::ExportRunRequested, this, &AppController::RunExport);
    // The file name is checked when the user is done with the box rather
    // than at every keystroke, which would interrupt the typing of any path.
    const MainWindowControls &controls = window.Controls();
    QLineEdit *outputBox = controls.outputPathBox;
    connect(outputBox, &QLineEdit::textEdited, this, [this, outputBox] { m_editedBoxes.insert(outputBox); });
    connect(outputBox, &QLineEdit::editingFinished, this, &AppController::CheckOutputPath);
    const std::pair<QLineEdit *, OptionBox> optionBoxes[] = {{controls.priceRatioBox, OptionBox::PricePercent},
                                                             {controls.priceDecimalsBox, OptionBox::PriceDecimals},
                                                             {controls.stockBox, OptionBox::UniformStock}};
    for (const auto &[box, kind] : optionBoxes) {
        connect(box, &QLineEdit::textEdited, this, [this, box] { m_editedBoxes.insert(box); });
        connect(box, &QLineEdit::editingFinished, this, [this, box, kind = kind] {
            CheckEditedBox(box, [kind](const QString &text) { return OptionBoxMessage(kind, text); });
        });
    }
    // The login window is made anew at every opening; the main window closes
    // whichever is open when it closes.
    connect(&m_browser, &GuiBrowserBridge::LoginWindowShown, this,
            [this](LoginWindow *login) { m_window.Secondary().login = login; });
}

const QString AppController::kQuitDuringExport =
    QStringLiteral("正在导出…，确定退出吗？已导出的商品会保留，下次可以继续。");
const QString AppController::kCannotContinue =
    QStringLiteral("上次导出所用的设置（替换内容或水印）已改变，无法继续，请重新导出。");

AppController::~AppController()
{
    m_window.SetCloseGuard(nullptr);
    m_window.SetBrowserBridge(nullptr);
}

void AppController::ShowLogin()
{
    ProgramState &context = m_window.Context();
    context.HandOff.Address.Set(context.Roles().MarketLoginPage + QStringLiteral("/member/login.jhtml"));
    m_browser.ShowLoginWindow();
}

void AppController::ShowReplacement()
{
    QPointer<QWidget> &open = m_window.Secondary().replacement;
    // A closed window is on its way out and its unsaved texts with it.
    if (!open || !open->isVisible()) {
        auto *form = new ReplacementWindow(m_window.Context().AppFile(QStringLiteral("re.txt")), m_prompts, &m_window);
        form->setAttribute(Qt::WA_DeleteOnClose);
        open = form;
    }
    open->show();
    open->raise();
    open->activateWindow();
}

ReplacementTable AppController::CurrentReplacementTable()
{
    const auto *form = qobject_cast<ReplacementWindow *>(m_window.Secondary().replacement.data());
    if (form && form->isVisible())
        return form->Table();
    return LoadReplacementTable(m_window.Context().AppFile(QStringLiteral("re.txt")));
}

bool AppController::CurrentReplaceTitles()
{
    const auto *form = qobject_cast<ReplacementWindow *>(m_window.Secondary().replacement.data());
    if (form && form->isVisible())
        return form->ReplacesTitles();
    return ReplacementWindow::RememberedReplaceTitles(m_window.Context().AppFolder());
}

void AppController::ShowWatermark()
{
    QPointer<QWidget> &open = m_window.Secondary().watermark;
    // A closed window is on its way out and its unsaved settings with it.
    if (!open || !open->isVisible()) {
        auto *form = new WatermarkWindow(m_window.Context().AppFolder(), m_prompts, &m_window);
        form->setAttribute(Qt::WA_DeleteOnClose);
        open = form;
    }
    open->show();
    open->raise();
    open->activateWindow();
}

Watermark AppController::CurrentWatermark()
{
    const auto *form = qobject_cast<WatermarkWindow *>(m_window.Secondary().watermark.data());
    if (form && form->isVisible())
        return form->CurrentWatermark();
    return LoadWatermark(m_window.Context().AppFolder());
}

bool AppController::RunStartup()
{
    StartupOutcome outcome;
    QEventLoop loop;
    ProgramState &context = m_window.Context();
    const bool started = m_window.Worker().Start(
        [&] {
            WebClient web(context.Web());
            outcome = RunStartupSequence(context, web, m_prompts, m_launcher);
        },
        [&loop] { loop.quit(); });
    if (!started)
        return true;
    loop.exec();
    m_window.Worker().Join();
    LogStartupRoute(outcome, context);
    if (outcome.updaterStarted)
        return false;
    // The skin may have arrived only now.
    m_window.ApplySkin(context.AppFile(QStringLiteral("skin.jss")));
    m_window.ApplyStartup(outcome.addressText, outcome.postageCaption);
    return true;
}

void AppController::StartAction(const QString &name, std::function<void()> work, std::function<void()> done)
{
    // The last action's full bar goes as the next one begins.
    if (!m_window.Worker().IsRunning())
        m_window.Progress().End();
    const bool started = m_window.Worker().Start(std::move(work), [this, name, done = std::move(done)] {
        qCInfo(lcGui).noquote() << name << "ended";
        if (done)
            done();
        RunWaitingUpdateCheck();
    });
    if (started)
        qCInfo(lcGui).noquote() << name << "begun";
    else
        qCInfo(lcGui).noquote() << name << "not begun: another action runs";
}

void AppController::ManualUpdate()
{
    if (m_updateCheckRunning)
        return;
    // The hot spot stays live while an action holds the worker; the check
    // the user asked for follows that action instead of being lost.
    if (m_window.Worker().IsRunning()) {
        if (!m_updateCheckWaiting)
            qCInfo(lcGui) << "update check: waits for the running action to end";
        m_updateCheckWaiting = true;
        return;
    }
    m_updateCheckWaiting = false;
    m_updateCheckRunning = true;
    const QString installed = ReadInstalledVersion(QCoreApplication::applicationDirPath());
    auto updaterStarted = std::make_shared<bool>(false);
    StartAction(
        QStringLiteral("update check"),
        [this, installed, updaterStarted] {
            WebClient web(m_window.Context().Web());
            SelfUpdate update(m_window.Context(), web, m_prompts, m_launcher);
            *updaterStarted = update.ManualVersionCheck(installed);
        },
        [this, updaterStarted] {
            m_updateCheckRunning = false;
            if (!*updaterStarted)
                return;
            qCInfo(lcGui) << "updater started: the program ends";
            // The main window goes first, then the windows it opened: its
            // own close takes them in that order.
            m_window.close();
        });
}

void AppController::RunWaitingUpdateCheck()
{
    if (!m_updateCheckWaiting)
        return;
    // A program on its way out checks nothing.
    if (m_window.Context().Web().cancelled.load()) {
        m_updateCheckWaiting = false;
        return;
    }
    ManualUpdate();
}

void AppController::Add()
{
    if (!ListSettled())
        return;
    // The request is read here, on the window's thread; the worker sees only
    // this copy.
    AddRequest request;
    request.modeText = m_window.ModeText();
    request.mode = CollectModeFromText(request.modeText);
    const MainWindowControls &controls = m_window.Controls();
    request.address = controls.addressBox->text();
    request.firstPage = controls.firstPageBox->text();
    request.lastPage = controls.lastPageBox->text();
    const QString name = request.mode == CollectMode::SingleItem ? QStringLiteral("add")
                                                                 : QStringLiteral("crawl (") + request.modeText + u')';
    StartAction(
        name,
        [this, request, items = SettledItems()] {
            WebClient web(m_window.Context().Web());
            AddAction action(m_window.Context(), web, m_prompts, &m_observer);
            ItemList working = items;
            action.Run(working, request);
        },
        // The thread's end is posted after everything the action reported,
        // so the window shows the whole outcome by now.
        [this] { FinishAdd(); });
}

void AppController::FinishAdd()
{
    m_window.Progress().Finish();
    emit AddFinished();
}

void AppController::RunShopSearch()
{
    if (!ListSettled())
        return;
    AddRequest request;
    request.modeText = m_window.ModeText();
    request.mode = CollectModeFromText(request.modeText);
    ShopSearchInputs inputs;
    const MainWindowControls &controls = m_window.Controls();
    inputs.ShopKey = controls.searchShopKeyBox->text();
    inputs.CategoryId = controls.searchCategoryBox->text();
    inputs.RangeLow = controls.searchRangeLowBox->text();
    inputs.RangeHigh = controls.searchRangeHighBox->text();
    inputs.Keyword = controls.searchKeywordBox->text();
    StartAction(
        QStringLiteral("shop search"),
        [this, request, inputs, items = SettledItems()] {
            WebClient web(m_window.Context().Web());
            AddAction action(m_window.Context(), web, m_prompts, &m_observer);
            ItemList working = items;
            action.RunShopSearch(working, request, inputs);
        },
        [this] { FinishAdd(); });
}

void AppController::QueryOwnShop()
{
    if (m_window.Worker().IsRunning())
        return;
    const QString address = m_window.Controls().ownShopBox->text();
    // The other actions cannot start meanwhile: their buttons say so.
    const QList<QPointer<QWidget>> held = HoldOtherActions();
    StartAction(
        QStringLiteral("own-shop query"),
        [this, address] {
            WebClient web(m_window.Context().Web());
            OwnShopQuery query(m_window.Context(), web, m_prompts, &m_observer);
            query.Run(address);
        },
        [this, held] {
            for (const QPointer<QWidget> &control : held) {
                if (control)
                    control->setEnabled(true);
            }
            emit OwnShopQueryFinished();
        });
}

QList<QPointer<QWidget>> AppController::HoldOtherActions()
{
    const MainWindowControls &controls = m_window.Controls();
    QList<QPointer<QWidget>> held;
    for (ActionGroup group : {ActionGroup::ListActions, ActionGroup::AddressBox, ActionGroup::ExportActions}) {
        for (QWidget *control : WindowObserver::GroupControls(controls, group)) {
            if (control->isEnabled()) {
                control->setEnabled(false);
                held << control;
            }
        }
    }
    return held;
}

void AppController::ChooseOwnCategories()
{
    // The lists belong to the worker while a query fills them.
    if (m_window.Worker().IsRunning())
        return;
    const MainWindowControls &controls = m_window.Controls();
    const QListWidget *entries = controls.ownCategoryList;
    const QListWidget *ids = controls.ownCategoryIdList;
    OwnShopCategories categories;
    QList<bool> selected;
    for (int row = 0; row < entries->count(); ++row) {
        categories.entries << entries->item(row)->text();
        categories.ids << (row < ids->count() ? ids->item(row)->text() : QString());
        selected << entries->item(row)->isSelected();
    }
    const ChosenCategories chosen = ChooseCategories(categories, selected);
    controls.chosenCategoryNamesBox->setText(chosen.names);
    controls.chosenCategoryIdsBox->setText(chosen.ids);
}

void AppController::Import()
{
    if (!ListSettled())
        return;
    StartAction(
        QStringLiteral("import"),
        [this, items = SettledItems()] {
            WebClient web(m_window.Context().Web());
            ImportAction action(m_window.Context(), web, m_prompts, &m_observer);
            ItemList working = items;
            action.Run(working);
        },
        [this] { FinishAdd(); });
}

void AppController::ExportAddressList()
{
    // The list is read here, on the window's thread, and only while no
    // action is adding to it.
    if (!ListSettled())
        return;
    qCInfo(lcGui) << "address list export begun";
    velmora::ExportAddressList(m_window.Items().List(), m_window.Context(), m_prompts, &m_observer);
    qCInfo(lcGui) << "address list export ended";
}

void AppController::ChooseCsvLocation()
{
    QLineEdit *box = m_window.Controls().outputPathBox;
    // The run replaces the file anyway; the dialog asks no overwrite question.
    const QString name = QFileDialog::getSaveFileName(&m_window, QString(), box->text(),
                                                      QStringLiteral("CSV文件(*.csv)"), nullptr,
                                                      QFileDialog::DontConfirmOverwrite);
    if (name.contains(QLatin1String("csv")))
        box->setText(QDir::toNativeSeparators(name));
}

void AppController::CheckOutputPath()
{
    CheckEditedBox(m_window.Controls().outputPathBox, [](const QString &text) {
        return text.right(4) == QLatin1String(".csv") ? QString() : ExportRun::kWrongExtension;
    });
}

void AppController::CheckEditedBox(QLineEdit *box, const std::function<QString(const QString &)> &messageFor)
{
    if (m_checkingBox || !m_editedBoxes.remove(box))
        return;
    const QString message = messageFor(box->text());
    if (message.isEmpty())
        return;
    // The message takes the focus from the box, which ends the editing once
    // more; the flag keeps that from asking again.
    m_checkingBox = true;
    m_prompts.Message(message);
    m_checkingBox = false;
    box->setFocus();
}

void AppController::RunExport()
{
    if (!ListSettled())
        return;
    StartExport(std::nullopt);
}

// The run keeps a journal beside its upload file and the app folder a note
// of its options, until it has done every position: a run cut short by the
// window's closing can then be continued at the next start.
void AppController::StartExport(std::optional<JournalState> resume)
{
    const QString appFolder = m_window.Context().AppFolder();
    const ExportOptions first = ReadExportOptions();
    if (!SettingsFilesReadable(first))
        return;
    const QString uploadPath = ExportRun::UploadPath(first.outputPath, appFolder);
    RememberUnfinishedExport(appFolder, first);
    m_exportRunning = true;
    const auto outcome = std::make_shared<ExportOutcome>();
    StartAction(
        QStringLiteral("export"),
        [this, resume, outcome, items = SettledItems()] {
            WebClient web(m_window.Context().Web());
            ExportRun run(m_window.Context(), web, m_prompts, &m_observer);
            run.SetStampHooks(StampHooks());
            if (resume)
                run.ResumeFrom(*resume);
            else
                run.KeepJournal(ListDigest(items));
            // Read afresh for every item: the run holds the main window's
            // controls still, but the replacement window stays open to edits.
            *outcome = run.Run(items, [this] {
                ExportOptions options;
                RunOnGuiThread([&] { options = ReadExportOptions(); });
                return options;
            });
        },
        [this, appFolder, uploadPath, outcome] {
            m_exportRunning = false;
            // Done, or refused before it began: nothing to continue.
            if (!QFileInfo::exists(ExportJournal::PathFor(uploadPath)))
                ForgetUnfinishedExport(appFolder);
            m_window.Progress().Finish();
            // After the closing message; a window on its way out asks nothing.
            if (!m_window.Context().Web().cancelled.load())
                m_reportOffer.Offer(m_prompts, outcome->reportPath, outcome->reportWarnings);
        });
}

QByteArray AppController::ListDigest(const ItemList &list)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (qsizetype i = 0; i < list.Count(); ++i)
        hash.addData(list.At(i).toUtf8() + '\n');
    return hash.result().toHex();
}

void AppController::OfferToContinueExport()
{
    const QString appFolder = m_window.Context().AppFolder();
    const std::optional<ExportOptions> options = UnfinishedExportOptions(appFolder);
    if (!options || m_window.Worker().IsRunning())
        return;
    const QString journalPath = ExportJournal::PathFor(ExportRun::UploadPath(options->outputPath, appFolder));
    JournalProblem problem;
    const std::optional<JournalState> journal = ExportJournal::Read(journalPath, &problem);
    if (!journal) {
        // Finished, or its journal is gone: nothing to continue. A journal
        // that is there but cannot be read is named.
        if (problem.kind != JournalProblem::Kind::Missing)
            m_prompts.Message(UnreadableJournalMessage(journalPath, problem));
        ForgetUnfinishedExport(appFolder);
        return;
    }
    const qsizetype total = std::min<qsizetype>(journal->entries.size(), ExportRun::kLastPosition + 1);
    const QString question = QStringLiteral("上次的导出没有完成（已完成") + QString::number(journal->NextPosition())
                           + QStringLiteral("个，共") + QString::number(total) + QStringLiteral("个），是否继续？");
    if (!m_prompts.Question(question)) {
        ForgetUnfinishedExport(appFolder);
        return;
    }
    ApplyExportOptions(*options);
    // A refused settings file keeps the note: the next start asks again,
    // once the seller has put the file right.
    const ExportOptions now = ReadExportOptions();
    if (!SettingsFilesReadable(now))
        return;
    if (ResumeMismatchOf(*journal, now)) {
        m_prompts.Message(kCannotContinue);
        ForgetUnfinishedExport(appFolder);
        return;
    }
    ShowEntries(journal->entries);
    StartExport(journal);
}

void AppController::ShowEntries(const QStringList &entries)
{
    m_window.Items().Reset(entries);
    m_window.Controls().countLabel->setText(ItemList::CountText(m_window.Items().Count()));
}

bool AppController::SettingsFilesReadable(const ExportOptions &options)
{
    const auto shown = [](const QPointer<QWidget> &form) { return form && form->isVisible(); };
    std::optional<RefusedFile> refused;
    if (options.useReplacements && !shown(m_window.Secondary().replacement))
        refused = ReadReplacementTableFile(m_window.Context().AppFile(QStringLiteral("re.txt"))).refused;
    if (!refused && options.watermark && !shown(m_window.Secondary().watermark))
        refused = ReadWatermark(m_window.Context().AppFolder()).refused;
    if (refused)
        m_prompts.Message(ExportNotStartedMessage(*refused));
    // The rules are read from their file alone: the window saves only a sound table.
    const QString faultyRules = options.usePriceRules && !refused ? PriceRulesWindow::ExportRefusal(PriceRulesPath())
                                                                   : QString();
    if (!faultyRules.isEmpty())
        m_prompts.Message(faultyRules);
    return !refused && faultyRules.isEmpty();
}

bool AppController::AllowClose()
{
    return !m_exportRunning || m_prompts.Question(kQuitDuringExport);
}

// Each picture is stamped with what the watermark window holds at that
// moment, and shown in its preview once stamped.
ExportRun::StampHooks AppController::StampHooks()
{
    ExportRun::StampHooks hooks;
    // Only the open window can change between pictures; without it the
    // item's options hold what the files said when the item began.
    hooks.watermarkNow = [this] {
        std::optional<Watermark> watermark;
        RunOnGuiThread([&] {
            const auto *form = qobject_cast<WatermarkWindow *>(m_window.Secondary().watermark.data());
            if (form && form->isVisible())
                watermark = form->CurrentWatermark();
        });
        return watermark;
    };
    hooks.stamped = [this](const QString &path) {
        QMetaObject::invokeMethod(this, [this, path] { ShowStamped(path); }, Qt::QueuedConnection);
    };
    return hooks;
}

void AppController::ShowStamped(const QString &path)
{
    auto *form = qobject_cast<WatermarkWindow *>(m_window.Secondary().watermark.data());
    if (!form || !form->isVisible())
        return;
    const QImage stamped = LoadCanvasPicture(path);
    if (!stamped.isNull())
        form->ShowStamped(stamped);
}

bool AppController::ListSettled()
{
    if (m_window.Worker().IsRunning())
        return false;
    // Entries the last action added may still be on their way to the list;
    // they arrive before the list is read or changed here.
    QCoreApplication::sendPostedEvents(&m_window, QEvent::MetaCall);
    return true;
}

ItemList AppController::SettledItems() const
{
    return m_window.Items().List();
}

void AppController::DeleteSelected()
{
    if (!ListSettled())
        return;
    const QModelIndexList selected = m_window.Controls().itemList->selectionModel()->selectedRows();
    if (selected.size() > 1
        && !m_prompts.Question(QStringLiteral("确定删除选中的") + QString::number(selected.size())
                               + QStringLiteral("条网址吗？")))
        return;
    QList<qsizetype> rows;
    for (const QModelIndex &index : selected)
        rows << index.row();
    ItemListModel &items = m_window.Items();
    items.RemoveRows(rows);
    m_window.Controls().countLabel->setText(ItemList::CountText(items.Count()));
}

void AppController::ClearList()
{
    if (!ListSettled())
        return;
    ItemListModel &items = m_window.Items();
    if (items.Count() > 0
        && !m_prompts.Question(QStringLiteral("确定清空全部") + QString::number(items.Count())
                               + QStringLiteral("条网址吗？")))
        return;
    items.Clear();
    m_window.Controls().countLabel->setText(ItemList::CountText(0));
}

} // namespace velmora
