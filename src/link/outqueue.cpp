#include "outqueue.h"

#include "config/settings.h"
#include "db/database.h"
#include "hostserver.h"
#include "linkstate.h"
#include "log/log.h"
#include "notify/notifiers.h"
#include "notify/statusnotifier.h"
#include "util/clock.h"
#include "util/errors.h"
#include "util/korvanfunctions.h"
#include "util/lenientint.h"

#include <QCoreApplication>

using namespace Qt::Literals::StringLiterals;

bool OutgoingQueue::append(const QString &message, const MessageRow &row)
{
    m_messages.append(message);
    m_rows.append(row);
    emit changed(m_messages);
    return true;
}

void OutgoingQueue::removeFirst()
{
    m_messages.removeFirst();
    m_rows.removeFirst();
    emit changed(m_messages);
}

void OutgoingQueue::firstWritten(quint64 connection, qint64 now)
{
    const MessageRow row = m_rows.constFirst();
    if (row.id > 0)
        m_inFlight.append({ orderInFlight(m_messages.constFirst()), row, connection, now });
    removeFirst();
}

QList<int> OutgoingQueue::rowsTaken() const
{
    QList<int> ids;
    for (const MessageRow &row : m_rows)
        if (row.id > 0)
            ids.append(row.id);
    for (const InFlight &order : m_inFlight)
        ids.append(order.row.id);
    return ids;
}

const OutgoingQueue::InFlight *OutgoingQueue::answeredBy(quint64 connection, QStringView reply,
                                                         const QStringList &replyFields) const
{
    // Only the orders written to the connection the reply came on: the host that answers on a
    // new connection answers what it got on that one.
    QList<OrderInFlight> candidates;
    QList<qsizetype> at;
    for (qsizetype i = 0; i < m_inFlight.size(); ++i) {
        if (m_inFlight[i].connection == connection) {
            candidates.append(m_inFlight[i].order);
            at.append(i);
        }
    }
    const qsizetype found = answeredOrder(candidates, reply, replyFields);
    return found < 0 ? nullptr : &m_inFlight[at[found]];
}

void OutgoingQueue::delivered(int row)
{
    for (qsizetype i = 0; i < m_inFlight.size(); ++i) {
        if (m_inFlight[i].row.id == row) {
            m_inFlight.removeAt(i);
            return;
        }
    }
}

void OutgoingQueue::connectionEnded(quint64 connection)
{
    qsizetype front = 0;
    for (qsizetype i = 0; i < m_inFlight.size();) {
        if (m_inFlight[i].connection != connection) {
            ++i;
            continue;
        }
        m_messages.insert(front, m_inFlight[i].order.text);
        m_rows.insert(front, m_inFlight[i].row);
        ++front;
        m_inFlight.removeAt(i);
    }
    if (front > 0)
        emit changed(m_messages);
}

QList<MessageRow> OutgoingQueue::takeRows()
{
    // Those in flight were written before any that still wait.
    QList<MessageRow> taken;
    for (const InFlight &order : std::as_const(m_inFlight))
        taken.append(order.row);
    m_inFlight.clear();
    QStringList messages;
    QList<MessageRow> rows;
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].id > 0) {
            taken.append(m_rows[i]);
        } else {
            messages.append(m_messages[i]);
            rows.append(m_rows[i]);
        }
    }
    m_messages = messages;
    m_rows = rows;
    emit changed(m_messages);
    return taken;
}

void QueueTick::tick()
{
    if (p.closing)
        return;
    // Step 4 lets other events run, among them a tick of the other queue timer; that one
    // waits for the next interval instead of switching the listener a second time.
    if (m_running)
        return;
    m_running = true;
    const auto done = qScopeGuard([this] { m_running = false; });

    p.link.setLamps(p.database.isOpen(), p.server.isListening());

    if (p.settings.RamActive && p.acting && !p.server.isListening())
        switchOn();
    if (p.closing)
        return;

    if (!p.settings.RamActive && p.server.isListening()) {
        p.server.stop();
        p.status.SendUDPKorvanDB(u"Ludor Korvan TIM server normaal uitgeschakeld"_s);
    }

    if (!p.database.isOpen() && p.server.isListening()) {
        p.server.stop();
        const QString text = u"Ludor Korvan TIM server uitgeschakeld (database)"_s;
        p.log.Logger(u"M-> "_s + text, Log::Priority::Warning);
        QString dump = KorvanFunctions::HexDump(text);
        dump.remove(u' ');
        p.udp.SendUDPKorvan(1004, p.regional.stationName(), u"0"_s, u'#' + dump + u'#', p.clock.now());
    }

    if (!p.queue.isEmpty() && p.server.isListening())
        send();
}

void QueueTick::switchOn()
{
    if (!p.database.isOpen()) {
        if (!p.database.openDue())
            return;
        p.database.open();
    }
    QCoreApplication::processEvents();
    // A shutdown confirmed, or the lease lost, while events ran must not find the listener
    // switched on again.
    if (p.closing || !p.acting || !p.database.isOpen())
        return;
    p.errors.guard([&] {
        const int port = lenientInt(p.settings.RamPoort);
        if (port < 0 || port > 65535)
            throw KorvanError(u"Ongeldig poortnummer: "_s + p.settings.RamPoort);
        p.server.start(quint16(port));
        const QString text = u"Ludor Korvan TIM server normaal ingeschakeld op poort "_s + QString::number(port);
        p.log.Logger(u"M-> "_s + text);
        p.status.SendUDPKorvanDB(text);
    });
}

void QueueTick::send()
{
    const QString &host = p.link.hostAddress();
    if (!p.link.connections().contains(host))
        return;
    // The host's own connection: with two open from its address, the newest.
    const int position = p.server.positionOf(host);
    // A checkpoint that cannot write its file is reported; the message still goes.
    p.errors.guard([&] {
        p.log.checkpoint(Log::List::Received, 500, u"RAM-IN"_s);
        p.log.checkpoint(Log::List::View, 500, u"RAM"_s);
    });
    const QString message = p.queue.first();
    try {
        p.server.writeTo(position, message);
    } catch (const std::exception &) {
        // Kept at the front: a ride order whose message-box row is already marked processed
        // must not vanish because the host was briefly unreachable.
        p.log.Logger(u"M-> "_s + host);
        p.log.Logger(u"M-> * SOCKET ERROR * "_s + message, Log::Priority::Warning);
        return;
    }
    p.log.Logger(u"--> "_s + host);
    p.log.Logger(u"--> "_s + message);
    p.queue.firstWritten(p.server.serialAt(position), p.clock.monotonicMs());
}

void QueueTick::BufferTimer()
{
    if (p.queue.size() >= lenientInt(p.settings.RamGetalMax))
        Button6Click();
}

void QueueTick::Button6Click()
{
    p.status.SendUDPKorvanDB(u"TIM ZOD buffer is vol, controleer datacom"_s);
}
