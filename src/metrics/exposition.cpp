/*
 * Renders a MetricsSnapshot in two forms. The first is Prometheus text exposition, built by an
 * anonymous Writer that appends one family's HELP and TYPE lines, then its samples, into a single
 * byte buffer. The second is a self-refreshing HTML status page built from a StatusView and the
 * same snapshot. prometheusText drives the Writer in a fixed order and takes its buffer once at
 * the end. number and labelValue format every sample value and label value, and every piece of
 * text placed on the HTML page passes through toHtmlEscaped first.
 */
#include "exposition.h"

#include <QFile>
#include <QLocale>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace {

// Formats a sample value. NaN and the infinities get the spellings the text format uses; every
// other value gets the shortest form that reads back as the same double, e.g. 0.0005 stays
// "0.0005" and 30 becomes "30".
QByteArray number(double v)
{
    if (std::isnan(v))
        return "NaN";
    if (std::isinf(v))
        return v > 0 ? "+Inf" : "-Inf";
    return QByteArray::number(v, 'g', QLocale::FloatingPointShortest);
}

// Escapes a label value for use inside double quotes. Backslashes are replaced first, so the
// backslashes added for quotes and newlines are not doubled again; e.g. a"b becomes a\"b.
QByteArray labelValue(const QString &v)
{
    QByteArray out = v.toUtf8();
    out.replace('\\', "\\\\").replace('"', "\\\"").replace('\n', "\\n");
    return out;
}

// Collects the whole exposition in m_out. family must be called before the samples of the same
// name, because each family's HELP and TYPE lines have to come ahead of its samples.
class Writer
{
public:
    void family(const char *name, const char *type, const char *help)
    {
        // The help text is written as given, without escaping, so it must hold no newline or
        // backslash.
        m_out += "# HELP "_ba + name + ' ' + help + "\n# TYPE "_ba + name + ' ' + type + '\n';
    }
    // Writes one sample line: the name, then the labels in braces (already formatted by the
    // caller) when there are any, then a space and the value.
    void sample(const QByteArray &name, double value, const QByteArray &labels = {})
    {
        m_out += name;
        if (!labels.isEmpty())
            m_out += '{' + labels + '}';
        m_out += ' ' + number(value) + '\n';
    }
    void counter(const char *name, const char *help, quint64 value)
    {
        family(name, "counter", help);
        sample(name, double(value));
    }
    void gauge(const char *name, const char *help, double value)
    {
        family(name, "gauge", help);
        sample(name, value);
    }
    // Writes a counter family with one sample per label. values() returns a QMap, so the samples
    // come out sorted by label, not in the order the labels were first seen.
    void labelled(const char *name, const char *help, const char *label, const LabelledCounter &c)
    {
        family(name, "counter", help);
        const QMap<QString, quint64> values = c.values();
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            sample(name, double(it.value()), label + "=\""_ba + labelValue(it.key()) + '"');
    }
    // Writes the cumulative bucket counts with le labels taken from Histogram::Bounds, then the
    // +Inf bucket, _sum and _count. The +Inf bucket and _count both read count(), the last bucket,
    // so they always agree.
    void histogram(const char *name, const char *help, const Histogram &h)
    {
        family(name, "histogram", help);
        const QByteArray bucket = name + "_bucket"_ba;
        for (size_t i = 0; i < Histogram::Bounds.size(); ++i)
            sample(bucket, double(h.buckets()[i]), "le=\"" + number(Histogram::Bounds[i]) + '"');
        sample(bucket, double(h.count()), "le=\"+Inf\"");
        sample(name + "_sum"_ba, h.sum());
        sample(name + "_count"_ba, double(h.count()));
    }
    // Moves the buffer out, so take is called once, after the last family.
    QByteArray take() { return std::move(m_out); }

private:
    QByteArray m_out;
};

} // namespace

