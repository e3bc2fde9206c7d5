/*
 * Drives the gateway's main window in-process against a real Gateway, built in a fresh temporary
 * directory for each test with a fixed clock and a set machine name. init() builds the gateway,
 * then the window, and replaces the close confirmation with a counter that returns m_answer;
 * cleanup() tears them down in reverse. Tests look up controls by object name and check them
 * against the table of setting keys. They drive the controls as an operator would and read the
 * effect back from the gateway's settings, log, queue and timers. ModalWatch answers message boxes
 * and file dialogs by polling, so no dialog blocks a test.
 */
#include "app/gateway.h"
#include "config/settingkeys.h"
#include "support/dbfixture.h"
#include "ui/lamp.h"
#include "ui/mainwindow.h"
#include "ui/trafficchart.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <functional>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// A connection that only records what the dispatcher answers.
class SilentConnection : public HostConnection
{
public:
    QString address() const override { return u"127.0.0.1"_s; }
    // Every text the dispatcher writes is appended here, so a test can read the replies; nothing
    // else happens on a write.
    void write(const QString &text) override { written.append(text); }
    QStringList written;
};

// The value a setting holds, as text, the way its control shows it.
QString valueOf(const SettingKey &key, const Settings &settings)
{
    // A SettingKey holds one member pointer per kind, and the first one that is set decides. The
    // results true/false and lines joined with '\n' match what shown() gives for check boxes and
    // memos, so the two compare directly as text.
    if (key.text)
        return settings.*key.text;
    if (key.check)
        return (settings.*key.check) ? u"true"_s : u"false"_s;
    if (key.number)
        return QString::number(settings.*key.number);
    if (key.lines)
        return (settings.*key.lines).join(u'\n');
    // A key with no member pointer set gives an empty string.
    return {};
}

// What a setting control shows, as text.
QString shown(QWidget *control)
{
    // Controls are tried by type. An unknown type gives a marker text, so a comparison reports
    // that control instead of passing.
    if (auto *edit = qobject_cast<QLineEdit *>(control))
        return edit->text();
    if (auto *combo = qobject_cast<QComboBox *>(control))
        return combo->currentText();
    if (auto *box = qobject_cast<QCheckBox *>(control))
        return box->isChecked() ? u"true"_s : u"false"_s;
    if (auto *spin = qobject_cast<QDoubleSpinBox *>(control))
        return QString::number(spin->value());
    if (auto *memo = qobject_cast<QPlainTextEdit *>(control))
        return memo->toPlainText();
    return u"<unknown control>"_s;
}

// Edits a setting control as the operator would leave it: picks a listed item or types a text.
void edit(QWidget *control, const QString &value)
{
    if (auto *line = qobject_cast<QLineEdit *>(control)) {
        line->setText(value);
    } else if (auto *combo = qobject_cast<QComboBox *>(control)) {
        // A listed item is selected by index, for example CONNECT_PE. Anything else, such as
        // CONNECT_3000, is typed into the combo's edit field, which the Choice kind requires to be
        // editable.
        const int item = combo->findText(value);
        if (item >= 0)
            combo->setCurrentIndex(item);
        else
            combo->setEditText(value);
    } else if (auto *box = qobject_cast<QCheckBox *>(control)) {
        // Only the exact text "true" ticks the box; any other value clears it.
        box->setChecked(value == "true"_L1);
    } else if (auto *spin = qobject_cast<QDoubleSpinBox *>(control)) {
        spin->setValue(value.toDouble());
    } else if (auto *memo = qobject_cast<QPlainTextEdit *>(control)) {
        memo->setPlainText(value);
    }
}

// Linear search of the key table by name. It returns nullptr when the name is absent, and every
// caller checks that with QVERIFY.
const SettingKey *findKey(const QString &name)
{
    for (const SettingKey &k : settingKeys())
        if (k.key == name)
            return &k;
    return nullptr;
}

// Answers the next modal dialog: records its caption and text, then hands it to `answer`.
// Any dialog after it, or the same one still open, is closed and counted, so that a test
// fails instead of waiting for ever.
class ModalWatch : public QObject
{
public:
    explicit ModalWatch(std::function<void(QWidget *)> answer) : m_answer(std::move(answer))
    {
        // Polls every 10 ms for the active modal widget. A modal dialog runs its own event loop,
        // so the test code after the triggering call does not run until the dialog closes, but
        // this timer still fires inside that loop.
        connect(&m_timer, &QTimer::timeout, this, [this] {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal)
                return;
            // Only the first dialog goes to the answer. Any later one, or the first one still open
            // on a later tick, is closed and counted in unexpected.
            if (seen) {
                ++unexpected;
                modal->close();
                return;
            }
            seen = true;
            caption = modal->windowTitle();
            // Text is recorded only for message boxes; for other dialogs, such as file dialogs, it
            // stays empty.
            if (auto *box = qobject_cast<QMessageBox *>(modal))
                text = box->text();
            // seen is set before the answer is called, so if the answer leaves the dialog open,
            // the next tick closes it and counts it as unexpected.
            m_answer(modal);
        });
        // Runs until the watch is destroyed at the end of the test's scope.
        m_timer.start(10);
    }
    bool seen = false;
    int unexpected = 0;
    QString caption;
    QString text;

private:
    std::function<void(QWidget *)> m_answer;
    QTimer m_timer;
};

} // namespace

class TestWindow : public QObject
{
    Q_OBJECT

    FixedClock m_clock { QDateTime(QDate(2026, 12, 8), QTime(20, 48, 16)) };
    Regional m_regional;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Gateway> m_gateway;
    std::unique_ptr<MainWindow> m_window;
    // m_asked counts how often the window asked to close, and m_answer is what that question
    // returns. init() resets both for every test.
    int m_asked = 0;
    bool m_answer = false;

    Gateway &g() { return *m_gateway; }
    // Valid only between init() and cleanup(). The tests that reset m_window must not call w()
    // afterwards unless they build a new window first.
    MainWindow &w() { return *m_window; }

