/*
 * Builds the gateway's main window. A tab control along the bottom holds settings pages generated
 * from the setting keys, the log, live lists (connections, received data, the outgoing queue,
 * packet fields), test sends, a status list and a traffic chart. A toolbar and a tray icon
 * complete it. Controls read and write through the Gateway, and lists follow gateway signals
 * through QStringListModels owned by the window. Closing runs through closeEvent: an update
 * hand-over ends at once, while any other close asks first and runs the gateway shutdown once,
 * guarded by m_shutDown, before the event loop is quit.
 */
#include "mainwindow.h"
#include "trafficchart.h"

#include "app/gateway.h"
#include "config/settingkeys.h"
#include "lamp.h"
#include "logview.h"
#include "picture.h"
#include "settingcontrols.h"

#include <QAction>
#include <algorithm>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>

#include <functional>
#include <QPushButton>
#include <QScreen>
#include <QStringListModel>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {

using Tab = SettingKey::Tab;
using Kind = SettingKey::Kind;

// Keeps the order of settingKeys(), which becomes the order of rows on each page.
QList<const SettingKey *> keysOn(Tab tab)
{
    QList<const SettingKey *> keys;
    for (const SettingKey &k : settingKeys())
        if (k.tab == tab)
            keys.append(&k);
    return keys;
}

QPushButton *button(const QString &text, const QString &name, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    return b;
}

// A control with something beside it, as one field of a form.
QWidget *beside(QWidget *field, std::initializer_list<QWidget *> extras)
{
    // The field gets stretch 1 and the extras keep their own width. Zero margins let the row line
    // up with plain fields in the same form.
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(field, 1);
    for (QWidget *w : extras)
        layout->addWidget(w);
    return row;
}

QWidget *lampRow(Lamp *lamp, const QString &text)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->addWidget(lamp);
    layout->addWidget(new QLabel(text));
    layout->addStretch();
    return row;
}

// A check box spans the form; any other control gets its label, which names it as buddy.
void addRow(QFormLayout *form, const SettingKey &key, QWidget *control, QWidget *field = nullptr)
{
    if (key.kind == Kind::Check)
        form->addRow(field ? field : control);
    else
        form->addRow(QString(key.label), field ? field : control);
    // The buddy is the control itself, not the row that wraps it, so the label's shortcut focuses
    // the editor.
    if (field && key.kind != Kind::Check)
        if (auto *label = qobject_cast<QLabel *>(form->labelForField(field)))
            label->setBuddy(control);
}

} // namespace

