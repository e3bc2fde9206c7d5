#pragma once

#include "app/applicationerrors.h"
#include "app/service.h"
#include "app/standbypair.h"
#include "config/configfile.h"
#include "config/settings.h"
#include "db/database.h"
#include "db/resendtable.h"
#include "db/statements.h"
#include "events/eventtable.h"
#include "link/hostserver.h"
#include "link/inbound.h"
#include "link/linkstate.h"
#include "link/outqueue.h"
#include "log/log.h"
#include "metrics/exposition.h"
#include "metrics/statusserver.h"
#include "metrics/traffic.h"
#include "notify/notifiers.h"
#include "notify/statusxml.h"
#include "output/output.h"
#include "output/poller.h"
#include "output/polling.h"
#include "update/updater.h"
#include "util/clock.h"

#include <QObject>
#include <QTimer>

#include <optional>

// The composition root: owns every part of the gateway, its timers, and the start-up and
// shutdown sequences. The window and the headless runner drive it; nothing here knows widgets.
class Gateway : public QObject
{
    Q_OBJECT
public:
    Gateway(const QString &programDir, const Clock &clock, const Regional &regional, QObject *parent = nullptr);
    ~Gateway() override;

    static QString version() { return QStringLiteral(KORVAN_VERSION); }
    static QString caption() { return QStringLiteral("Ludor Korvan Tim koppeling - v") + version(); }
    static QString configFileName() { return QStringLiteral("KorvanTim.xml"); }
    // The application's title: the caption of message boxes that have none of their own.
    static QString applicationTitle() { return QStringLiteral("Ludor Korvan voor Tim"); }

    // `FormCreate`: the working directories, the settings from the configuration file, the
    // log directory, and the timers that run from the start.
    void create();
    // The settings from the configuration file and nothing else: no directories, timers,
    // status rows or copies of a broken file (`--check-update`).
    void readSettings();
    // Reads KorvanTim.xml again (SIGHUP) and takes its settings as the window's controls
    // would; a file with a fault changes nothing and is logged.
    void reloadConfiguration();
    // `FormShow`: every time the window becomes visible.
    void show();
    // The confirmed shutdown, steps 1 to 8; the caller then lets the program end and calls
    // saveConfiguration().
    void shutdown();
    // Copies the settings into the configuration document (`BtnRedoClick`, shutdown).
    void copySettings();
    // Writes the document to "KorvanTim.xml" when it differs from the file as read; false when
    // it cannot (nothing is shown), and when the file changed on disk since it was read: an
    // edit by the operator or a tool is kept, with one log line.
    bool saveConfiguration();
    bool settingsCopied() const { return m_copied; }
    // What was wrong with KorvanTim.xml at start-up, as logged; empty when it was read whole.
    const QString &configProblem() const { return m_configProblem; }

    // The timer ticks, callable directly (tests drive them without waiting).
    void RamQOutTimerTimer();
    void BufferTimer();
    void VerbergenTimer();
    void UitgaandeBerichtenTimer();
    void PollenTimer();
    void AortaTimer();
    // Removes the gateway's old files as RetentionDays_Text says: at start and every hour.
    void removeOldFiles();
    // A point of the traffic chart, every minute.
    void TrafficTimer();

    // Hands the active role of a standby pair to the other member (the window's button, the
    // status page); `by` says who asked, for the log. False when this gateway is not active.
    bool handOver(const QString &by);
    StandbyPair &pair() { return m_pair; }

    // Buttons of the window.
    // "TEST": opens the database, runs `opened` (the message box), closes it; true when it opened.
    bool Button3Click(const std::function<void()> &opened = {});
    void Button6Click(); // the queue-full warning test


    const QString &programDir() const { return m_programDir; }
    Settings &settings() { return m_settings; }
    Log &log() { return m_log; }
    LinkState &link() { return m_link; }
    OutgoingQueue &queue() { return m_queue; }
    HostServer &server() { return m_server; }
    InboundDispatcher &dispatcher() { return m_dispatcher; }
    Database &database() { return m_database; }
    Statements &statements() { return m_statements; }
    DatabaseNotifier &status() { return m_status; }
    UdpNotifier &udp() { return m_udp; }
    Output &output() { return m_output; }
    Polling &polling() { return m_polling; }
    StatusExport &statusExport() { return m_export; }
    // `LastLatitude` and `LastLongitude`.
    const LastPosition &lastPosition() const { return m_position; }
    ApplicationErrors &errors() { return m_errors; }
    UpdateService &update() { return m_update; }
    bool closing() const { return m_closing; }

    // The counters and states of this moment, as the metrics endpoint serves them.
    MetricsSnapshot metrics() const;
    // The status page of this moment.
    QByteArray statusPage() const;
    const TrafficHistory &traffic() const { return m_traffic; }
    StatusServer &statusServer() { return m_statusServer; }

    QTimer &ramQOutTimer() { return m_ramQOutTimer; }
    QTimer &ramQInTimer() { return m_ramQInTimer; }
    QTimer &verbergenTimer() { return m_verbergen; }
    QTimer &pollenTimer() { return m_pollen; }

signals:
    // `Minimaliseren` is ticked and the window has been shown for 3 seconds.
    void hideRequested();
    // A point was added to traffic().
    void trafficSampled();

private:
    // The status page and metrics as the settings say now.
    void applyStatusServer();
    // The document's settings over the current ones.
    void takeSettings(ConfigDocument document);
    void reportConfigProblem(const QString &path);
    // After a queue tick: ready once start-up is done, the lamps in words, alive.
    void tellServiceManager();
    // The pair as the settings say now.
    void applyPair();
    void roleChanged(StandbyPair::Role role);

    QString m_programDir;
    const Clock &m_clock;
    const Regional &m_regional;
    Settings m_settings;
    ConfigDocument m_config;
    std::optional<QByteArray> m_configRead; // the file's bytes as read; none when it was missing
    int m_minutesSinceSweep = 0;
    qint64 m_startedAt = 0; // ms since the epoch
    QString m_configProblem;
    bool m_keepConfigFile = false; // a file we could not read is never replaced
    bool m_notifyStandIn = false;  // notifications off for this run only: the file had no address
    bool m_copied = false;
    bool m_closing = false;
    bool m_acting = true; // not the standby member of a pair
    QString m_member;     // this gateway's name in a pair's lease
    int m_startTicks = 0;

    Log m_log;
    LinkState m_link;
    OutgoingQueue m_queue;
    Database m_database;
    Statements m_statements;
    ResendTable m_resendTable;
    StandbyPair m_pair;
    ApplicationErrors m_errors;
    DatabaseNotifier m_status;
    UdpNotifier m_udp;
    LastPosition m_position;
    StatusExport m_export;
    VehicleEvents m_events;
    InboundDispatcher m_dispatcher;
    HostServer m_server;
    QueueTick m_tick;
    Output m_output;
    OutgoingPoller m_poller;
    Polling m_polling;
    UpdateService m_update;
    ServiceNotifier m_service;
    StatusServer m_statusServer;
    TrafficHistory m_traffic;

    QTimer m_ramQOutTimer;
    QTimer m_ramQInTimer;
    QTimer m_buffer;
    QTimer m_uitgaandeBerichten;
    QTimer m_pollen;
    QTimer m_aorta;
    QTimer m_verbergen;
    QTimer m_trafficTimer;
};
