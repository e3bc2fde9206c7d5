#pragma once

#include "link/outqueue.h"

#include <QString>

class Clock;
class LinkState;
class OutgoingQueue;
class Log;
class Output;
class StatusNotifier;
class Statements;

// Seconds an order may wait for the host's reply, from `OrderReplyTimeout`: a whole number of
// 0 or more; anything else (empty, not a number, negative) the default of 60, never 0.
int orderReplyTimeout(const QString &setting);

// The outgoing-message poller (`UitgaandeBerichtenTimer`): while the host driver is on, takes
// the oldest waiting `berichtenbox` row for the vehicle link and turns it into a ride order, an
// undo order or a chat message. One row a tick. The row is marked processed when the host has
// answered its order (or not within `OrderReplyTimeout`), so that any end of the process
// leaves it waiting for the next start; a row that can never be sent is marked at once.
class OutgoingPoller
{
public:
    struct Parts
    {
        Statements &statements;
        Output &output;
        Log &log;
        StatusNotifier &status;
        const LinkState &link;
        const Clock &clock;
        OutgoingQueue &queue;
        const Settings &settings;
    };
    // Orders taken and not yet delivered, at the most: the host that answers nothing holds up
    // the poller, not the memory.
    static constexpr int MaxTaken = 64;
    explicit OutgoingPoller(const Parts &parts) : p(parts) {}

    // One tick without its timer handling: first the orders whose reply is overdue, then one
    // row, each as one unit of work. A database error during a ride order or an undo escapes
    // to the caller's guard; the same row is then taken at the next tick.
    void tick();

    // Within the unit of work of a host's reply to an order: the order it answers is delivered
    // and its row marked processed; the order leaves the queue once that is committed.
    void replied(quint64 connection, const QString &reply, const QStringList &fields);

    // At shutdown: the rows whose order the host has not answered stay waiting in the
    // database, so the next start sends them in their turn. One log line a row.
    void leftWaiting(const QList<MessageRow> &rows);

    // Rows whose message was queued for the host, and rows skipped as unsendable, counted
    // once their marking is committed.
    quint64 sent() const { return m_sent; }
    quint64 skipped() const { return m_skipped; }

private:
    void count(quint64 &counter);
    void take();
    // Orders in flight longer than `OrderReplyTimeout` on a connection that stayed up.
    void overdue();
    void delivered(int message);
    void markProcessed(int message);
    // A row that can never be sent is marked processed, so it does not block every later row.
    void skip(int message, const QString &why);
    void chat(const MessageRow &origin, int vehicle, const QString &imei, const QString &text);

    Parts p;
    quint64 m_sent = 0;
    quint64 m_skipped = 0;
};
