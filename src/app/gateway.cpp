#include "gateway.h"

#include "log/retention.h"
#include "notify/statusxml.h"
#include "util/lenientint.h"
#include "util/process.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <limits>

using namespace Qt::Literals::StringLiterals;

Gateway::Gateway(const QString &programDir, const Clock &clock, const Regional &regional, QObject *parent)
    : QObject(parent)
    , m_programDir(programDir)
    , m_clock(clock)
    , m_regional(regional)
    , m_log(clock, regional)
    , m_database(m_settings, programDir, clock)
    , m_statements(m_database)
    , m_resendTable(m_database)
    , m_pair(m_database, m_log, clock)
    , m_errors(m_log, &m_database)
    , m_status(m_statements, m_errors)
    , m_udp(m_settings, m_errors)
    , m_export(m_settings, clock, regional, programDir)
    , m_events({ m_statements, m_log, m_status, m_errors, m_settings, clock, m_position, m_export,
                 [this](const QString &text, const QString &vehicle) { return m_output.VerzendenChat(text, vehicle); },
                 [this](quint64 connection, const QString &reply, const QStringList &fields) {
                     m_poller.replied(connection, reply, fields);
                 } })
    , m_dispatcher(m_log, m_link, m_settings, m_errors, m_events, clock, regional)
    , m_server(m_log, m_link, m_settings, m_status, m_errors, m_dispatcher, regional)
    , m_tick({ m_settings, m_closing, m_acting, m_queue, m_server, m_link, m_database, m_log, m_status, m_udp, m_errors, clock, regional })
    , m_output(m_statements, m_queue, m_log, m_settings, regional)
    , m_poller({ m_statements, m_output, m_log, m_status, m_link, clock, m_queue, m_settings })
    , m_polling({ m_settings, m_statements, m_queue, m_log, m_status, m_udp, m_server, clock, regional })
    , m_update(m_settings, programDir, clock, m_log)
    , m_statusServer(m_log, [this] { return prometheusText(metrics()); }, [this] { return statusPage(); },
                     [this] { return handOver(u"statuspagina"_s); })
{
    auto every = [this](QTimer &timer, int ms, void (Gateway::*tick)()) {
        timer.setInterval(ms);
        connect(&timer, &QTimer::timeout, this, tick);
    };
    every(m_ramQOutTimer, 1000, &Gateway::RamQOutTimerTimer);
    every(m_ramQInTimer, 2000, &Gateway::RamQOutTimerTimer);
    every(m_buffer, 10000, &Gateway::BufferTimer);
    every(m_uitgaandeBerichten, 5000, &Gateway::UitgaandeBerichtenTimer);
    every(m_pollen, 1000, &Gateway::PollenTimer);
    every(m_aorta, 10000, &Gateway::AortaTimer);
    every(m_verbergen, 3000, &Gateway::VerbergenTimer);
    m_verbergen.setSingleShot(true);
    every(m_trafficTimer, 60000, &Gateway::TrafficTimer);
    m_dispatcher.setEventCodes(vehicleEventCodes());
    m_startedAt = clock.msecsSinceEpoch();
    // Readable in the lease, and unique: the machine and the process (and which gateway of the
    // process, where tests make several).
    static int made = 0;
    m_member = regional.stationName() + u':' + QString::number(QCoreApplication::applicationPid())
             + (++made > 1 ? u'/' + QString::number(made) : QString());
    // Orders in flight on a connection that ended are sent again on the next.
    connect(&m_server, &HostServer::connectionEnded, &m_queue, &OutgoingQueue::connectionEnded);
    // A member of a pair commits nothing unless it holds the lease, checked in the transaction.
    m_database.setCommitGuard([this] { return m_pair.commitGuard(); });
    // Nor does it write to the host once its lease may have passed to the other member.
    m_server.setWriteGuard([this] { return m_pair.mayWrite(); });
    connect(&m_pair, &StandbyPair::roleChanged, this, &Gateway::roleChanged);
}

Gateway::~Gateway()
{
    m_server.stop();
}

