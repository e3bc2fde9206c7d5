#include "inbound.h"

#include "config/settings.h"
#include "db/databaseerror.h"
#include "fields.h"
#include "framing.h"
#include "inboundtable.h"
#include "linkstate.h"
#include "orderreplies.h"
#include "db/resendtable.h"
#include "log/log.h"
#include "util/clock.h"
#include "util/errors.h"
#include "util/lenientint.h"

using namespace Qt::Literals::StringLiterals;

namespace {

bool isBlank(QStringView text)
{
    for (QChar c : text)
        if (c.unicode() > 32)
            return false;
    return true;
}

// Characters `from` to `from + count - 1` of a message, counted from 1 at its "[".
QString characters(const QString &message, int from, int count)
{
    return message.mid(from - 1, count);
}

} // namespace

const QString &InboundMessage::field(qsizetype i) const
{
    if (i < 0 || i >= fields.size())
        throw KorvanError(u"Veld "_s + QString::number(i) + u" ontbreekt in "_s + text);
    return fields[i];
}

InboundDispatcher::InboundDispatcher(Log &log, LinkState &link, const Settings &settings, ErrorHandler &errors,
                                     InboundWork &work, const Clock &clock, const Regional &regional,
                                     QObject *parent)
    : QObject(parent)
    , m_log(log)
    , m_link(link)
    , m_settings(settings)
    , m_errors(errors)
    , m_work(work)
    , m_clock(clock)
    , m_regional(regional)
{
    m_counters.received.setKnown(inboundTags());
}

void InboundDispatcher::onRead(HostConnection &connection, const QString &newText)
{
    // A checkpoint that cannot write its file keeps the log and is reported; the received
    // text is still handled, so no message waits for an unrelated later read.
    m_errors.guard([&] { m_log.checkpoint(Log::List::View, 400, u"TIM"_s); });
    QString &buffer = connection.receiveBuffer;
    buffer += newText;
    m_log.Logger(u"<-- "_s + buffer);
    m_log.addReceived(newText);
    m_errors.guard([&] { m_log.checkpoint(Log::List::View, 500, u"RAM"_s); });

    qsizetype pos = 0;
    qsizetype unanswered = 0;
    while (const auto cut = cutMessage(QStringView(buffer).mid(pos))) {
        const QString message = buffer.mid(pos + cut->begin, cut->length);
        pos += cut->consumed;
        // Once the database is gone, no later message of the read is stored before the host's
        // resend of the one that failed: the host resends them all in their order.
        if (unanswered > 0 || dispatch(connection, message) == Outcome::ConnectionLost)
            ++unanswered;
    }
    if (unanswered > 1)
        m_log.Logger(u"M-> %1 volgende berichten van "_s.arg(unanswered - 1) + connection.address()
                     + u" niet verwerkt: de database is niet bereikbaar"_s, Log::Priority::Warning);
    // A terminator left behind (the LF of a CR LF) is noise the next cut would drop anyway;
    // dropped now, it does not open every later "<-- " line with a line break.
    while (pos < buffer.size() && buffer[pos].unicode() <= 32)
        ++pos;
    buffer.remove(0, pos);

    if (buffer.size() > MaxReceiveBuffer) {
        buffer.clear();
        m_log.Logger(u"M-> Ontvangstbuffer geleegd: meer dan %1 tekens zonder volledig bericht van "_s.arg(MaxReceiveBuffer)
                     + connection.address(), Log::Priority::Warning);
    }
}

namespace {

// The rows whose work changes the database: their message is stored once, however often the
// host sends it.
bool doesWork(quint64 mask)
{
    const auto table = inboundTable();
    for (size_t i = 0; i < table.size(); ++i) {
        if (!(mask & (quint64(1) << i)))
            continue;
        switch (table[i].work) {
        case RowWork::PositionReport:
        case RowWork::VehicleEvent:
        case RowWork::Unloading:
        case RowWork::RefusalByField1:
        case RowWork::RefusalByCharacters:
            return true;
        case RowWork::None:
        case RowWork::LogReset:
            break;
        }
    }
    return false;
}

} // namespace