MainWindow::MainWindow(Gateway &gateway, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                          | Qt::WindowCloseButtonHint)
    , confirmClose([this] { return askClose(); })
    , updatePrompts(UpdatePrompts::standard(this))
    , m_gateway(gateway)
{
    // Update messages written to the log go through the gateway's log.
    updatePrompts.log = [this](const QString &line) { m_gateway.log().Logger(line); };
    setWindowTitle(Gateway::caption());
    setWindowIcon(applicationIcon());
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    // The palette alone does not paint the background; autoFillBackground makes the window fill it
    // with the white set here.
    setPalette(white);
    setAutoFillBackground(true);

    m_tabs = new QTabWidget;
    m_tabs->setObjectName(u"PageControl"_s);
    m_tabs->setTabPosition(QTabWidget::South);
    m_tabs->addTab(settingsPage(), u"Instellingen"_s);
    m_tabs->addTab(logPage(), u"Logboek"_s);

    // Seeded with the current list, then replaced whole on every change.
    auto *connections = new QStringListModel(gateway.link().connections(), this);
    connect(&gateway.link(), &LinkState::connectionsChanged, connections, &QStringListModel::setStringList);
    m_tabs->addTab(listPage(u"RamConnections"_s, connections), u"Verbindingen"_s);

    m_tabs->addTab(parametersPage(), u"Parameters"_s);

    auto *received = new QStringListModel(gateway.log().received(), this);
    // A new chunk appends one row instead of resetting the model, so the view keeps its selection
    // and scroll position. Only receivedReset reloads the whole list.
    connect(&gateway.log(), &Log::receivedAdded, received, [received](const QString &chunk) {
        const int row = received->rowCount();
        received->insertRows(row, 1);
        received->setData(received->index(row), chunk);
    });
    connect(&gateway.log(), &Log::receivedReset, received, [received, &gateway] { received->setStringList(gateway.log().received()); });
    m_tabs->addTab(listPage(u"TimQIn"_s, received), u"Ontvangen"_s);

    m_tabs->addTab(sendPage(), u"Verzenden"_s);

    auto *fields = new QStringListModel(gateway.dispatcher().fields(), this);
    connect(&gateway.dispatcher(), &InboundDispatcher::fieldsChanged, fields, &QStringListModel::setStringList);
    m_tabs->addTab(listPage(u"IDARR"_s, fields), u"Pakket"_s);

    m_tabs->addTab(optionsPage(), u"?"_s);
    m_tabs->addTab(statusListPage(), u"EST"_s);
    auto *traffic = new TrafficChart(gateway.traffic());
    // The chart redraws from the gateway's traffic history each time a sample is taken.
    connect(&gateway, &Gateway::trafficSampled, traffic, &TrafficChart::refresh);
    m_tabs->addTab(traffic, u"Verkeer"_s);
    m_tabs->setCurrentIndex(0);

    auto *toolBar = new QToolBar;
    toolBar->setObjectName(u"ToolBar"_s);
    toolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toolBar->setMovable(false);
    QAction *hideAction = toolBar->addAction(style()->standardIcon(QStyle::SP_TitleBarMinButton), u"VERBERGEN NAAR TAAKBALK"_s,
                                             this, &MainWindow::BtnRedoClick);
    hideAction->setObjectName(u"BtnRedo"_s);
    QAction *closeAction = toolBar->addAction(style()->standardIcon(QStyle::SP_DialogCloseButton), u"AFSLUITEN"_s, this,
                                              &MainWindow::BtnSluitenClick);
    closeAction->setObjectName(u"BtnSluiten"_s);
    // The expanding spacer pushes the update action to the right end of the toolbar.
    auto *spacer = new QWidget;
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolBar->addWidget(spacer);
    QAction *updateAction = toolBar->addAction(style()->standardIcon(QStyle::SP_BrowserReload), u"CONTROLEER OP UPDATES"_s,
                                               this, &MainWindow::BtnUpdateClick);
    updateAction->setObjectName(u"BtnUpdate"_s);
    updateAction->setToolTip(u"Controleer de software op updates"_s);

    auto *top = new QHBoxLayout;
    top->setContentsMargins(4, 4, 0, 0);
    top->setSpacing(4);
    top->addWidget(m_tabs, 1);
    top->addWidget(new SidePicture);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addLayout(top, 1);
    root->addWidget(toolBar);

    setFixedSize(ClientWidth, ClientHeight);
    // Centred on the available area of the window's screen; without a screen the window keeps its
    // default position.
    if (const QScreen *s = screen())
        setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), s->availableGeometry()));

    createTray();
    // Connected after createTray, so m_tray exists before the gateway can ask for hiding.
    connect(&gateway, &Gateway::hideRequested, this, &MainWindow::hideToTray);
}

MainWindow::~MainWindow()
{
    // Destroyed without the shutdown: the operator's changes still reach the configuration file.
    if (!m_shutDown && !m_gateway.settingsCopied())
        m_gateway.copySettings();
}

QWidget *MainWindow::control(const SettingKey &key)
{
    // Created without a parent; the layout the control is added to takes it over.
    return createSettingControl(key, m_gateway.settings(), nullptr);
}