void Gateway::create()
{
    const QDir dir(m_programDir);
    // One level at a time, in this order; a directory that cannot be made shows up where it is used.
    for (const char *sub : { "Tim", "Backups", "TempDownloads", "VXLXML", "VXLXML/BACKUPS", "VXLXML/BACKUPS/UIT" })
        dir.mkdir(QString::fromLatin1(sub));

    m_log.setLogDir(dir.filePath(u"Tim"_s));
    m_log.startLiveFiles();

    readSettings();
    if (m_config.problem().kind != ConfigDocument::Problem::Kind::None)
        reportConfigProblem(dir.filePath(configFileName()));
    // Unconfigured, the gateway tells nobody rather than the whole network; the file it writes
    // keeps the empty address until the operator sets one.
    if (!m_configRead && m_config.problem().kind == ConfigDocument::Problem::Kind::None) {
        m_settings.NotifyAddress.clear();
        m_log.Logger(u"M-> Geen configuratiebestand %1: netwerkmeldingen staan uit tot het adres is ingesteld"_s.arg(
                         QDir::toNativeSeparators(dir.filePath(configFileName()))),
                     Log::Priority::Warning);
    }

    applyPair();
    removeOldFiles();
    m_buffer.start();
    m_uitgaandeBerichten.start();
    m_pollen.start();
    m_aorta.start();
    m_trafficTimer.start();
}

