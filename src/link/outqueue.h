#pragma once

#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariant>

#include "orderreplies.h"

class Database;
class ErrorHandler;
class HostServer;
class LinkState;
class Log;
class StatusNotifier;
class UdpNotifier;
class Clock;
struct Regional;
struct Settings;

// The `berichtenbox` row a queued message was made from. A message of no row has id 0.
struct MessageRow
{
    int id = 0;
};

// `RamQOut`: complete RS2 messages waiting for the host, oldest first. Builders append; only
// the queue tick removes, from the front. In memory only; each message keeps the row it came
// from.
//
// A dispatcher's order (a message from a row) is not done when it is written: it is in flight
// on the connection it was written to until the host answers it. When that connection ends,
// its orders in flight go back to the front of the queue, in their order, for the next one.
class OutgoingQueue : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    struct InFlight
    {
        OrderInFlight order; // its text, and the fields the reply match reads
        MessageRow row;
        quint64 connection = 0;
        qint64 writtenAt = 0; // on the monotonic clock
    };

    // Appends one message; reports whether it was taken.
    bool append(const QString &message, const MessageRow &row = {});
    // Removes every message that came from a row, waiting or in flight, and returns those rows,
    // oldest first.
    QList<MessageRow> takeRows();
    const QStringList &messages() const { return m_messages; }
    bool isEmpty() const { return m_messages.isEmpty(); }
    qsizetype size() const { return m_messages.size(); }
    const QString &first() const { return m_messages.constFirst(); }
    void removeFirst();
    // The first message was written to `connection`: an order goes in flight, anything else is done.
    void firstWritten(quint64 connection, qint64 now);

    // The rows taken and not yet delivered: waiting here or in flight.
    QList<int> rowsTaken() const;
    const QList<InFlight> &inFlight() const { return m_inFlight; }
    // The order in flight on `connection` that the host's reply answers, or nullptr.
    const InFlight *answeredBy(quint64 connection, QStringView reply, const QStringList &replyFields) const;
    // The order of `row` is delivered: it leaves the queue.
    void delivered(int row);
    // Puts the orders in flight on `connection` back at the front of the queue.
    void connectionEnded(quint64 connection);

signals:
    void changed(const QStringList &messages);

private:
    QStringList m_messages;
    QList<MessageRow> m_rows; // beside m_messages, one each
    QList<InFlight> m_inFlight; // oldest first
};

// The queue tick run by both queue timers, and the queue-full warning: keeps the listener in
// step with `RamActive`, the database and the pair's role, shows the lamps and sends one queued message a tick.
class QueueTick
{
public:
    struct Parts
    {
        const Settings &settings;
        const bool &closing;
        // False on the standby member of a pair: its listener stays off.
        const bool &acting;
        OutgoingQueue &queue;
        HostServer &server;
        LinkState &link;
        Database &database;
        Log &log;
        StatusNotifier &status;
        UdpNotifier &udp;
        ErrorHandler &errors;
        const Clock &clock;
        const Regional &regional;
    };
    explicit QueueTick(const Parts &parts) : p(parts) {}

    // `RamQOutTimerTimer` without its timer handling. A failure to open the database escapes
    // to the caller's guard; the rest of the tick is then skipped.
    void tick();
    // `BufferTimer`: warns while the queue holds `RamGetalMax` or more messages.
    void BufferTimer();
    // `Button6Click`: the same warning, unconditionally.
    void Button6Click();

private:
    void switchOn();
    void send();

    Parts p;
    bool m_running = false;
};