QWidget *MainWindow::settingsPage()
{
    auto *page = new QWidget;
    auto *database = new QGroupBox(u"Database"_s);
    auto *databaseForm = new QFormLayout(database);
    auto *server = new QGroupBox(u"Server"_s);
    auto *serverForm = new QFormLayout(server);
    auto *general = new QGroupBox(u"Algemeen"_s);
    auto *generalForm = new QFormLayout(general);

    // Everything on this tab is about the database but the listener's, the start-up and the
    // status page's settings.
    auto formFor = [&](const SettingKey &k) {
        // Keys are told apart by comparing their member pointers with the Settings fields.
        if (k.text == &Settings::RamPoort || k.check == &Settings::RamActive || k.text == &Settings::AllowedHosts
            || k.text == &Settings::ListenAddress)
            return serverForm;
        if (k.text == &Settings::Gebruikersnummer || k.text == &Settings::Bedrijfsnummer || k.check == &Settings::Minimaliseren
            || k.text == &Settings::MetricsAddress || k.text == &Settings::MetricsPort || k.check == &Settings::StatusPageOn
            || k.check == &Settings::MetricsOn || k.text == &Settings::MetricsPassword)
            return generalForm;
        return databaseForm;
    };
    QList<const SettingKey *> keys = keysOn(Tab::Instellingen);
    // The company number's key is added to this page after the keys that keysOn(Tab::Instellingen)
    // returns.
    keys.append(&companyNumberKey());
    // Minimaliseren after the company number, so that the two numbers stand together.
    std::stable_partition(keys.begin(), keys.end(), [](const SettingKey *k) { return k->check != &Settings::Minimaliseren; });
    for (const SettingKey *k : keys) {
        QWidget *c = control(*k);
        QWidget *field = nullptr;
        // Only the database login field gets a TEST button beside it.
        if (k->text == &Settings::xLoginDatabase) {
            QPushButton *test = button(u"TEST"_s, u"Button3"_s, page);
            test->setToolTip(u"Test database verbinding"_s);
            connect(test, &QPushButton::clicked, this, &MainWindow::Button3Click);
            field = beside(c, { test });
        }
        addRow(formFor(*k), *k, c, field);
    }

    auto *databaseLamp = new Lamp;
    databaseLamp->setObjectName(u"DatabaseLamp"_s);
    auto *serverLamp = new Lamp;
    serverLamp->setObjectName(u"ServerLamp"_s);
    auto *driverLamp = new Lamp;
    driverLamp->setObjectName(u"DriverLamp"_s);
    LinkState &link = m_gateway.link();
    databaseLamp->setOn(link.databaseLamp());
    serverLamp->setOn(link.serverLamp());
    driverLamp->setOn(link.driverLamp());
    // One connection drives both lamps; databaseLamp as context ends it when that lamp is
    // destroyed.
    connect(&link, &LinkState::lampsChanged, databaseLamp, [databaseLamp, serverLamp](bool db, bool listening) {
        databaseLamp->setOn(db);
        serverLamp->setOn(listening);
    });
    connect(&link, &LinkState::driverLampChanged, driverLamp, &Lamp::setOn);
    databaseForm->addRow(lampRow(databaseLamp, u"Database status"_s));
    serverForm->addRow(lampRow(serverLamp, u"Server status"_s));
    serverForm->addRow(lampRow(driverLamp, u"RAMSERV DRIVER ACTIEF"_s));

    // A standby pair: this gateway's role, and the hand-over of the active one.
    auto *pairLamp = new Lamp;
    pairLamp->setObjectName(u"PairLamp"_s);
    QWidget *pairRow = lampRow(pairLamp, QString());
    auto *pairText = pairRow->findChild<QLabel *>();
    QPushButton *handOver = button(u"Overdragen"_s, u"BtnOverdragen"_s, page);
    handOver->setToolTip(u"De actieve rol overdragen aan de andere gateway van het reservepaar"_s);
    // Index 2 places the button after the lamp and the label, before the stretch lampRow added.
    static_cast<QHBoxLayout *>(pairRow->layout())->insertWidget(2, handOver);
    connect(handOver, &QPushButton::clicked, this, [this] { m_gateway.handOver(u"venster"_s); });
    // The row is hidden for a gateway standing alone. Hand-over is enabled only for the active
    // one.
    const auto showRole = [this, pairRow, pairLamp, pairText, handOver] {
        const StandbyPair &pair = m_gateway.pair();
        pairRow->setVisible(pair.role() != StandbyPair::Role::Alone);
        pairLamp->setOn(pair.role() == StandbyPair::Role::Active);
        pairText->setText(pair.describe());
        handOver->setEnabled(pair.role() == StandbyPair::Role::Active);
    };
    // Called once here, so the row shows the current role before any signal arrives.
    showRole();
    connect(&m_gateway.pair(), &StandbyPair::roleChanged, pairRow, showRole);
    connect(&link, &LinkState::lampsChanged, pairRow, showRole); // the holder, seen at every tick
    serverForm->addRow(pairRow);

    auto *right = new QVBoxLayout;
    right->addWidget(server);
    right->addWidget(general);
    right->addStretch();
    auto *left = new QVBoxLayout;
    left->addWidget(database);
    left->addStretch();
    auto *layout = new QHBoxLayout(page);
    layout->addLayout(left, 1);
    // Both columns get the same stretch, so each takes half the page width.
    layout->addLayout(right, 1);
    return page;
}