    template <typename T = QWidget>
    T *find(const QString &name)
    {
        // Searches the window's whole child tree by object name; it returns nullptr when the name
        // is absent or the type differs.
        return w().findChild<T *>(name);
    }

    // The defaults the window starts with here: the program's, but notifications stay local.
    static Settings expectedDefaults()
    {
        // The plain defaults, except NotifyAddress, which init() sets to loopback before it builds
        // the window, so the control shows that value.
        Settings s;
        s.NotifyAddress = u"127.0.0.1"_s;
        return s;
    }

    static int tabIndex(SettingKey::Tab tab)
    {
        // Maps a key's tab to its page index in the order that frame() checks: Instellingen 0,
        // Parameters 3, ? 7, EST 8. None gives -1, for which tabs()->widget returns nullptr, and
        // the ancestor check then fails.
        switch (tab) {
        case SettingKey::Tab::Instellingen: return 0;
        case SettingKey::Tab::Parameters: return 3;
        case SettingKey::Tab::Vraagteken: return 7;
        case SettingKey::Tab::Est: return 8;
        case SettingKey::Tab::None: break;
        }
        return -1;
    }

    QStringList listShown(const QString &name)
    {
        // Reads column 0 of every row of the named view's model. A missing view or model gives a
        // one-item marker list, so the comparison fails with a readable value.
        auto *view = find<QListView>(name);
        if (!view || !view->model())
            return { u"<no list "_s + name + u'>' };
        QStringList rows;
        for (int r = 0; r < view->model()->rowCount(); ++r)
            rows.append(view->model()->index(r, 0).data().toString());
        return rows;
    }

    static QGroupBox *enclosingGroup(QWidget *w)
    {
        // Starts from the parent, so a group box passed in is not its own enclosing group. It
        // returns nullptr if no ancestor is a group box.
        for (QWidget *p = w ? w->parentWidget() : nullptr; p; p = p->parentWidget())
            if (auto *box = qobject_cast<QGroupBox *>(p))
                return box;
        return nullptr;
    }

