#pragma once

#include "metrics/counters.h"
#include "resends.h"

#include <QElapsedTimer>
#include <QObject>
#include <QStringList>

#include <functional>
#include <optional>

class ErrorHandler;
class ResendTable;
class LinkState;
class Log;
class Clock;
struct Regional;
struct Settings;

// One connection as the read side sees it: its address, a way to answer on it, and its own
// `ReceiveBuffer`, so that halves of messages on two connections are never cut as one.
class HostConnection
{
public:
    virtual ~HostConnection() = default;
    virtual QString address() const = 0;
    // Writes the text in the link's code page, nothing added. Throws KorvanError on failure.
    virtual void write(const QString &text) = 0;

    // Received text not yet cut into messages; it ends with the connection.
    QString receiveBuffer;
    // Tells this connection from every other of the run; 0 where nobody tells them apart.
    quint64 serial = 0;
};

// A message as it is dispatched: its text as cut, its fields (`IDARR`) and its sender.
struct InboundMessage
{
    QString text;
    QStringList fields;
    QString address;

    // Field i. A field that the work reads and the message lacks ends the message as a
    // failure: throws KorvanError, so no reply is sent.
    const QString &field(qsizetype i) const;
};

// The work some rows hand on to the vehicle-event, position and refusal handlers. An
// exception from here ends the message: no reply, and the error goes to the handler.
class InboundWork
{
public:
    virtual ~InboundWork() = default;
    // A message's work is one unit: what it stores is committed before its reply is written,
    // or, when it fails, none of it is. Every kind of work says what that means for it, so a
    // wrapper cannot drop the unit by forgetting it.
    virtual void begin() = 0;
    virtual void commit() = 0;
    virtual void rollback() noexcept = 0;
    virtual void positionReport(const InboundMessage &) {}
    virtual void vehicleEvent(const InboundMessage &) {}
    // `LoosmeldenVanRit`: the host reports the ride of a route order unloaded.
    virtual void unloading(const QString & /*vehicle*/, const QString & /*remark*/) {}
    // `WeigeringBericht`: an order was refused or could not be delivered.
    virtual void refusal(const QString & /*vehicle*/) {}
    // A reply to an order, on the connection with this serial: the order it answers is delivered.
    virtual void orderReply(quint64 /*connection*/, const InboundMessage &) {}
};

// The read side of the host link (`RamServerSocketClientRead`): buffers received text, cuts
// out every complete message, splits it into fields, runs it through the inbound table and
// answers on the same connection.
class InboundDispatcher : public QObject
{
    Q_OBJECT
public:
    InboundDispatcher(Log &log, LinkState &link, const Settings &settings, ErrorHandler &errors,
                      InboundWork &work, const Clock &clock, const Regional &regional,
                      QObject *parent = nullptr);

    // One read event with the text just received on the connection.
    void onRead(HostConnection &connection, const QString &newText);

    // `IDARR`: the fields of the last dispatched message.
    const QStringList &fields() const { return m_fields; }

    // What the read side has seen since the start.
    struct Counters
    {
        LabelledCounter received; // messages by tag
        LabelledCounter events;   // vehicle events by code
        quint64 acknowledged = 0; // "[RS2_EV_ACK]" written
        quint64 failed = 0;       // messages whose work failed, left unanswered
        QElapsedTimer sinceLast;  // since the last message; invalid before the first
    };
    const Counters &counters() const { return m_counters; }
    // The vehicle event codes counted apart; the others count as "other".
    void setEventCodes(const QStringList &codes) { m_counters.events.setKnown(codes); }
    // The messages whose work was committed, for recognising the host's resends.
    const ResendMemory &resends() const { return m_resends; }
    // Shares that memory through the database too, committed with each message's work, so that
    // the other member of a standby pair sees it; nullptr: in this process only. A message is
    // looked up there only within the resend window after `since` (ms since the epoch), when
    // this gateway became the active member: from then on it committed every message itself.
    void shareResends(ResendTable *table, qint64 since = 0)
    {
        m_shared = table;
        m_sharedSince = since;
    }

signals:
    void fieldsChanged(const QStringList &fields);

private:
    enum class Outcome { Answered, Failed, ConnectionLost };
    Outcome dispatch(HostConnection &connection, const QString &message);
    // Returns false when further work failed; the reply is then not sent. `remember` runs inside
    // the unit just before its commit, with the replies the message gets.
    bool runRows(HostConnection &connection, const InboundMessage &message, quint64 mask, QString &reply, bool &lost,
                 const std::function<void(const QStringList &)> &remember);
    // The replies a resent message got the first time, from the memory in use; none when it is new.
    std::optional<QStringList> earlierReplies(const QString &vehicle, const QString &text, qint64 now, qint64 window);
    void unloading(HostConnection &connection, const InboundMessage &message, QString &reply);
    // Writes a reply and logs it; a failure to write is reported and the read goes on.
    void answer(HostConnection &connection, const QString &address, const QString &reply);

    Log &m_log;
    LinkState &m_link;
    const Settings &m_settings;
    ErrorHandler &m_errors;
    InboundWork &m_work;
    const Clock &m_clock;
    const Regional &m_regional;
    QStringList m_fields;
    Counters m_counters;
    ResendMemory m_resends;
    ResendTable *m_shared = nullptr;
    qint64 m_sharedSince = 0;
    QStringList m_written; // the replies of the message being dispatched, as written
};