QWidget *MainWindow::logPage()
{
    return new LogView(m_gateway.log());
}

QWidget *MainWindow::listPage(const QString &name, QStringListModel *model)
{
    auto *view = new QListView;
    view->setObjectName(name);
    view->setModel(model);
    // All rows are treated as the same height, which keeps long lists quick to lay out.
    view->setUniformItemSizes(true);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    return view;
}

QWidget *MainWindow::parametersPage()
{
    auto *page = new QWidget;
    auto *link = new QGroupBox(u"Koppeling"_s);
    auto *linkForm = new QFormLayout(link);
    // Groups in order of first appearance: each distinct group title gets one box in the
    // right-hand column.
    QList<QPair<QString, QFormLayout *>> groups;
    auto *groupColumn = new QVBoxLayout;

    for (const SettingKey *k : keysOn(Tab::Parameters)) {
        QFormLayout *form = linkForm;
        if (!k->group.isEmpty()) {
            const QString title(k->group);
            auto it = std::find_if(groups.begin(), groups.end(), [&](const auto &g) { return g.first == title; });
            if (it == groups.end()) {
                auto *box = new QGroupBox(title);
                groups.append({ title, new QFormLayout(box) });
                groupColumn->addWidget(box);
                // After the append the new group is the last element. `it` is set again because
                // appending can invalidate the iterator.
                it = groups.end() - 1;
            }
            form = it->second;
        }
        QWidget *c = control(*k);
        QWidget *field = nullptr;
        if (k->text == &Settings::RamGetalMax) {
            QPushButton *test = button(u"Test"_s, u"Button6"_s, page);
            connect(test, &QPushButton::clicked, this, &MainWindow::Button6Click);
            field = beside(c, { test });
        }
        if (form != linkForm)
            c->setMaximumWidth(80); // transport-kind codes are two characters
        addRow(form, *k, c, field);
    }
    groupColumn->addStretch();
    auto *left = new QVBoxLayout;
    left->addWidget(link);
    left->addStretch();
    auto *layout = new QHBoxLayout(page);
    layout->addLayout(left, 3);
    // The link form gets three parts of the width, the group column two.
    layout->addLayout(groupColumn, 2);
    return page;
}