    // Hiding goes to the notification area where there is one and to minimising otherwise (see
    // hiding()), so either state counts.
    bool hiddenOrMinimised() { return w().isHidden() || w().isMinimized(); }

private slots:
    void initTestCase()
    {
        // Set once, before init() builds the first gateway from m_regional.
        m_regional.machineName = u"disp01"_s;
    }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        // The gateway works in the test's temporary directory, so the files it writes vanish with
        // m_dir.
        m_gateway = std::make_unique<Gateway>(m_dir->path(), m_clock, m_regional);
        g().create();
        // Nothing notifies before the window shows; from then on only this machine hears it.
        g().settings().NotifyAddress = u"127.0.0.1"_s;
        // Built after the line above, so its controls show loopback, which matches
        // expectedDefaults().
        m_window = std::make_unique<MainWindow>(g());
        m_asked = 0;
        m_answer = false;
        // Replaces the close question: tests set m_answer, then check that m_asked counted exactly
        // the expected number of questions.
        w().confirmClose = [this] {
            ++m_asked;
            return m_answer;
        };
    }

    void cleanup()
    {
        // Window first, then gateway, then directory. Destroying the window still writes to the
        // gateway (see destroyedWithoutShutdownCopiesSettings), so the gateway must outlive it.
        m_window.reset();
        m_gateway.reset();
        m_dir.reset();
    }

    void frame()
    {
        // The size is checked both as the named constants and as literal numbers. Equal minimum
        // and maximum sizes mean the operator cannot resize the window.
        QCOMPARE(w().size(), QSize(MainWindow::ClientWidth, MainWindow::ClientHeight));
        QCOMPARE(w().size(), QSize(1067, 510));
        QCOMPARE(w().minimumSize(), w().maximumSize());
        QCOMPARE(w().windowTitle(), Gateway::caption());
        QVERIFY(!(w().windowFlags() & Qt::WindowMaximizeButtonHint));
        QCOMPARE(w().palette().color(QPalette::Window), QColor(Qt::white));

        // This tab order fixes the page indices used by tabIndex() and by the tests that select
        // pages by number.
        QTabWidget *tabs = w().tabs();
        QCOMPARE(tabs->tabPosition(), QTabWidget::South);
        QStringList texts;
        for (int i = 0; i < tabs->count(); ++i)
            texts.append(tabs->tabText(i));
        QCOMPARE(texts, (QStringList { "Instellingen", "Logboek", "Verbindingen", "Parameters", "Ontvangen", "Verzenden",
                                       "Pakket", "?", "EST", "Verkeer" }));
        QCOMPARE(tabs->currentIndex(), 0);
    }

    void buttons_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("hint");
        QTest::newRow("database test") << "Button3" << "TEST" << true << "Test database verbinding";
        // An empty hint means the button has no tool tip at all.
        QTest::newRow("queue-full test") << "Button6" << "Test" << true << "";
        QTest::newRow("export directory") << "SpeedButton4" << "..." << true << "Selecteer directory";
        QTest::newRow("test ride TIM") << "Button1" << "TIM" << true << "";
        QTest::newRow("test ride GRO") << "Button5" << "GRO" << true << "";
        QTest::newRow("position test") << "Button4" << "Verzenden" << true << "";
        QTest::newRow("voice test") << "Button2" << "Verzenden" << true << "";
    }
    void buttons()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(bool, enabled);
        QFETCH(QString, hint);
        auto *b = find<QPushButton>(name);
        QVERIFY(b);
        QCOMPARE(b->text(), text);
        QCOMPARE(b->isEnabled(), enabled);
        QCOMPARE(b->toolTip(), hint);
    }

    void actions_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("hide") << "BtnRedo" << "VERBERGEN NAAR TAAKBALK" << true;
        QTest::newRow("close") << "BtnSluiten" << "AFSLUITEN" << true;
        QTest::newRow("update check") << "BtnUpdate" << "CONTROLEER OP UPDATES" << true;
        QTest::newRow("tray update") << "TrayUpdate" << "Update" << true;
        QTest::newRow("tray details") << "TrayDetails" << "Details" << true;
        QTest::newRow("tray close") << "TraySluiten" << "Sluiten" << true;
    }
    void actions()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(bool, enabled);
        // Found as children of the window, including the actions that appear only on the tray
        // menu.
        auto *a = w().findChild<QAction *>(name);
        QVERIFY(a);
        QCOMPARE(a->text(), text);
        QCOMPARE(a->isEnabled(), enabled);
    }

    void tray()
    {
        QSystemTrayIcon *tray = w().trayIcon();
        QVERIFY(tray);
        QCOMPARE(tray->toolTip(), Gateway::caption());
        QVERIFY(!tray->icon().isNull());
        QVERIFY(tray->contextMenu());
        QStringList items;
        for (QAction *a : tray->contextMenu()->actions())
            items.append(a->isSeparator() ? u"-"_s : a->text());
        QCOMPARE(items, (QStringList { "Update", "Details", "-", "Sluiten" }));
    }

    // Every stored setting with a tab, and the company number, has its control.
    void settingControls_data()
    {
        QTest::addColumn<QString>("key");
        int rows = 0;
        // One row per key that has a tab; keys with Tab::None have no control and are left out.
        // Requiring more than 40 rows catches an empty or cut-short key table.
        for (const SettingKey &k : settingKeys()) {
            if (k.tab == SettingKey::Tab::None)
                continue;
            QTest::newRow(k.key.data()) << QString(k.key);
            ++rows;
        }
        QVERIFY(rows > 40);
    }
    void settingControls()
    {
        QFETCH(QString, key);
        const SettingKey *k = findKey(key);
        QVERIFY(k);
        auto *control = find(key);
        QVERIFY2(control, qPrintable(u"no control named "_s + key));

        // On its own tab, and in its group box when it has one.
        QWidget *page = w().tabs()->widget(tabIndex(k->tab));
        QVERIFY(page && page->isAncestorOf(control));
        if (!k->group.isEmpty()) {
            QGroupBox *box = enclosingGroup(control);
            QVERIFY(box);
            QCOMPARE(box->title(), QString(k->group));
        }

        // Its label: the check box's own text, or a label that names it.
        if (!k->label.isEmpty()) {
            if (auto *box = qobject_cast<QCheckBox *>(control)) {
                QCOMPARE(box->text(), QString(k->label));
            } else {
                QLabel *label = nullptr;
                for (QLabel *l : w().findChildren<QLabel *>())
                    if (l->buddy() == control)
                        label = l;
                QVERIFY2(label, "no label names the control");
                QCOMPARE(label->text(), QString(k->label));
            }
        }

        QCOMPARE(control->toolTip(), QString(k->hint));
        // Each control starts at its default value, compared as text through shown() and
        // valueOf().
        QCOMPARE(shown(control), valueOf(*k, expectedDefaults()));

        // The kind decides what is expected of the control: secret text is masked, plain text is
        // not, choices accept typed text, and the other kinds need a matching widget type.
        switch (k->kind) {
        case SettingKey::Kind::Secret:
            QCOMPARE(qobject_cast<QLineEdit *>(control)->echoMode(), QLineEdit::Password);
            break;
        case SettingKey::Kind::Text:
            QCOMPARE(qobject_cast<QLineEdit *>(control)->echoMode(), QLineEdit::Normal);
            break;
        case SettingKey::Kind::Choice:
            QVERIFY(qobject_cast<QComboBox *>(control)->isEditable());
            break;
        case SettingKey::Kind::Check:
            QVERIFY(qobject_cast<QCheckBox *>(control));
            break;
        case SettingKey::Kind::Number:
            QVERIFY(qobject_cast<QDoubleSpinBox *>(control));
            break;
        case SettingKey::Kind::Lines:
            QVERIFY(qobject_cast<QPlainTextEdit *>(control));
            break;
        case SettingKey::Kind::Attributes:
            // Attributes keys are expected to have no tab, so any that reaches this point fails.
            QFAIL("a key without a control has a tab");
        }
    }

    void choices()
    {
        auto *combo = find<QComboBox>(u"RamID_Text"_s);
        QVERIFY(combo);
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items.append(combo->itemText(i));
        QCOMPARE(items, QStringList({ u"CONNECT_97"_s, u"CONNECT_2000"_s, u"CONNECT_PE"_s }));
        // CONNECT_2000 is the item selected at start.
        QCOMPARE(combo->currentText(), u"CONNECT_2000"_s);
    }

    // The number beside the polling check box.
    void pollMinutesBesideItsCheckBox()
    {
        auto *check = find(u"RGD_Checked"_s);
        auto *minutes = find(u"RGDMIN_Value"_s);
        QVERIFY(check && minutes);
        // The parents are checked first. The geometry is checked only after showing the window and
        // making tab 7 current, so that the layout has placed both widgets.
        QCOMPARE(minutes->parentWidget(), check->parentWidget());
        w().show();
        QVERIFY(QTest::qWaitForWindowExposed(&w()));
        w().tabs()->setCurrentIndex(7);
        const QRect c(check->mapTo(&w(), QPoint()), check->size());
        const QRect m(minutes->mapTo(&w(), QPoint()), minutes->size());
        // The minutes field starts at or right of the check box's right edge, and their vertical
        // spans overlap, so the two sit on one row.
        QVERIFY(m.left() >= c.right());
        QVERIFY(m.top() < c.bottom() && c.top() < m.bottom());
    }

    void companyNumber()
    {
        auto *edit = find<QLineEdit>(u"Bedrijfsnummer"_s);
        QVERIFY(edit);
        QCOMPARE(edit->text(), Settings().Bedrijfsnummer);
        QVERIFY(w().tabs()->widget(0)->isAncestorOf(edit));
        QLabel *label = nullptr;
        for (QLabel *l : w().findChildren<QLabel *>())
            if (l->buddy() == edit)
                label = l;
        QVERIFY(label);
        QCOMPARE(label->text(), u"Bedrijfsnummer"_s);
        // Beside the user number.
        QCOMPARE(enclosingGroup(edit), enclosingGroup(find(u"Gebruikersnummer_Text"_s)));
        // Guards against both sides being nullptr, which the comparison just above would accept.
        QVERIFY(enclosingGroup(edit));
        // The status page's address and port are general too, not the database's.
        QCOMPARE(enclosingGroup(find(u"MetricsAddress_Text"_s)), enclosingGroup(edit));
        QCOMPARE(enclosingGroup(find(u"MetricsPort_Text"_s)), enclosingGroup(edit));
    }

    void testFields_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("label");
        QTest::newRow("ride") << "TestRit" << "Ritnummer";
        QTest::newRow("vehicle") << "TestWagen" << "Wagennummer";
        QTest::newRow("voice vehicle") << "SpraakWagen" << "Wagennummer spraaktest";
        QTest::newRow("position IMEI") << "GPSIMEI" << "GPS locatie test (IMEI)";
    }
    void testFields()
    {
        QFETCH(QString, name);
        QFETCH(QString, label);
        auto *edit = find<QLineEdit>(name);
        QVERIFY(edit);
        // Page 5 is Verzenden. Each test field starts at "0" and has a buddy label with the
        // expected text.
        QVERIFY(w().tabs()->widget(5)->isAncestorOf(edit));
        QCOMPARE(edit->text(), u"0"_s);
        QLabel *named = nullptr;
        for (QLabel *l : w().findChildren<QLabel *>())
            if (l->buddy() == edit)
                named = l;
        QVERIFY(named);
        QCOMPARE(named->text(), label);
    }

    // An edit reaches the gateway's settings at once.
    void editing_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        // Each value differs from the current one. Together they cover a backslash, emptied text,
        // markup characters, a listed and a typed choice, a whole and a fractional number, and
        // multi-line text.
        QTest::newRow("text") << "xLoginServer_Text" << "db01\\SQLEXPRESS";
        QTest::newRow("text emptied") << "RamGetalMax_Text" << "";
        QTest::newRow("masked text") << "xPaswoordSQL_Text" << "geheim&<>";
        QTest::newRow("choice picked") << "RamID_Text" << "CONNECT_PE";
        QTest::newRow("choice typed") << "RamID_Text" << "CONNECT_3000";
        QTest::newRow("group text") << "vv4_Text" << "0D";
        QTest::newRow("check on") << "RamActive_Checked" << "true";
        QTest::newRow("check off") << "apxsv1_Checked" << "false";
        QTest::newRow("number") << "RGDMIN_Value" << "5";
        QTest::newRow("number fraction") << "RGDMIN_Value" << "2.5";
        QTest::newRow("lines") << "ESTLIJST_Lines" << "1=SPRAAK\n2=bellen";
        QTest::newRow("lines emptied") << "ESTLIJST_Lines" << "";
    }
    void editing()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        const SettingKey *k = findKey(key);
        QVERIFY(k);
        // A value equal to the current one would pass even if the edit did nothing.
        QVERIFY2(valueOf(*k, g().settings()) != value, "the edit must change something");
        QWidget *control = find(key);
        QVERIFY(control);
        edit(control, value);
        // The control writes through on each change, so no save or loss of focus is needed before
        // the settings are read.
        QCOMPARE(valueOf(*k, g().settings()), value);
        // Emptied lines must leave an empty list. A list holding one empty string would join to
        // the same empty text and slip past the comparison above.
        if (k->lines && value.isEmpty())
            QVERIFY(g().settings().ESTLIJST.isEmpty());
    }

    void editingCompanyNumber()
    {
        auto *edit = find<QLineEdit>(u"Bedrijfsnummer"_s);
        QVERIFY(edit);
        edit->setText(u"7"_s);
        QCOMPARE(g().settings().Bedrijfsnummer, u"7"_s);
    }

    void lamps_data()
    {
        QTest::addColumn<bool>("database");
        QTest::addColumn<bool>("server");
        QTest::newRow("both on") << true << true;
        QTest::newRow("database only") << true << false;
        QTest::newRow("server only") << false << true;
    }
    void lamps()
    {
        QFETCH(bool, database);
        QFETCH(bool, server);
        auto *databaseLamp = find<Lamp>(u"DatabaseLamp"_s);
        auto *serverLamp = find<Lamp>(u"ServerLamp"_s);
        auto *driverLamp = find<Lamp>(u"DriverLamp"_s);
        QVERIFY(databaseLamp && serverLamp && driverLamp);
        // All three lamps start off in a fresh gateway.
        QVERIFY(!databaseLamp->isOn() && !serverLamp->isOn() && !driverLamp->isOn());

        // The database and server lamps follow setLamps directly, each on its own flag.
        g().link().setLamps(database, server);
        QCOMPARE(databaseLamp->isOn(), database);
        QCOMPARE(serverLamp->isOn(), server);
        g().link().setLamps(false, false);
        QVERIFY(!databaseLamp->isOn() && !serverLamp->isOn());

        // The driver lamp is on after one connection is added and off again after it is removed.
        g().link().addConnection(u"192.0.2.7"_s);
        QVERIFY(driverLamp->isOn());
        g().link().removeConnection(u"192.0.2.7"_s);
        QVERIFY(!driverLamp->isOn());
    }

    // A pair's role beside the lamps, and its hand-over; nothing of it without a pair.
    void pairRole()
    {
        auto *lamp = find<Lamp>(u"PairLamp"_s);
        auto *handOver = find<QPushButton>(u"BtnOverdragen"_s);
        QVERIFY(lamp && handOver);
        // Without a pair, the lamp's parent row is hidden.
        QVERIFY(lamp->parentWidget()->isHidden());

        g().settings().xDatabaseType = u"SQLITE"_s;
        g().settings().xLoginDatabase = fixture::makeSqliteDatabase(m_dir->path());
        // Applying a pair name with this machine as holder makes this side active: the row shows,
        // the lamp is on and hand-over is enabled.
        g().pair().apply(u"centrale"_s, u"disp01:1"_s);
        QVERIFY(!lamp->parentWidget()->isHidden());
        QVERIFY(lamp->isOn());
        QVERIFY(handOver->isEnabled());
        QCOMPARE(handOver->text(), u"Overdragen"_s);
        QCOMPARE(lamp->parentWidget()->findChild<QLabel *>()->text(), u"reservepaar centrale: actief, houder disp01:1"_s);

        // Handing over turns this side into standby: the lamp goes off, the button is disabled and
        // the label says reserve.
        handOver->click();
        QCOMPARE(g().pair().role(), StandbyPair::Role::Standby);
        QVERIFY(!lamp->isOn());
        QVERIFY(!handOver->isEnabled());
        QVERIFY(lamp->parentWidget()->findChild<QLabel *>()->text().startsWith(u"reservepaar centrale: reserve"_s));
        // An empty pair name removes the pair and hides the row again.
        g().pair().apply(QString(), u"disp01:1"_s);
        QVERIFY(lamp->parentWidget()->isHidden());
    }

    void lampLabels()
    {
        QStringList texts;
        for (QLabel *l : w().tabs()->widget(0)->findChildren<QLabel *>())
            texts.append(l->text());
        // Only labels on the Instellingen page count; each missing text names itself in the
        // failure message.
        for (const char *label : { "Server status", "RAMSERV DRIVER ACTIEF" })
            QVERIFY2(texts.contains(QLatin1StringView(label)), label);
    }

    void logView()
    {
        auto *view = find<QPlainTextEdit>(u"RamLog"_s);
        QVERIFY(view);
        QVERIFY(view->isReadOnly());
        QCOMPARE(view->lineWrapMode(), QPlainTextEdit::NoWrap);

        // After each call, the view, split on newlines, must equal the log's lines one for one.
        g().log().Logger(u"M-> test"_s);
        QCOMPARE(view->toPlainText().split(u'\n'), g().log().lines());
        QVERIFY(view->toPlainText().endsWith(u"M-> test"_s));

        // A text with an embedded newline must still split in the view exactly as lines() lists
        // it.
        g().log().Logger(u"M-> een\nM-> twee"_s);
        QCOMPARE(view->toPlainText().split(u'\n'), g().log().lines());
        QVERIFY(view->toPlainText().endsWith(u"M-> twee"_s));

        // resetTo replaces the whole log, and the view drops the old lines with it.
        g().log().resetTo(u"opnieuw"_s);
        QCOMPARE(view->toPlainText().split(u'\n'), g().log().lines());
        QVERIFY(!view->toPlainText().contains(u"M-> test"_s));

        // Past its ceiling the log writes itself away; the view holds no more than the log.
        for (int i = 0; i <= Log::Ceiling; ++i)
            g().log().Logger(u"M-> vol"_s);
        QVERIFY(g().log().lines().size() < Log::Ceiling);
        // An empty QPlainTextEdit still has one block and splits to one empty string, hence the
        // max with 1 and the one-item list.
        QCOMPARE(view->blockCount(), std::max<qsizetype>(1, g().log().lines().size()));
        QCOMPARE(view->toPlainText().split(u'\n'), g().log().lines().isEmpty() ? QStringList { QString() } : g().log().lines());
    }

    // The newest lines in view, each from its start, however long the lines are.
    void logViewScrolling()
    {
        auto *view = find<QPlainTextEdit>(u"RamLog"_s);
        QVERIFY(view);
        // 200 lines of more than 300 characters each make sure both scroll bars have range.
        for (int i = 0; i < 200; ++i)
            g().log().Logger(u"M-> regel "_s + QString::number(i) + u' ' + QString(300, u'x'));
        w().show();
        QVERIFY(QTest::qWaitForWindowExposed(&w()));
        // The log view is itself a tab page, so selecting it makes it visible once the switch is
        // processed.
        w().tabs()->setCurrentWidget(view);
        QTRY_VERIFY(view->isVisible());
        QVERIFY(view->horizontalScrollBar()->maximum() > 0);
        QCOMPARE(view->horizontalScrollBar()->value(), 0);
        // The view shows the newest line at the bottom, with each line from its first column.
        QCOMPARE(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());

        g().log().Logger(u"M-> nog een "_s + QString(300, u'y'));
        QCOMPARE(view->horizontalScrollBar()->value(), 0);
        QCOMPARE(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());

        // Scrolled back to read, the view stays where the operator put it.
        view->verticalScrollBar()->setValue(0);
        g().log().Logger(u"M-> en nog een"_s);
        QCOMPARE(view->verticalScrollBar()->value(), 0);
    }

    // A log written before the window opened is in the view from the start.
    void logViewStartsWithTheLog()
    {
        // The window is dropped and rebuilt, so this log line is written while no window exists.
        m_window.reset();
        g().log().Logger(u"M-> eerder"_s);
        m_window = std::make_unique<MainWindow>(g());
        auto *view = find<QPlainTextEdit>(u"RamLog"_s);
        QVERIFY(view);
        QCOMPARE(view->toPlainText().split(u'\n'), g().log().lines());
    }

    void lists()
    {
        g().queue().append(u"[RS2_RGD_REQ,0042]"_s);
        g().queue().append(u"[RS2_RGD_REQ,0043]"_s);
        // Each list view must equal its gateway source after every change: the queue, the
        // connections, the received messages and the dispatcher's fields.
        QCOMPARE(listShown(u"RamQOut"_s), g().queue().messages());
        g().queue().removeFirst();
        QCOMPARE(listShown(u"RamQOut"_s), QStringList { u"[RS2_RGD_REQ,0043]"_s });

        g().link().addConnection(u"192.0.2.7"_s);
        g().link().addConnection(u"192.0.2.8"_s);
        QCOMPARE(listShown(u"RamConnections"_s), g().link().connections());
        QCOMPARE(listShown(u"RamConnections"_s).size(), 2);

        g().log().addReceived(u"[RS2_CHAT_ACK]"_s);
        g().log().addReceived(u"[RS2_VRY_ACK]"_s);
        QCOMPARE(listShown(u"TimQIn"_s), g().log().received());
        QCOMPARE(listShown(u"TimQIn"_s).size(), 2);
        // Past its ceiling the received list goes to its file, and the list shown follows.
        while (!g().log().received().isEmpty())
            g().log().addReceived(u"[RS2_CONN_TEST]"_s);
        // The loop runs until received() empties at its ceiling, and the view must then be empty
        // as well.
        QCOMPARE(listShown(u"TimQIn"_s), QStringList());

        SilentConnection connection;
        // A received acknowledgement is split into fields by the dispatcher. IDARR shows them,
        // with the message type first.
        g().dispatcher().onRead(connection, u"[RS2_GRO_ACK,17]"_s);
        QVERIFY(!g().dispatcher().fields().isEmpty());
        QCOMPARE(listShown(u"IDARR"_s), g().dispatcher().fields());
        QCOMPARE(listShown(u"IDARR"_s).constFirst(), u"RS2_GRO_ACK"_s);
    }

    // The "Verkeer" tab draws the minutes the gateway samples, each with what happened in it.
    void trafficChart()
    {
        auto *chart = find<TrafficChart>(u"Verkeer"_s);
        QVERIFY(chart);
        // No sample has been taken yet, so the series is empty.
        QCOMPARE(chart->points(u"Berichten in"_s).size(), 0);
        SilentConnection connection;
        // First minute: two link tests read and one message queued, then a sample. After the clock
        // moves one minute, one more read is sampled. Berichten in gives 2 then 1, so each sample
        // counts only its own minute, while Wachtrij stays at 1.
        g().dispatcher().onRead(connection, u"[RS2_CONN_TEST][RS2_CONN_TEST]"_s);
        g().queue().append(u"[RS2_RGD_REQ,0042]"_s);
        g().TrafficTimer();
        m_clock.advance(60000);
        g().dispatcher().onRead(connection, u"[RS2_CONN_TEST]"_s);
        g().TrafficTimer();
        const auto ys = [&](const QString &name) {
            QList<qreal> out;
            for (const QPointF &p : chart->points(name))
                out << p.y();
            return out;
        };
        QCOMPARE(ys(u"Berichten in"_s), QList<qreal>({ 2, 1 }));
        QCOMPARE(ys(u"Wachtrij"_s), QList<qreal>({ 1, 1 }));
        QCOMPARE(ys(u"Events"_s), QList<qreal>({ 0, 0 }));
        QCOMPARE(ys(u"Database verbonden"_s), QList<qreal>({ 0, 0 }));
        // Each point's x is the sample time in ms since the epoch, so the last one equals the
        // advanced clock.
        QCOMPARE(chart->points(u"Berichten in"_s).constLast().x(), qreal(m_clock.msecsSinceEpoch()));
        // The count axis ends on a round step above the largest count.
        QCOMPARE(chart->countStep(), 1.0);
        // The largest count is 2, so with step 1 the top lands at 3.
        QCOMPARE(chart->countTop(), 3.0);
    }

    // The count axis steps in 1, 2 or 5 times a power of ten, never below 1.
    void niceSteps_data()
    {
        QTest::addColumn<double>("top");
        QTest::addColumn<double>("step");
        QTest::newRow("nothing") << 0.0 << 1.0;
        // Every row passes 5 as the second argument. The rows pin the edges: zero and small tops
        // give the floor of 1, and 40.1 gives the same 20 as 44.
        QTest::newRow("small") << 3.3 << 1.0;
        QTest::newRow("ten") << 10.0 << 5.0;
        QTest::newRow("forty-four") << 44.0 << 20.0;
        QTest::newRow("a thousand") << 1000.0 << 500.0;
        QTest::newRow("just over") << 40.1 << 20.0;
    }
    void niceSteps()
    {
        QFETCH(double, top);
        QFETCH(double, step);
        QCOMPARE(niceStep(top, 5), step);
    }

    // Every route to close asks first; only "Yes" shuts the gateway down.
    void closing_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<bool>("answer");
        // Each route runs once answered No and once answered Yes, which makes six rows.
        for (const char *route : { "AFSLUITEN", "tray Sluiten", "close box" }) {
            QTest::addRow("%s, No", route) << QString::fromLatin1(route) << false;
            QTest::addRow("%s, Yes", route) << QString::fromLatin1(route) << true;
        }
    }
    void closing()
    {
        QFETCH(QString, route);
        QFETCH(bool, answer);
        w().show();
        QVERIFY(QTest::qWaitForWindowExposed(&w()));
        // Snapshot of the log, used to show that a refused close writes nothing to it.
        const QStringList logBefore = g().log().lines();
        m_answer = answer;

        // The close-box route goes through QWidget::close, which sends the close event that the
        // window handles.
        if (route == "AFSLUITEN"_L1)
            w().findChild<QAction *>(u"BtnSluiten"_s)->trigger();
        else if (route == "tray Sluiten"_L1)
            w().findChild<QAction *>(u"TraySluiten"_s)->trigger();
        else
            w().close();

        // Exactly one question per route, however the route reaches the close.
        QCOMPARE(m_asked, 1);
        QCOMPARE(g().closing(), answer);
        QCOMPARE(w().isVisible(), !answer);
        // Yes marks the gateway closing, hides the window, copies the settings and logs the normal
        // shutdown line. No leaves the log unchanged, copies nothing and keeps the output queue
        // timer running.
        if (answer) {
            QVERIFY(g().settingsCopied());
            QVERIFY(!g().log().lines().filter(u"M-> Ludor Korvan TIM server normaal uitgeschakeld"_s).isEmpty());
        } else {
            QCOMPARE(g().log().lines(), logBefore);
            QVERIFY(!g().settingsCopied());
            QVERIFY(g().ramQOutTimer().isActive());
        }
    }

    // A stop from the service manager or the console (SIGTERM, SIGINT) runs the shutdown as after
    // "Ja", without asking, shown or hidden.
    void stopFromOutside_data()
    {
        QTest::addColumn<bool>("hidden");
        QTest::newRow("shown") << false;
        QTest::newRow("hidden in the notification area") << true;
    }
    void stopFromOutside()
    {
        QFETCH(bool, hidden);
        w().show();
        QVERIFY(QTest::qWaitForWindowExposed(&w()));
        if (hidden)
            w().hide();
        m_answer = false; // a question would be answered no
        // shutDownConfirmed skips the question, so m_asked stays 0 and the shutdown line is logged
        // exactly once.
        w().shutDownConfirmed();
        QCOMPARE(m_asked, 0);
        QVERIFY(g().closing());
        QVERIFY(g().settingsCopied());
        QVERIFY(!w().isVisible());
        QCOMPARE(g().log().lines().filter(u"M-> Ludor Korvan TIM server normaal uitgeschakeld"_s).size(), 1);
    }

    // Closing from the notification area asks too, and ends the program.
    void closingWhileHidden()
    {
        w().show();
        QVERIFY(QTest::qWaitForWindowExposed(&w()));
        w().hide();
        m_answer = true;
        // The tray action still asks, even though the window is hidden.
        w().findChild<QAction *>(u"TraySluiten"_s)->trigger();
        QCOMPARE(m_asked, 1);
        QVERIFY(g().closing());
    }

    void theQuestion()
    {
        // init() set confirmClose only on w(), so closing this second window on the same gateway
        // shows the real message box.
        MainWindow window(g());
        // Return takes the default button, which must be "No".
        ModalWatch watch([](QWidget *modal) { QTest::keyClick(modal, Qt::Key_Return); });
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // close() waits inside the box's event loop until ModalWatch presses Return.
        window.close();
        QVERIFY(watch.seen);
        QCOMPARE(watch.unexpected, 0);
        QCOMPARE(watch.caption, u"Afsluiten software"_s);
        QCOMPARE(watch.text, u"Wenst u de Ludor Korvan TIM koppeling af te sluiten?"_s);
        // Return picked No, so the window stays shown and the gateway is not closing.
        QVERIFY(window.isVisible());
        QVERIFY(!g().closing());
    }

    void hiding()
    {
        w().show();
        QVERIFY(QTest::qWaitForWindowExposed(&w()));
        QVERIFY(!g().settingsCopied());
        // Hiding to the taskbar copies the settings. Without a notification area the window
        // minimises instead, which can take several turns of the event loop, hence QTRY.
        w().findChild<QAction *>(u"BtnRedo"_s)->trigger();
        QVERIFY(g().settingsCopied());
        if (QSystemTrayIcon::isSystemTrayAvailable())
            QVERIFY(w().isHidden());
        else
            QTRY_VERIFY(w().isMinimized());
    }

    void hideTimer_data()
    {
        QTest::addColumn<bool>("minimise");
        QTest::newRow("Minimaliseren ticked") << true;
        QTest::newRow("Minimaliseren not ticked") << false;
    }
    void hideTimer()
    {
        QFETCH(bool, minimise);
        w().show();
        QVERIFY(QTest::qWaitForWindowExposed(&w()));
        // Ticked through the control, so the setting changes as it would for the operator before
        // the timer handler reads it.
        find<QCheckBox>(u"Minimaliseren_Checked"_s)->setChecked(minimise);
        g().VerbergenTimer();
        if (minimise)
            QTRY_VERIFY(hiddenOrMinimised());
        else
            QVERIFY(!hiddenOrMinimised());
        // Hiding by itself stores nothing.
        QVERIFY(!g().settingsCopied());
    }

    // "Details" shows the window again, and the gateway runs its start of showing.
    void details()
    {
        w().show();
        QVERIFY(QTest::qWaitForWindowExposed(&w()));
        w().hide();
        // Both timers are stopped first, so finding them running afterwards shows that Details
        // restarted them.
        g().ramQOutTimer().stop();
        g().verbergenTimer().stop();
        w().findChild<QAction *>(u"TrayDetails"_s)->trigger();
        QVERIFY(w().isVisible());
        QVERIFY(g().ramQOutTimer().isActive());
        QVERIFY(g().verbergenTimer().isActive());
    }

    // A window already showing is not shown again.
    void detailsWhileVisible()
    {
        w().show();
        QVERIFY(QTest::qWaitForWindowExposed(&w()));
        g().ramQOutTimer().stop();
        w().findChild<QAction *>(u"TrayDetails"_s)->trigger();
        QVERIFY(w().isVisible());
        // The stopped timer stays stopped, which shows that the start of showing did not run
        // again.
        QVERIFY(!g().ramQOutTimer().isActive());
    }

    void showingStartsTheGateway()
    {
        QVERIFY(!g().ramQOutTimer().isActive());
        w().show();
        // show() alone starts both timers and does not put the gateway into closing.
        QVERIFY(g().ramQOutTimer().isActive());
        QVERIFY(g().verbergenTimer().isActive());
        QVERIFY(!g().closing());
    }

    void destroyedWithoutShutdownCopiesSettings()
    {
        // The edit makes the settings differ; destroying the window copies them even without a
        // shutdown.
        find<QLineEdit>(u"xLoginServer_Text"_s)->setText(u"db02"_s);
        QVERIFY(!g().settingsCopied());
        m_window.reset();
        QVERIFY(g().settingsCopied());
    }

    void databaseTest_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("opens");
        QTest::newRow("unknown database type") << "ORACLE" << false;
        QTest::newRow("SQLite file") << "SQLITE" << true;
    }
    void databaseTest()
    {
        QFETCH(QString, type);
        QFETCH(bool, opens);
        // An empty test.db is made in the gateway's directory; each row then types that name into
        // the database field.
        QFile file(m_dir->filePath(u"test.db"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        edit(find(u"xDatabaseType_Text"_s), type);
        edit(find(u"xLoginDatabase_Text"_s), u"test.db"_s);
        const qsizetype logged = g().log().lines().size();

        bool openWhileShown = false;
        // The answer records whether the database is open while the box is shown, then closes the
        // box.
        ModalWatch watch([&](QWidget *modal) {
            openWhileShown = g().database().isOpen();
            modal->close();
        });
        QTest::mouseClick(find<QPushButton>(u"Button3"_s), Qt::LeftButton);
        // Only a successful open shows a box. A failure is logged instead, with the type named in
        // the last line.
        QCOMPARE(watch.seen, opens);
        QCOMPARE(watch.unexpected, 0);
        // In both cases the database is closed again once the click has returned.
        QVERIFY(!g().database().isOpen());
        if (opens) {
            // Open, box, close: in that order.
            QVERIFY(openWhileShown);
            QCOMPARE(watch.caption, u"Database koppeling"_s);
            QCOMPARE(watch.text, u"Ludor Korvan SQL werd database met succes geopend"_s);
        } else {
            QVERIFY(g().log().lines().size() > logged);
            QVERIFY(g().log().lines().constLast().contains(type));
        }
    }

    // The test sends of the tab "Verzenden" reach the output; what fails is logged, never shown.
    void testSends()
    {
        // The queue is emptied first, so the position request becomes its only entry.
        while (!g().queue().isEmpty())
            g().queue().removeFirst();
        edit(find(u"GPSIMEI"_s), u"0042"_s);
        QTest::mouseClick(find<QPushButton>(u"Button4"_s), Qt::LeftButton);
        QCOMPARE(g().queue().messages(), QStringList { u"[RS2_RGD_REQ,0042]"_s });

        edit(find(u"TestRit"_s), u"abc"_s);
        QTest::mouseClick(find<QPushButton>(u"Button1"_s), Qt::LeftButton);
        // mid(15) drops the first 15 characters of the log line. An invalid ride number is logged
        // and queues nothing, so the queue still holds one message.
        QCOMPARE(g().log().lines().constLast().mid(15), u"M-> Ongeldig ritnummer: abc"_s);
        QCOMPARE(g().queue().size(), 1);
    }

    // The queue-full test posts its status message; without a database that fails and is logged.
    void queueFullTest()
    {
        // ORACLE does not open (see databaseTest), so posting the status message fails and the
        // failure is logged.
        edit(find(u"xDatabaseType_Text"_s), u"ORACLE"_s);
        const qsizetype logged = g().log().lines().size();
        QTest::mouseClick(find<QPushButton>(u"Button6"_s), Qt::LeftButton);
        QVERIFY(g().log().lines().size() > logged);
        QVERIFY(g().log().lines().constLast().contains(u"M-> "_s));
    }

    void exportDirectory()
    {
        QVERIFY(QDir(m_dir->path()).mkpath(u"VXLXML/UIT"_s));
        const QString picked = QDir(m_dir->path()).filePath(u"VXLXML/UIT"_s);
        // The answer sets the dialog to the created directory and accepts it; any other kind of
        // dialog is just closed.
        ModalWatch watch([picked](QWidget *modal) {
            if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
                dialog->setDirectory(picked);
                QMetaObject::invokeMethod(dialog, "accept");
            } else {
                modal->close();
            }
        });
        QTest::mouseClick(find<QPushButton>(u"SpeedButton4"_s), Qt::LeftButton);
        QVERIFY(watch.seen);
        QCOMPARE(watch.unexpected, 0);
        QCOMPARE(watch.caption, u"XML bestanden"_s);
        // Compared as canonical paths, since the dialog may return an equal directory written
        // another way.
        QCOMPARE(QFileInfo(g().settings().xVXLUitgaand).canonicalFilePath(), QFileInfo(picked).canonicalFilePath());
        QCOMPARE(find<QLineEdit>(u"xVXLUitgaand_Text"_s)->text(), g().settings().xVXLUitgaand);
    }

    // With KORVAN_SCREENSHOT=path.png: the window, and each tab beside it as path-N.png.
    void screenshot()
    {
        // Skipped unless KORVAN_SCREENSHOT names the output png path.
        const QString path = qEnvironmentVariable("KORVAN_SCREENSHOT");
        if (path.isEmpty())
            QSKIP("KORVAN_SCREENSHOT not set");
        g().log().Logger(u"M-> Ludor Korvan TIM communicatie wordt opgestart"_s);
        // An hour of link tests from a host, and a queue that fills and drains, for "Verkeer".
        SilentConnection host;
        for (int minute = 0; minute < 60; ++minute) {
            // Each minute reads 20 + int(12·sin(minute/6)) link tests; for example, minute 9 gives
            // 20 + int(11.97) = 31. The queue grows in the first four minutes of each ten and
            // drains in the rest, when it is not empty.
            for (int i = 0; i < 20 + int(12 * std::sin(minute / 6.0)); ++i)
                g().dispatcher().onRead(host, u"[RS2_CONN_TEST]"_s);
            if (minute % 10 < 4)
                g().queue().append(u"[RS2_RGD_REQ,0042]"_s);
            else if (!g().queue().isEmpty())
                g().queue().removeFirst();
            m_clock.advance(60000);
            g().TrafficTimer();
        }
        w().show();
        QVERIFY(QTest::qWaitForWindowExposed(&w()));
        const QFileInfo target(path);
        // Tabs are grabbed from last to first, so tab 0 is current when the plain path is written,
        // and tab N goes to path-N.png beside it.
        for (int i = w().tabs()->count() - 1; i >= 0; --i) {
            w().tabs()->setCurrentIndex(i);
            // The 50 ms wait lets the newly current tab paint before grab().
            QTest::qWait(50);
            const QString name = i == 0 ? path : target.path() + u'/' + target.completeBaseName() + u'-' + QString::number(i) + u".png"_s;
            QVERIFY(w().grab().save(name));
        }
    }
};

// QTEST_MAIN builds a QApplication, which the windows, the tray icon and the modal dialogs need.
QTEST_MAIN(TestWindow)
#include "tst_window.moc"
