#pragma once

#include <QString>
#include <QStringList>

// Which order a reply of the host answers. An order goes out as "[RS2_GR2,", "[RS2_GRO,",
// "[RS2_GRO_DEL,", "[RS2_RIT," or "[RS2_VRY," with the vehicle in field 1; the host answers it
// with a reply of its family, positive or negative, or with one of the refusals that answer any
// order ("[RS2_NOTRANSFER", "[RS2_UNKNOWN_CAR", "[GRO_UNKNOWN_CAR").

// Whether the message is a reply to an order of one of these families.
bool isOrderReply(QStringView reply);

// An order as the reply match sees it: its text, and its fields 1 (the vehicle) and 2 (the
// ride, or what stands there) as orderInFlight() cuts them.
struct OrderInFlight
{
    QString text;
    QString vehicle;
    QString key;
};
OrderInFlight orderInFlight(const QString &order);

// The first of `orders` (oldest first) that the reply answers; -1 when none does. A reply that
// names a vehicle (field 1, or the four characters after a refusal's prefix) answers only an
// order for that vehicle, the one with the reply's field 2 first when there is one; a reply
// that names none answers the oldest order of its family.
qsizetype answeredOrder(const QList<OrderInFlight> &orders, QStringView reply, const QStringList &replyFields);