QWidget *MainWindow::sendPage()
{
    auto *page = new QWidget;
    auto *queue = new QStringListModel(m_gateway.queue().messages(), this);
    connect(&m_gateway.queue(), &OutgoingQueue::changed, queue, &QStringListModel::setStringList);

    auto testField = [page](const QString &name) {
        // Each test field starts at "0" and is parented to the page.
        auto *edit = new QLineEdit(u"0"_s, page);
        edit->setObjectName(name);
        return edit;
    };
    QLineEdit *testRide = testField(u"TestRit"_s);
    QLineEdit *testVehicle = testField(u"TestWagen"_s);
    QLineEdit *voiceVehicle = testField(u"SpraakWagen"_s);
    QLineEdit *gpsImei = testField(u"GPSIMEI"_s);
    // Each test send runs in the application-wide guard: a ride number that is not a number,
    // or a lost database, is logged, never shown.
    auto testButton = [this, page](const QString &text, const QString &name, std::function<void()> send) {
        QPushButton *b = button(text, name, page);
        // The send runs inside the gateway's error guard, so an exception from it is reported
        // there instead of leaving the slot.
        connect(b, &QPushButton::clicked, this, [this, send] { m_gateway.errors().guard(send); });
        return b;
    };
    Output &output = m_gateway.output();
    Polling &polling = m_gateway.polling();

    auto *ride = new QGroupBox(u"Rit testen"_s);
    auto *rideForm = new QFormLayout(ride);
    rideForm->addRow(u"Ritnummer"_s, testRide);
    rideForm->addRow(u"Wagennummer"_s, testVehicle);
    auto *rideButtons = new QHBoxLayout;
    rideButtons->addWidget(testButton(u"TIM"_s, u"Button1"_s, [&output, testRide, testVehicle] {
        // The fields are read at click time, not when the button is built.
        output.Tim_enkel(testRide->text(), testVehicle->text());
    }));
    rideButtons->addWidget(testButton(u"GRO"_s, u"Button5"_s, [&output, testRide, testVehicle] {
        output.GRO_enkel(testRide->text(), testVehicle->text());
    }));
    rideForm->addRow(rideButtons);

    auto *voice = new QGroupBox(u"Spraak testen"_s);
    auto *voiceForm = new QFormLayout(voice);
    voiceForm->addRow(u"Wagennummer spraaktest"_s, voiceVehicle);
    voiceForm->addRow(testButton(u"Verzenden"_s, u"Button2"_s, [&polling, voiceVehicle] { polling.sendVoiceTest(voiceVehicle->text()); }));

    auto *position = new QGroupBox(u"GPS testen"_s);
    auto *positionForm = new QFormLayout(position);
    positionForm->addRow(u"GPS locatie test (IMEI)"_s, gpsImei);
    positionForm->addRow(testButton(u"Verzenden"_s, u"Button4"_s, [&polling, gpsImei] { polling.sendPositionTest(gpsImei->text()); }));

    auto *tests = new QVBoxLayout;
    tests->addWidget(ride);
    tests->addWidget(voice);
    tests->addWidget(position);
    tests->addStretch();
    auto *layout = new QHBoxLayout(page);
    // The queue list takes three parts of the width, the test groups two.
    layout->addWidget(listPage(u"RamQOut"_s, queue), 3);
    layout->addLayout(tests, 2);
    return page;
}

QWidget *MainWindow::optionsPage()
{
    auto *page = new QWidget;
    auto *form = new QFormLayout;
    // Rows of controls; a control without a label of its own goes beside the one before it.
    QList<QList<QWidget *>> checks;
    for (const SettingKey *k : keysOn(Tab::Vraagteken)) {
        QWidget *c = control(*k);
        // An unlabelled key met before any row exists falls through: a check box starts a row, and
        // any other control goes into the form.
        if (k->label.isEmpty() && !checks.isEmpty()) {
            checks.last().append(c);
        } else if (k->kind == Kind::Check) {
            checks.append({ c });
        } else {
            QWidget *field = nullptr;
            if (k->text == &Settings::xVXLUitgaand) {
                // Kept for SpeedButton4Click; qobject_cast yields null if this control is not a
                // QLineEdit.
                m_exportDir = qobject_cast<QLineEdit *>(c);
                QPushButton *pick = button(u"..."_s, u"SpeedButton4"_s, page);
                pick->setToolTip(u"Selecteer directory"_s);
                pick->setFixedWidth(32);
                connect(pick, &QPushButton::clicked, this, &MainWindow::SpeedButton4Click);
                field = beside(c, { pick });
            }
            addRow(form, *k, c, field);
        }
    }
    auto *grid = new QGridLayout;
    grid->setVerticalSpacing(3);
    // Two columns filled top to bottom: with 5 rows of checks, rows is 3, so i 0–2 fill column 0
    // and i 3–4 fill column 1. With no checks the loop does not run, so rows of 0 is never divided
    // by.
    const qsizetype rows = (checks.size() + 1) / 2;
    for (qsizetype i = 0; i < checks.size(); ++i) {
        auto *row = new QHBoxLayout;
        for (QWidget *w : checks[i])
            row->addWidget(w);
        row->addStretch();
        grid->addLayout(row, int(i % rows), int(i / rows));
    }
    auto *layout = new QVBoxLayout(page);
    layout->addLayout(form);
    layout->addLayout(grid);
    layout->addStretch();
    return page;
}

