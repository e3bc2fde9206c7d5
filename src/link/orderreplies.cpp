/*
 * Matches the host's replies to orders in flight. A table of families gives, for each order
 * prefix, the reply prefixes that answer it, and three refusal prefixes answer any family.
 * orderInFlight cuts an order's vehicle and key once, when it goes in flight. answeredOrder later
 * compares them with the reply's vehicle and field 2: it prefers an order whose key matches and
 * otherwise falls back to the first order for the same vehicle.
 */
#include "orderreplies.h"

#include "fields.h"

#include <QLatin1StringView>

using namespace Qt::Literals::StringLiterals;

namespace {

struct Family
{
    QLatin1StringView order;
    std::initializer_list<QLatin1StringView> replies;
};

const Family families[] = {
    { "[RS2_GR2,"_L1, { "[RS2_GR2_ADAP_TACK"_L1, "[RS2_GR2_ADAP_NACK"_L1 } },
    { "[RS2_GRO,"_L1, { "[RS2_GRO_ACK"_L1, "[RS2_GRO_TACK"_L1, "[RS2_GRO_BEL"_L1, "[RS2_GRO_TNACK"_L1 } },
    { "[RS2_GRO_DEL,"_L1, { "[RS2_GRO_DEL_ACK"_L1, "[RS2_GRO_DEL_NACK"_L1 } },
    { "[RS2_RIT,"_L1, { "[RS2_RIT_ACK]"_L1 } },
    { "[RS2_VRY,"_L1, { "[RS2_VRY_ACK]"_L1, "[RS2_VRY_NACK]"_L1, "[RS2_CHAT_ACK]"_L1 } },
};

// Replies that say an order of any family did not reach its vehicle; the vehicle stands in the
// four characters after the prefix and its comma.
const QLatin1StringView refusals[] = { "[RS2_NOTRANSFER"_L1, "[RS2_UNKNOWN_CAR"_L1, "[GRO_UNKNOWN_CAR"_L1 };

const Family *familyOfOrder(QStringView order)
{
    for (const Family &f : families)
        if (order.startsWith(f.order))
            return &f;
    return nullptr;
}

bool answers(const Family &family, QStringView reply)
{
    for (QLatin1StringView prefix : family.replies)
        if (reply.startsWith(prefix))
            return true;
    return false;
}

QLatin1StringView refusalPrefix(QStringView reply)
{
    // A reply starting "[RS2_NOTRANSFER_CES" is not a refusal, although it begins with
    // "[RS2_NOTRANSFER"; the inbound table excludes the same text from that row.
    if (reply.startsWith("[RS2_NOTRANSFER_CES"_L1))
        return {};
    for (QLatin1StringView prefix : refusals)
        if (reply.startsWith(prefix))
            return prefix;
    return {};
}

// Trimmed values compare by their last four characters, so " X0123" and "0123" match while "123"
// and "0123" do not. An empty value never matches.
bool sameVehicle(QStringView a, QStringView b)
{
    a = a.trimmed();
    b = b.trimmed();
    return !a.isEmpty() && !b.isEmpty() && a.right(4) == b.right(4);
}

} // namespace

bool isOrderReply(QStringView reply)
{
    if (!refusalPrefix(reply).isEmpty())
        return true;
    for (const Family &f : families)
        if (answers(f, reply))
            return true;
    return false;
}

OrderInFlight orderInFlight(const QString &order)
{
    // Fields 1 and 2 end at the next separator; the order's long text after them is not split.
    QString fields[2];
    // For example, "[RS2_GRO, 0123 ,R77,text]" gives the vehicle "0123" and the key "R77"; an
    // order without a comma leaves both empty.
    qsizetype at = order.indexOf(u',');
    for (int i = 0; i < 2 && at >= 0; ++i) {
        qsizetype end = at + 1;
        while (end < order.size() && order[end] != u',' && order[end] != u']' && order[end] != u'\x1E')
            ++end;
        fields[i] = order.sliced(at + 1, end - at - 1).trimmed();
        // A field ended by ']', '\x1E' or the end of the text stops the cut, so field 2 then stays
        // empty.
        at = end < order.size() && order[end] == u',' ? end : -1;
    }
    return { order, fields[0], fields[1] };
}

qsizetype answeredOrder(const QList<OrderInFlight> &orders, QStringView reply, const QStringList &replyFields)
{
    const QLatin1StringView refusal = refusalPrefix(reply);
    QStringView vehicle, key;
    if (!refusal.isEmpty()) {
        // The four characters after the prefix and one separator: "[RS2_UNKNOWN_CAR,0123]" gives
        // "0123".
        vehicle = reply.mid(refusal.size() + 1, 4);
    } else if (replyFields.size() > 1) {
        vehicle = replyFields[1];
        if (replyFields.size() > 2)
            key = replyFields[2];
    }
    qsizetype found = -1;
    for (qsizetype i = 0; i < orders.size(); ++i) {
        const Family *family = familyOfOrder(orders[i].text);
        // A refusal skips the family test and can answer an order of any family; an order of no
        // known family is never answered.
        if (!family || (refusal.isEmpty() && !answers(*family, reply)))
            continue;
        if (vehicle.isEmpty())
            return i;
        if (!sameVehicle(vehicle, orders[i].vehicle))
            continue;
        if (key.isEmpty() || key == orders[i].key)
            return i;
        // A same-vehicle order with another key is kept only as a fallback; a later order whose
        // key matches still wins.
        if (found < 0)
            found = i;
    }
    return found;
}
