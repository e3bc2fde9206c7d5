/*
 * Drives the outgoing side of the vehicle link from the berichtenbox table. Each tick first
 * settles orders the host has not answered in time, then takes one waiting row and hands it to
 * Output as a ride order, an undo or a chat. Database changes run inside a unit of work. What
 * should only happen once that unit is committed (counting, leaving the queue, some log lines) is
 * registered with afterCommit, so a rolled-back unit leaves counters and queue as they were.
 */
#include "poller.h"

#include "db/databaseerror.h"
#include "db/statements.h"
#include "config/settings.h"
#include "link/linkstate.h"
#include "link/outqueue.h"
#include "log/log.h"
#include "notify/statusnotifier.h"
#include "output.h"
#include "util/clock.h"

#include <QSqlRecord>

using namespace Qt::Literals::StringLiterals;

void OutgoingPoller::tick()
{
    overdue();
    // No row is taken while the driver lamp is off, or while MaxTaken rows are still taken.
    // Overdue orders are settled in either case.
    if (p.link.driverLamp() && p.queue.rowsTaken().size() < MaxTaken)
        p.statements.database().unit([this] { take(); });
}

int orderReplyTimeout(const QString &setting)
{
    bool ok = false;
    const int seconds = setting.trimmed().toInt(&ok);
    return ok && seconds >= 0 ? seconds : 60;
}

void OutgoingPoller::overdue()
{
    // Widened to 64 bits before the multiplication. With the default of 60 the bound is 60000 ms:
    // an order written at monotonic 1000 is late from 61000 on. A setting of 0 makes every
    // in-flight order late at the next tick.
    const qint64 bound = qint64(orderReplyTimeout(p.settings.OrderReplyTimeout)) * 1000;
    const qint64 now = p.clock.monotonicMs();
    // Late ids are collected first, so a unit of work is opened only when at least one order is
    // late.
    QList<int> late;
    for (const OutgoingQueue::InFlight &order : p.queue.inFlight())
        if (now - order.writtenAt >= bound)
            late.append(order.row.id);
    if (late.isEmpty())
        return;
    // All late rows are marked in one unit; each row's queue removal and log line wait for its
    // commit.
    p.statements.database().unit([&] {
        for (const int message : std::as_const(late)) {
            delivered(message);
            p.statements.database().afterCommit([this, message, bound] {
                // bound is in milliseconds, so it is divided back into the configured seconds for
                // the text.
                p.log.Logger(u"M-> Geen antwoord van de host op bericht %1 binnen %2 seconden: het geldt als afgeleverd"_s
                                 .arg(message)
                                 .arg(bound / 1000));
            });
        }
    });
}

void OutgoingPoller::replied(quint64 connection, const QString &reply, const QStringList &fields)
{
    // answeredBy returns null when the reply matches no order in flight; such a reply changes
    // nothing here.
    if (const OutgoingQueue::InFlight *order = p.queue.answeredBy(connection, reply, fields))
        delivered(order->row.id);
}

void OutgoingPoller::delivered(int message)
{
    markProcessed(message);
    // The row is marked within the current unit, but the queue drops the order only after the
    // commit. After a rollback it stays in flight and can be answered or time out again.
    p.statements.database().afterCommit([this, message] { p.queue.delivered(message); });
}

void OutgoingPoller::take()
{
    // The rows already taken are handed to the query. An empty result means there is nothing to
    // send this tick.
    const auto row = p.statements.ADOUitgaand(p.queue.rowsTaken());
    if (!row)
        return;
    const int message = row->value(u"bbo_id"_s).toInt();
    const int action = row->value(u"bbo_actie"_s).toInt();
    const int ride = row->value(u"bbo_pla_id"_s).toInt();
    const QString imei = row->value(u"wag_imei"_s).toString();
    // Handed to Output with every send, so that what it queues is tied to this berichtenbox row.
    const MessageRow origin { message };

    // Action 1 sends a ride, 2 undoes one, 99 is a chat. Any other value is skipped and marked, so
    // it cannot block later rows.
    switch (action) {
    case 1:
    case 2: {
        const auto found = p.statements.ADORITUIT(ride);
        if (!found) {
            skip(message, u"rit %1 bestaat niet"_s.arg(ride));
            return;
        }
        const QString number = QString::number(found->value(u"pla_id"_s).toInt());
        if (action == 1) {
            // A failed ride send only logs a warning: the row is neither marked nor counted here.
            if (p.output.Tim_enkel(number, imei, origin)) {
                count(m_sent);
                p.log.Logger(u"M-> Verzenden ritnummer "_s + number);
            } else {
                p.log.Logger(u"M-> Fout bij verzenden van ritnummer "_s + number, Log::Priority::Warning);
            }
        } else {
            // The undo's outcome is not checked: it is logged, announced and counted as sent in
            // every case.
            p.output.OngedaanVerzendenRit(number.toInt(), imei, origin);
            p.log.Logger(u"M-> Ongedaan maken ritnummer "_s + number);
            p.status.SendUDPKorvanDB(u"Ongedaan maken toewijzing verzonden rit "_s + number);
            count(m_sent);
        }
        return;
    }
    case 99:
        chat(origin, row->value(u"bbo_wag_id"_s).toInt(), imei, row->value(u"bbo_pakket"_s).toString());
        return;
    default:
        skip(message, u"onbekende actie %1"_s.arg(action));
    }
}