QWidget *MainWindow::statusListPage()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(new QLabel(u"Statusnummers, een per regel: nummer=omschrijving"_s));
    for (const SettingKey *k : keysOn(Tab::Est))
        if (QWidget *c = control(*k))
            layout->addWidget(c, 1);
    return page;
}

void MainWindow::createTray()
{
    // Parented to the window, so it is removed with it.
    m_tray = new QSystemTrayIcon(applicationIcon(), this);
    m_tray->setToolTip(Gateway::caption());
    auto *menu = new QMenu(this);
    menu->addAction(u"Update"_s, this, &MainWindow::BtnUpdateClick)->setObjectName(u"TrayUpdate"_s);
    menu->addAction(u"Details"_s, this, &MainWindow::Details1Click)->setObjectName(u"TrayDetails"_s);
    menu->addSeparator();
    menu->addAction(u"Sluiten"_s, this, &MainWindow::BtnSluitenClick)->setObjectName(u"TraySluiten"_s);
    m_tray->setContextMenu(menu);
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // A double-click on the icon brings the window back, as "Details" does.
        if (reason == QSystemTrayIcon::DoubleClick)
            Details1Click();
    });
    // The icon is shown only where a notification area exists; hideToTray checks the same before
    // hiding.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        m_tray->show();
}

void MainWindow::BtnRedoClick()
{
    // The operator's changes are copied before the window disappears.
    m_gateway.copySettings();
    hideToTray();
}

void MainWindow::BtnSluitenClick()
{
    // Goes through closeEvent, which asks for confirmation unless the shutdown already ran.
    close();
}

void MainWindow::Details1Click()
{
    // A show from code is not spontaneous, so showEvent also calls the gateway's show. raise and
    // activateWindow bring the window to the front.
    showNormal();
    raise();
    activateWindow();
}

void MainWindow::hideToTray()
{
    // Without a notification area a hidden window could not be brought back.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        m_tray->show();
        hide();
    } else {
        showMinimized();
    }
}

void MainWindow::Button3Click()
{
    // The box shows while the connection is open; it closes when the operator has read it.
    m_gateway.Button3Click([this] {
        QMessageBox::information(this, u"Database koppeling"_s, u"Ludor Korvan SQL werd database met succes geopend"_s);
    });
}

void MainWindow::Button6Click()
{
    m_gateway.Button6Click();
}

void MainWindow::SpeedButton4Click()
{
    // The default is a Windows drive; where the folder does not exist the picker starts where it likes.
    const QString current = m_exportDir->text();
    // A setting that is not an existing directory, such as the default drive off Windows, opens
    // the picker with no starting directory.
    const QString dir = QFileDialog::getExistingDirectory(this, u"XML bestanden"_s, QFileInfo(current).isDir() ? current : QString());
    if (!dir.isEmpty())
        m_exportDir->setText(QDir::toNativeSeparators(dir));
}

void MainWindow::showEvent(QShowEvent *event)
{
    // The base handler runs first; the gateway is told afterwards.
    QWidget::showEvent(event);
    // Start-up and "Details" show the window from code. A spontaneous show is the window
    // system restoring it from minimised: not a new showing, so the timers, the start-up
    // message and the hide timer are left alone (with Minimaliseren ticked and no
    // notification area, the window would otherwise minimise itself again at every restore).
    if (!event->spontaneous())
        m_gateway.show();
}

void MainWindow::BtnUpdateClick()
{
    // One update at a time, from the check to the last of its windows: a second download would
    // truncate the same file in TempDownloads.
    if (m_updating)
        return;
    UpdateService &update = m_gateway.update();
    // The running executable is backed up before the check starts.
    update.backupExecutable();
    m_updating = true;
    // Both the toolbar action and the tray action are disabled until endUpdate.
    setUpdateEnabled(false);
    UpdateCheck *check = update.check(this);
    connect(check, &UpdateCheck::finished, this, [this, check](const UpdateCheckResult &result) {
        // deleteLater, because the check is still emitting the signal that called this slot.
        check->deleteLater();
        // True only when a download window was started. That window's destruction then calls
        // endUpdate, so it must not run here as well.
        if (!updateChecked(result))
            endUpdate();
    });
}