InboundDispatcher::Outcome InboundDispatcher::dispatch(HostConnection &connection, const QString &text)
{
    InboundMessage message { text, splitFields(withoutBrackets(text)), connection.address() };
    m_log.Logger(u"M-> "_s + message.address);
    m_log.Logger(u"M-> "_s + text);
    m_fields = message.fields;
    emit fieldsChanged(m_fields);
    const QStringView tag = messageTag(text);
    m_counters.received.add(tag);
    if (tag == u"RS2_EV" && message.fields.size() > 2)
        m_counters.events.add(fieldLabel(message.fields[2]));
    else if (tag == u"RS2_EV")
        m_counters.events.add(u"other");
    m_counters.sinceLast.start();

    const quint64 mask = matchingRows(text);
    const qint64 window = qint64(lenientInt(m_settings.ResendWindow)) * 1000;
    const bool remembered = window > 0 && doesWork(mask);
    const QString vehicle = message.fields.value(1);
    const qint64 now = m_clock.monotonicMs();
    if (remembered) {
        std::optional<QStringList> replies;
        try {
            replies = earlierReplies(vehicle, text, now, window);
        } catch (const std::exception &e) {
            // Unknown whether it was stored: unanswered, the host sends it again.
            m_errors.report(e);
            ++m_counters.failed;
            return databaseTakesNoWork(e) ? Outcome::ConnectionLost : Outcome::Failed;
        }
        if (replies) {
            m_log.Logger(u"M-> Herhaald bericht herkend: al verwerkt, opnieuw beantwoord zonder verwerking -> "_s + message.address);
            m_link.setHostAddress(message.address);
            for (const QString &reply : std::as_const(*replies))
                answer(connection, message.address, reply);
            return Outcome::Answered;
        }
    }

    QString reply = u"[NO_REPLY]"_s;
    m_written.clear();
    bool lost = false;
    const auto shared = [&](const QStringList &replies) {
        if (remembered && m_shared)
            m_shared->remember(vehicle, text, replies);
    };
    if (!runRows(connection, message, mask, reply, lost, shared)) {
        ++m_counters.failed;
        return lost ? Outcome::ConnectionLost : Outcome::Failed;
    }
    if (remembered)
        m_resends.remember(vehicle, text, isBlank(reply) ? m_written : m_written + QStringList { reply }, now, window);
    if (!isBlank(reply))
        answer(connection, message.address, reply);
    return Outcome::Answered;
}

std::optional<QStringList> InboundDispatcher::earlierReplies(const QString &vehicle, const QString &text, qint64 now, qint64 window)
{
    if (const QStringList *replies = m_resends.repliesTo(vehicle, text, now, window))
        return *replies;
    if (m_shared && now - m_sharedSince < window)
        return m_shared->repliesTo(vehicle, text, window);
    return std::nullopt;
}

void InboundDispatcher::answer(HostConnection &connection, const QString &address, const QString &reply)
{
    m_errors.guard([&] {
        connection.write(reply);
        if (reply == u"[RS2_EV_ACK]"_s)
            ++m_counters.acknowledged;
        m_log.Logger(u"--> "_s + address);
        m_log.Logger(u"--> "_s + reply);
    });
}

bool InboundDispatcher::runRows(HostConnection &connection, const InboundMessage &message, quint64 mask, QString &reply,
                                bool &lost, const std::function<void(const QStringList &)> &remember)
{
    const auto table = inboundTable();
    m_work.begin();
    try {
        for (size_t i = 0; i < table.size(); ++i) {
            if (!(mask & (quint64(1) << i)))
                continue;
            const InboundRow &row = table[i];
            if (row.work == RowWork::Unloading) {
                unloading(connection, message, reply);
                continue;
            }
            reply = row.reply;
            m_log.Logger(row.log + message.address);
            if (row.recordsHost)
                m_link.setHostAddress(message.address);
            switch (row.work) {
            case RowWork::None:
            case RowWork::Unloading:
                break;
            case RowWork::PositionReport:
                m_work.positionReport(message);
                break;
            case RowWork::VehicleEvent:
                m_work.vehicleEvent(message);
                break;
            case RowWork::LogReset:
                m_log.resetTo(message.text);
                break;
            case RowWork::RefusalByCharacters:
                // The four characters after the prefix's comma: 17 to 20 after "[RS2_NOTRANSFER",
                // 18 to 21 after the two prefixes one character longer.
                m_work.refusal(characters(message.text, int(row.prefix.size()) + 2, 4));
                break;
            case RowWork::RefusalByField1:
                m_work.refusal(message.field(1));
                break;
            }
        }
        if (isOrderReply(message.text))
            m_work.orderReply(connection.serial, message);
        remember(isBlank(reply) ? m_written : m_written + QStringList { reply });
        m_work.commit();
    } catch (const std::exception &e) {
        m_work.rollback();
        m_errors.report(e);
        lost = databaseTakesNoWork(e);
        return false;
    }
    return true;
}

// The unloading report is acknowledged before the rest of the table runs, and may be
// followed by a delete order as the message's own reply.
void InboundDispatcher::unloading(HostConnection &connection, const InboundMessage &message, QString &reply)
{
    reply = u"[RS2_EV_ACK]"_s;
    m_log.Logger(u"M-> RS2 Host opdracht GRO_LOOS "_s + message.address);
    const QString vehicle = characters(message.text, 15, 4);
    m_work.unloading(vehicle, QString());
    // Stored before it is acknowledged; the rest of the message is a unit of its own.
    m_work.commit();
    m_work.begin();
    m_link.setHostAddress(message.address);
    m_errors.guard([&] {
        connection.write(reply);
        ++m_counters.acknowledged;
        m_written.append(reply);
        m_log.Logger(u"M-> *"_s + m_regional.longTime(m_clock.now().time()) + u'-' + message.address);
        m_log.Logger(u"M-> *"_s + reply);
        reply.clear();
        if (m_settings.Loosmelden)
            reply = u"[RS2_GRO_DELRIT,"_s + vehicle + u",DELRIT"_s + characters(message.text, 20, 8) + u']';
    });
}