namespace {

// A file's bytes; none when it is missing, not a file, or cannot be read.
std::optional<QByteArray> fileBytes(const QString &path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

} // namespace

void Gateway::readSettings()
{
    const QString path = QDir(m_programDir).filePath(configFileName());
    m_configRead = fileBytes(path);
    // Read once; load() only says why a file that is there could not be read.
    takeSettings(m_configRead ? ConfigDocument::parse(*m_configRead) : ConfigDocument::load(path));
}

void Gateway::takeSettings(ConfigDocument document)
{
    m_config = std::move(document);
    m_config.read(m_settings);
    m_settings.Bedrijfsnummer = u"1"_s;
}

void Gateway::reloadConfiguration()
{
    const QString path = QDir(m_programDir).filePath(configFileName());
    const std::optional<QByteArray> bytes = fileBytes(path);
    ConfigDocument document = bytes ? ConfigDocument::parse(*bytes) : ConfigDocument();
    if (!bytes || document.problem().kind != ConfigDocument::Problem::Kind::None) {
        const QString why = !bytes ? u"het bestand kan niet worden gelezen"_s
                                   : u"regel %1, kolom %2: %3"_s.arg(document.problem().line).arg(document.problem().column).arg(
                                         document.problem().detail);
        m_log.Logger(u"M-> Configuratiebestand %1 niet opnieuw gelezen (%2): de instellingen blijven zoals ze waren"_s.arg(
            QDir::toNativeSeparators(path), why),
                     Log::Priority::Warning);
        return;
    }
    m_configRead = bytes;
    takeSettings(std::move(document));
    m_log.Logger(u"M-> Configuratiebestand %1 opnieuw gelezen"_s.arg(QDir::toNativeSeparators(path)));
}

// The operator's file is never lost: a broken one is kept beside under a stamped name before
// anything can replace it, and one that cannot be read at all is left alone.
void Gateway::reportConfigProblem(const QString &path)
{
    const ConfigDocument::Problem &problem = m_config.problem();
    QString text;
    // The status row holds 100 characters: the workstations get the gist, the log the whole.
    QString status;
    if (problem.kind == ConfigDocument::Problem::Kind::Unreadable) {
        status = u"Configuratiebestand %1 kan niet worden gelezen, zie het logboek"_s.arg(configFileName());
        m_keepConfigFile = true;
        text = u"Configuratiebestand %1 kan niet worden gelezen (%2): de standaardinstellingen gelden en het "
               u"bestand wordt niet overschreven"_s.arg(QDir::toNativeSeparators(path), problem.detail);
    } else {
        status = u"Configuratiebestand %1 onleesbaar (regel %2, kolom %3), zie het logboek"_s.arg(
            configFileName(), QString::number(problem.line), QString::number(problem.column));
        const QFileInfo info(path);
        const QString stamp = m_clock.now().toString(u"yyyyMMdd-HHmmss"_s);
        QString kept;
        for (int n = 1; n < 100 && kept.isEmpty(); ++n) {
            const QString name = info.completeBaseName() + u".onleesbaar-"_s + stamp + (n > 1 ? u"-"_s + QString::number(n) : QString())
                               + u'.' + info.suffix();
            if (QFile::copy(path, info.dir().filePath(name)))
                kept = name;
        }
        m_keepConfigFile = kept.isEmpty();
        text = u"Configuratiebestand %1 is onleesbaar op regel %2, kolom %3 (%4): de instellingen tot daar zijn "
               u"gelezen, de rest heeft de standaardwaarde; "_s.arg(QDir::toNativeSeparators(path), QString::number(problem.line),
                                                                    QString::number(problem.column), problem.detail)
             + (kept.isEmpty() ? u"het bestand kan niet worden bewaard en wordt niet overschreven"_s
                               : u"het origineel is bewaard als "_s + kept);
    }
    // The operator's notification address is unknown: tell nobody rather than the whole network.
    if (!m_config.has("NotifyAddress_Text"_L1)) {
        m_settings.NotifyAddress.clear();
        m_notifyStandIn = true;
        text += u"; netwerkmeldingen staan uit tot het adres is ingesteld of de gateway opnieuw start"_s;
    }
    m_configProblem = text;
    m_log.Logger(u"M-> "_s + text, Log::Priority::Warning);
    m_errors.guard([&] { m_status.SendUDPKorvanDB(status); });
}

void Gateway::show()
{
    m_ramQOutTimer.start();
    m_ramQInTimer.start();
    m_verbergen.start();
    m_closing = false;
    m_errors.guard([&] { m_status.SendUDPKorvanDB(u"Ludor Korvan TIM communicatie wordt opgestart"_s); });
    applyStatusServer();
}

void Gateway::shutdown()
{
    m_service.stopping();
    try {
        m_closing = true;
        m_ramQOutTimer.stop();
        m_ramQInTimer.stop();
        m_verbergen.stop();
        m_server.stop();
        m_log.Logger(u"M-> Ludor Korvan TIM server normaal uitgeschakeld"_s);
        // The dispatcher's orders that the host has not answered wait in the database.
        m_poller.leftWaiting(m_queue.takeRows());
        // The other member of a pair takes over at its next round.
        m_pair.leave();
        m_database.close();
        m_status.SendUDPKorvanDB(u"TIM/RAMSERV communicatie wordt afgesloten"_s);
        m_log.writeShutdownFiles();
    } catch (const std::exception &e) {
        m_log.Logger(u"M-> "_s + errorText(e), Log::Priority::Error);
    }
    copySettings();
}

void Gateway::copySettings()
{
    m_config.copyFrom(m_settings);
    // The run's silence is not the operator's setting: a file that had no address keeps none.
    if (m_notifyStandIn && m_settings.NotifyAddress.isEmpty())
        m_config.remove("NotifyAddress_Text"_L1);
    m_copied = true;
}

bool Gateway::saveConfiguration()
{
    if (m_keepConfigFile)
        return false;
    const QString path = QDir(m_programDir).filePath(configFileName());
    const std::optional<QByteArray> onDisk = fileBytes(path);
    if (onDisk != m_configRead) {
        m_log.Logger(u"M-> Instellingen niet opgeslagen: "_s + QDir::toNativeSeparators(path)
                     + u" is veranderd sinds het gelezen werd en blijft zoals het nu is"_s,
                     Log::Priority::Warning);
        return false;
    }
    const QByteArray bytes = m_config.toBytes();
    if (onDisk == bytes)
        return true;
    QString why;
    if (m_config.save(path, &why)) {
        m_configRead = bytes;
        return true;
    }
    m_log.Logger(u"M-> Instellingen niet opgeslagen in "_s + QDir::toNativeSeparators(path) + u": "_s + why, Log::Priority::Warning);
    return false;
}

void Gateway::applyStatusServer()
{
    m_statusServer.apply({ m_settings.MetricsAddress, m_settings.MetricsPort, m_settings.StatusPageOn, m_settings.MetricsOn,
                           m_settings.MetricsPassword.trimmed() });
}

void Gateway::RamQOutTimerTimer()
{
    m_ramQOutTimer.stop();
    applyPair();
    m_errors.guard([&] { m_tick.tick(); });
    if (!m_closing)
        tellServiceManager();
    applyStatusServer();
    // Restarted even while closing: the shutdown stops it again after this tick.
    if (!m_closing)
        m_ramQOutTimer.start();
}

void Gateway::applyPair()
{
    if (m_closing)
        return;
    m_pair.apply(m_settings.StandbyPair, m_member);
}

void Gateway::roleChanged(StandbyPair::Role role)
{
    m_acting = role != StandbyPair::Role::Standby;
    m_dispatcher.shareResends(role == StandbyPair::Role::Alone ? nullptr : &m_resendTable, m_clock.monotonicMs());
    if (role == StandbyPair::Role::Alone)
        return;
    const QString pair = m_pair.pairName();
    if (role == StandbyPair::Role::Standby) {
        if (m_server.isListening())
            m_server.stop();
        // The dispatcher's orders wait in the database for the active member; the rest of the
        // queue was meant for a host that is now the other member's.
        m_poller.leftWaiting(m_queue.takeRows());
        if (!m_queue.isEmpty())
            m_log.Logger(u"M-> %1 berichten in de wachtrij vervallen: deze gateway staat reserve"_s.arg(m_queue.size()));
        while (!m_queue.isEmpty())
            m_queue.removeFirst();
        m_errors.guard([&] { m_status.SendUDPKorvanDB(u"Ludor Korvan TIM reserve in reservepaar "_s + pair); });
        return;
    }
    m_errors.guard([&] { m_status.SendUDPKorvanDB(u"Ludor Korvan TIM actief in reservepaar "_s + pair); });
    // The listener at once, not at the next tick: the host is waiting.
    if (m_ramQOutTimer.isActive())
        QTimer::singleShot(0, this, &Gateway::RamQOutTimerTimer);
}

bool Gateway::handOver(const QString &by)
{
    if (m_pair.role() != StandbyPair::Role::Active) {
        m_log.Logger(u"M-> Overdracht gevraagd ("_s + by + u"), maar deze gateway is niet de actieve van een reservepaar"_s);
        return false;
    }
    m_log.Logger(u"M-> Overdracht van de actieve rol gevraagd ("_s + by + u')');
    return m_pair.handOver();
}

void Gateway::tellServiceManager()
{
    const bool databaseUp = m_database.isOpen();
    const bool listening = m_server.isListening();
    QString pair;
    if (m_pair.role() != StandbyPair::Role::Alone)
        pair = u"standby pair %1: %2, holder %3"_s.arg(m_pair.pairName(), m_pair.acting() ? u"active"_s : u"standby"_s,
                                                        m_pair.holder().isEmpty() ? u"none"_s : m_pair.holder());
    const QString status = serviceStatus(databaseUp, listening, m_server.port(),
                                         m_link.driverLamp() ? m_link.hostAddress() : QString(), pair);
    // Start-up is done once the listener is on or the database is known to be down; a listener
    // that cannot start (a port in use) does not hold the service manager up for more than a
    // few ticks.
    if (listening || !databaseUp || !m_settings.RamActive || ++m_startTicks >= 5)
        m_service.ready(status);
    m_service.status(status);
    m_service.watchdog();
}

void Gateway::BufferTimer()
{
    m_errors.guard([&] { m_tick.BufferTimer(); });
}

void Gateway::Button6Click()
{
    m_errors.guard([&] { m_tick.Button6Click(); });
}

bool Gateway::Button3Click(const std::function<void()> &opened)
{
    return testConnection(m_database, m_log, m_errors, opened);
}

void Gateway::VerbergenTimer()
{
    m_verbergen.stop();
    if (m_settings.Minimaliseren)
        emit hideRequested();
}

void Gateway::UitgaandeBerichtenTimer()
{
    m_uitgaandeBerichten.stop();
    if (m_acting)
        m_errors.guard([&] { m_poller.tick(); });
    m_uitgaandeBerichten.start();
}

void Gateway::PollenTimer()
{
    m_pollen.stop();
    // From the first tick on, the interval is RGDMIN minutes, read at every tick.
    const double interval = std::floor(m_settings.RGDMIN * 60.0 * 1000.0);
    if (m_acting)
        m_errors.guard([&] { m_polling.PollenTimer(); });
    // An interval of zero stops the polling until the next start, as the operator expects of
    // "0 minutes"; a QTimer would otherwise fire without pause.
    if (interval >= 1) {
        m_pollen.setInterval(int(std::min(interval, double(std::numeric_limits<int>::max()))));
        m_pollen.start();
    }
}

void Gateway::AortaTimer()
{
    if (m_acting)
        m_errors.guard([&] { m_polling.AortaTimer(); });
}

void Gateway::TrafficTimer()
{
    m_traffic.sample(m_clock.now(), metrics());
    emit trafficSampled();
    // The shared memory of resends keeps only its window.
    if (m_pair.role() == StandbyPair::Role::Active)
        m_errors.guard([&] { m_resendTable.sweep(qint64(lenientInt(m_settings.ResendWindow)) * 1000); });
    // Once an hour is enough for files kept for days.
    if (++m_minutesSinceSweep >= 60) {
        m_minutesSinceSweep = 0;
        removeOldFiles();
    }
}

void Gateway::removeOldFiles()
{
    const int days = retentionDays(m_settings.RetentionDays);
    if (days < 1)
        return;
    const RetentionSweep sweep = ::removeOldFiles(m_programDir, QDir(exportDirectory(m_settings.xVXLUitgaand, m_programDir)).filePath(u"BACKUPS/UIT"_s),
                                                  days, m_clock.now(), { Log::liveFileName(Log::List::View), Log::liveFileName(Log::List::Received) });
    if (sweep.removed > 0)
        m_log.Logger(u"M-> %1 bestanden ouder dan %2 dagen verwijderd (%3 kB)"_s.arg(sweep.removed).arg(days).arg((sweep.bytes + 1023) / 1024));
    for (const QString &path : sweep.failed)
        m_log.Logger(u"M-> Oud bestand verwijderen mislukt: "_s + path, Log::Priority::Warning);
}

MetricsSnapshot Gateway::metrics() const
{
    MetricsSnapshot m;
    const InboundDispatcher::Counters &read = m_dispatcher.counters();
    m.received = read.received;
    m.sent = m_server.sent();
    m.events = read.events;
    m.acknowledged = read.acknowledged;
    m.eventsFailed = read.failed;
    m.berichtenboxSent = m_poller.sent();
    m.berichtenboxSkipped = m_poller.skipped();
    m.queueLength = m_queue.size();
    m.databaseUp = m_database.isOpen();
    m.listenerOn = m_server.isListening();
    m.hostConnections = m_server.connectionCount();
    const qint64 now = m_clock.msecsSinceEpoch();
    m.startTime = double(m_startedAt) / 1000.0;
    m.lastHostMessage = read.sinceLast.isValid() ? double(now - read.sinceLast.elapsed()) / 1000.0 : m.startTime;
    m.version = version();
    m.statementSeconds = m_database.statementSeconds();
    m.logWriteFailures = m_log.writeFailures();
    m.residentBytes = residentMemoryBytes();
    m.pair = m_pair.pairName();
    m.pairRole = MetricsSnapshot::Role(int(m_pair.role()));
    m.pairHolder = m_pair.holder();
    m.pairTakeovers = m_pair.takeovers();
    return m;
}

QByteArray Gateway::statusPage() const
{
    StatusView v;
    v.caption = caption();
    v.port = m_server.port();
    v.driverLamp = m_link.driverLamp();
    v.hostAddress = m_link.hostAddress();
    v.connections = m_link.connections();
    const QStringList &lines = m_log.lines();
    v.lastLines = lines.mid(std::max<qsizetype>(0, lines.size() - 100));
    return ::statusPage(v, metrics());
}