// Writes every family in a fixed order. Each plain counter or gauge is a family with one
// unlabelled sample, and each boolean becomes a 0 or 1 gauge.
QByteArray prometheusText(const MetricsSnapshot &m)
{
    Writer w;
    w.labelled("korvantim_messages_received_total", "Messages received from the host, by tag.", "tag", m.received);
    w.labelled("korvantim_messages_sent_total", "Messages written to the host, by tag.", "tag", m.sent);
    w.labelled("korvantim_events_total", "Vehicle events received, by event code.", "code", m.events);
    w.counter("korvantim_acknowledgements_total", "Messages acknowledged to the host with [RS2_EV_ACK], each after its rows were stored.",
              m.acknowledged);
    w.counter("korvantim_events_failed_total", "Host messages whose work failed; they were left unanswered.",
              m.eventsFailed);
    w.gauge("korvantim_queue_messages", "Messages in the outgoing queue.", double(m.queueLength));
    w.counter("korvantim_berichtenbox_sent_total", "berichtenbox rows sent to the vehicles.", m.berichtenboxSent);
    w.counter("korvantim_berichtenbox_skipped_total", "berichtenbox rows skipped as unsendable.", m.berichtenboxSkipped);
    w.gauge("korvantim_database_up", "1 when the connection to the dispatch database is open.", m.databaseUp ? 1 : 0);
    w.gauge("korvantim_listener_on", "1 when the listener for the host is on.", m.listenerOn ? 1 : 0);
    w.gauge("korvantim_host_connections", "Open connections from the host.", m.hostConnections);
    w.gauge("korvantim_last_host_message_timestamp_seconds",
            "Unix time of the last message from the host; the gateway's start time before the first.", m.lastHostMessage);
    w.histogram("korvantim_database_statement_seconds", "Time the database took for each statement.", m.statementSeconds);
    w.counter("korvantim_log_write_failures_total", "Attempts to write a log file that failed.", m.logWriteFailures);
    // A negative residentBytes means unknown and is exported as NaN rather than as 0.
    w.gauge("process_resident_memory_bytes", "Resident memory size in bytes; NaN where the platform does not say.",
            m.residentBytes < 0 ? std::nan("") : double(m.residentBytes));
    w.gauge("process_start_time_seconds", "Start time of the gateway since the Unix epoch in seconds.", m.startTime);
    // The role is one family with a sample for each of the three roles, exactly one of which is 1.
    // For example, a standby gateway writes alone 0, standby 1, active 0.
    w.family("korvantim_pair_role", "gauge",
             "This gateway's role in its standby pair, one sample per role: 1 for the role it has (alone: no pair).");
    for (const auto &[role, name] : { std::pair { MetricsSnapshot::Role::Alone, "alone" },
                                      std::pair { MetricsSnapshot::Role::Standby, "standby" },
                                      std::pair { MetricsSnapshot::Role::Active, "active" } })
        w.sample("korvantim_pair_role", m.pairRole == role ? 1 : 0, "role=\"" + QByteArray(name) + '"');
    w.counter("korvantim_pair_takeovers_total", "Times the standby pair's lease changed hands, by either member.",
              quint64(m.pairTakeovers));
    // The holder family is written only when a pair name is set. Pair and holder are free text, so
    // both go through labelValue, and an empty holder becomes an empty label value.
    if (!m.pair.isEmpty()) {
        w.family("korvantim_pair_holder_info", "gauge", "The standby pair and the last holder of its lease, as labels; always 1.");
        w.sample("korvantim_pair_holder_info", 1, "pair=\"" + labelValue(m.pair) + "\",holder=\"" + labelValue(m.pairHolder) + '"');
    }
    // An info-style gauge fixed at 1 whose only content is its version label.
    w.family("korvantim_build_info", "gauge", "The gateway's version, as a label; always 1.");
    w.sample("korvantim_build_info", 1, "version=\"" + labelValue(m.version) + '"');
    return w.take();
}