void OutgoingPoller::chat(const MessageRow &origin, int vehicle, const QString &imei, const QString &text)
{
    const int message = origin.id;
    if (!p.statements.ADOZOEKWAGEN(vehicle)) {
        p.log.Logger(u"M-> Chatbericht verzenden is mislukt wagen %1 - wagen niet bekend"_s.arg(vehicle), Log::Priority::Warning);
        p.status.SendUDPKorvanDB(u"Chatbericht verzenden is mislukt"_s);
        markProcessed(message);
        count(m_skipped);
        p.log.Logger(u"M-> Chatbericht verzenden is mislukt - wagen niet actief"_s, Log::Priority::Warning);
        p.status.SendUDPKorvanDB(u"Chatbericht verzenden mislukt - wagen niet actief"_s);
        return;
    }
    try {
        // Commas become spaces before sending: "ja, kom" goes out as "ja  kom".
        const bool sent = p.output.VerzendenChat(QString(text).replace(u',', u' '), imei, origin);
        // A queued chat is marked when the host answers it; one that was not queued never will be.
        if (sent)
            count(m_sent);
        else
            markProcessed(message);
        p.log.Logger(sent ? u"M-> Chatbericht verzenden werd verzonden"_s : u"M-> Chatbericht verzenden werd niet verzonden"_s,
                     sent ? Log::Priority::Info : Log::Priority::Warning);
        p.status.SendUDPKorvanDB(sent ? u"Chatbericht werd verzonden"_s : u"Chatbericht werd niet verzonden"_s);
    } catch (const std::exception &e) {
        p.log.Logger(u"M-> Chatbericht verzenden is mislukt"_s, Log::Priority::Warning);
        // Nothing more can be stored; the row is taken again when the database is back.
        rethrowIfUnitEnds(e);
        p.status.SendUDPKorvanDB(u"Chatbericht verzenden mislukt"_s);
        // A chat that failed is not retried: its row ends processed.
        markProcessed(message);
    }
}

void OutgoingPoller::skip(int message, const QString &why)
{
    // Message 17 with reason "rit 5 bestaat niet" gives "Bericht 17 overgeslagen: rit 5 bestaat
    // niet".
    const QString text = u"Bericht %1 overgeslagen: "_s.arg(message) + why;
    p.log.Logger(u"M-> "_s + text);
    p.status.SendUDPKorvanDB(text);
    markProcessed(message);
    count(m_skipped);
}

void OutgoingPoller::count(quint64 &counter)
{
    // The counter is one of this poller's members, captured by reference. It grows only when the
    // unit commits, and not at all on a rollback.
    p.statements.database().afterCommit([&counter] { ++counter; });
}

void OutgoingPoller::leftWaiting(const QList<MessageRow> &rows)
{
    // Only logs; the database rows are left unchanged, still unprocessed.
    for (const MessageRow &row : rows)
        p.log.Logger(u"M-> Bericht %1 is niet verzonden en wacht weer op verzending"_s.arg(row.id));
}

void OutgoingPoller::markProcessed(int message)
{
    // Sets the processed flag and its time within the caller's unit of work, so the marking is
    // committed or rolled back together with the rest of that unit.
    p.statements.updateBerichtenbox(message, { { QLatin1StringView("bbo_verwerkt"), 1 },
                                               { QLatin1StringView("bbo_datum"), p.clock.now() } });
}
