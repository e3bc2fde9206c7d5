#pragma once

#include "counters.h"

#include <QByteArray>
#include <QStringList>

// What the gateway's counters and states read at one moment; the endpoint, the status page
// and the traffic chart all start from it.
struct MetricsSnapshot
{
    LabelledCounter received; // host messages, by tag
    LabelledCounter sent;     // messages written to the host, by tag
    LabelledCounter events;   // vehicle events, by code
    quint64 acknowledged = 0;
    quint64 eventsFailed = 0;
    quint64 berichtenboxSent = 0;
    quint64 berichtenboxSkipped = 0;
    qsizetype queueLength = 0;
    bool databaseUp = false;
    bool listenerOn = false;
    int hostConnections = 0;
    double lastHostMessage = 0; // Unix time of the last host message; the start time before the first
    double startTime = 0;       // Unix time of the gateway's start
    QString version;
    Histogram statementSeconds;
    quint64 logWriteFailures = 0;
    qint64 residentBytes = -1; // negative: unknown on this platform
    // A standby pair: its name (empty: none), this gateway's role, the lease's last holder and
    // how often the lease changed hands in all.
    enum class Role { Alone, Standby, Active };
    QString pair;
    Role pairRole = Role::Alone;
    QString pairHolder;
    qint64 pairTakeovers = 0;
};

// The snapshot in the Prometheus text exposition format (version 0.0.4).
QByteArray prometheusText(const MetricsSnapshot &m);

// What the status page shows besides the snapshot.
struct StatusView
{
    QString caption;
    int port = 0;
    bool driverLamp = false;
    QString hostAddress;
    QStringList connections;
    QStringList lastLines; // oldest first
};

// A small HTML page that refreshes itself every few seconds; every text in it is escaped.
QByteArray statusPage(const StatusView &view, const MetricsSnapshot &m);