void MainWindow::endUpdate()
{
    m_updating = false;
    setUpdateEnabled(true);
}

void MainWindow::setUpdateEnabled(bool enabled)
{
    // Found by object name, so these names must match the ones set on the actions in the
    // constructor and in createTray.
    for (const char *name : { "BtnUpdate", "TrayUpdate" })
        if (auto *action = findChild<QAction *>(QLatin1StringView(name)))
            action->setEnabled(enabled);
}

bool MainWindow::updateChecked(const UpdateCheckResult &result)
{
    if (!result.configured) {
        updatePrompts.information(UpdateCheck::notConfiguredText());
        return false;
    }
    if (!result.failure.isEmpty()) {
        m_gateway.log().Logger(u"M-> "_s + result.failure);
        updatePrompts.error(result.failure);
        return false;
    }
    if (!result.newer) {
        // With no newer version, the operator is either told so or, when the result offers it,
        // asked whether to open the update page.
        if (!result.offerWebPage())
            updatePrompts.information(UpdateCheck::noNewVersionText());
        else if (updatePrompts.question(UpdateCheck::openWebPageQuestion()))
            updatePrompts.openWebPage(result.info.updatePageUrl);
        return false;
    }
    UpdateOfferWindow offer(result, updatePrompts, this);
    // Modal: anything but Download ends the update here.
    if (offer.exec() != UpdateOfferWindow::Download)
        return false;
    // Parented to the window; endUpdate runs when it is destroyed, whether by finishing or by
    // being closed.
    auto *download = new DownloadWindow(m_gateway.update(), result.info, updatePrompts, this);
    connect(download, &DownloadWindow::ready, this, &MainWindow::handOver);
    // The update ends with its window, whichever way it closes.
    connect(download, &QObject::destroyed, this, &MainWindow::endUpdate);
    download->start();
    return true;
}

void MainWindow::handOver(const QString &file)
{
    UpdateService &update = m_gateway.update();
    // Without the updater the gateway keeps running; the verified file stays for a later try.
    if (!QFileInfo(update.updaterProgram()).isFile()) {
        const QString missing = UpdateService::updaterMissingText(update.updaterProgram());
        m_gateway.log().Logger(u"M-> "_s + missing);
        updatePrompts.error(missing);
        return;
    }
    updatePrompts.information(UpdateService::startingText());
    if (!update.startUpdater(file)) {
        updatePrompts.error(UpdateService::updaterFailedText(update.updaterProgram()));
        return;
    }
    // The updater replaces the program once it has ended: no question and no shutdown
    // sequence, but the settings are kept as for any other end.
    m_endForUpdate = true;
    close();
}

void MainWindow::shutDownConfirmed()
{
    // The shutdown runs at most once, even if a close already ran it.
    if (!m_shutDown) {
        m_gateway.shutdown();
        m_shutDown = true;
    }
    // With m_shutDown set, closeEvent accepts without asking; the quit below ends the loop even
    // when the window was already hidden.
    close();
    QCoreApplication::quit();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (m_endForUpdate) {
        event->accept();
        QCoreApplication::quit();
        return;
    }
    if (!m_shutDown) {
        // A refused confirmation keeps the window open and the gateway running.
        if (!confirmClose()) {
            event->ignore();
            return;
        }
        m_gateway.shutdown();
        m_shutDown = true;
    }
    event->accept();
    // Closing a window hidden in the notification area does not end the event loop by itself.
    QCoreApplication::quit();
}

bool MainWindow::askClose()
{
    QMessageBox box(QMessageBox::Question, u"Afsluiten software"_s, u"Wenst u de Ludor Korvan TIM koppeling af te sluiten?"_s,
                    QMessageBox::Yes | QMessageBox::No, this);
    // "No" is the default, so pressing Enter does not end the gateway.
    box.setDefaultButton(QMessageBox::No);
    // Kept on top, so that it cannot vanish behind other windows while the window is hidden.
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.button(QMessageBox::Yes)->setText(u"Ja"_s);
    box.button(QMessageBox::No)->setText(u"Nee"_s);
    return box.exec() == QMessageBox::Yes;
}