// Fills fixed HTML with the snapshot's lamps and counts and with the view's lists. lamp escapes
// its own text, so callers pass raw strings to it.
QByteArray statusPage(const StatusView &v, const MetricsSnapshot &m)
{
    const auto lamp = [](bool on, const QString &text) {
        return u"<span class=\"lamp %1\"></span>%2"_s.arg(on ? u"on"_s : u"off"_s, text.toHtmlEscaped());
    };
    QString connections;
    for (const QString &c : v.connections)
        connections += u"<li>"_s + c.toHtmlEscaped() + u"</li>"_s;
    // An empty connection list still shows one item instead of an empty list.
    if (connections.isEmpty())
        connections = u"<li>geen</li>"_s;
    QString lines;
    // Log lines are escaped and joined by newlines inside a pre block, in the oldest-first order
    // StatusView keeps.
    for (const QString &l : v.lastLines)
        lines += l.toHtmlEscaped() + u'\n';

    QString pair;
    // The pair line appears only for a named pair. Its lamp is on, and the hand-over button shown,
    // only for the active role; the button is a POST form to /overdragen, the one method answer
    // accepts there. An empty holder shows as a dash.
    if (!m.pair.isEmpty()) {
        const bool active = m.pairRole == MetricsSnapshot::Role::Active;
        pair = u"<div>"_s
             + lamp(active, u"Reservepaar %1: %2, houder %3, %4 overnames"_s.arg(m.pair, active ? u"actief"_s : u"reserve"_s,
                                                                                 m.pairHolder.isEmpty() ? u"-"_s : m.pairHolder)
                                .arg(m.pairTakeovers))
             + (active ? u"<form method=\"post\" action=\"/overdragen\" style=\"display:inline;margin-left:1em\">"
                         u"<button>Overdragen</button></form>"_s
                       : QString())
             + u"</div>"_s;
    }
    const QString caption = v.caption.toHtmlEscaped();
    // The meta refresh reloads the page every 5 seconds. The caption is escaped once and used in
    // both the title and the heading. The host lamp comes from the view's driverLamp, not from the
    // snapshot's hostConnections.
    const QString html = uR"(<!DOCTYPE html>
<html lang="nl"><head><meta charset="utf-8"><meta http-equiv="refresh" content="5">
<title>)"_s + caption + uR"(</title>
<style>
body { font: 14px sans-serif; margin: 1.5em; color: #222; }
h1 { font-size: 1.3em; } h2 { font-size: 1.1em; }
.lamps div { margin: .3em 0; }
.lamp { display: inline-block; width: .9em; height: .9em; border-radius: 50%; margin-right: .5em; vertical-align: -.1em; }
.on { background: #2a2; } .off { background: #c22; }
table { border-collapse: collapse; margin: .8em 0; } td { padding: .15em 1em .15em 0; vertical-align: top; }
ul { margin: 0; padding-left: 1.2em; }
pre { background: #f4f4f4; padding: .8em; overflow-x: auto; font-size: 12px; }
</style></head><body>
<h1>)"_s + caption + u"</h1>\n<div class=\"lamps\"><div>"_s
        + lamp(m.databaseUp, m.databaseUp ? u"Database verbonden"_s : u"Database niet verbonden"_s) + u"</div><div>"_s
        + lamp(m.listenerOn, m.listenerOn ? u"Server aan, poort "_s + QString::number(v.port) : u"Server uit"_s)
        + u"</div><div>"_s + lamp(v.driverLamp, v.driverLamp ? u"Host verbonden"_s : u"Geen host verbonden"_s)
        + u"</div>"_s + pair + u"</div>\n<table>\n<tr><td>Host</td><td>"_s + (v.hostAddress.isEmpty() ? u"-"_s : v.hostAddress.toHtmlEscaped())
        + u"</td></tr>\n<tr><td>Verbindingen</td><td><ul>"_s + connections
        + u"</ul></td></tr>\n<tr><td>Wachtrij</td><td>"_s + QString::number(m.queueLength)
        + u" berichten</td></tr>\n<tr><td>Ontvangen / verzonden</td><td>"_s + QString::number(m.received.total()) + u" / "_s
        + QString::number(m.sent.total()) + u"</td></tr>\n<tr><td>Events / bevestigd / mislukt</td><td>"_s
        + QString::number(m.events.total()) + u" / "_s + QString::number(m.acknowledged) + u" / "_s
        + QString::number(m.eventsFailed) + u"</td></tr>\n</table>\n<h2>Logboek</h2>\n<pre>"_s + lines
        + u"</pre>\n</body></html>\n"_s;
    // Encoded as UTF-8, the charset the page's meta tag declares.
    return html.toUtf8();
}
