#pragma once

#include <QStringList>

#include <optional>

class Database;

// The messages whose work was committed, with the replies they got, kept in korvan_resends so
// that both members of a standby pair see them: a host that lost a reply from one member and
// sends the message again to the other gets the reply again without the work. A message is
// kept as a SHA-256 of its vehicle and text, its replies in Base64: only hexadecimal digits and
// Base64 characters reach the statement, which can then travel in the commit's round trip.
// Times are the database server's.
class ResendTable
{
public:
    // Longer replies are not remembered: no real reply is this long.
    static constexpr qsizetype MaxReplies = 4000;

    explicit ResendTable(Database &database) : m_database(database) {}

    // The replies the message got when its work was committed within `windowMs`; none when it
    // was not. Throws DatabaseError.
    std::optional<QStringList> repliesTo(const QString &vehicle, const QString &message, qint64 windowMs);
    // Inside the message's unit of work, so that the memory is committed with the work or not at all.
    void remember(const QString &vehicle, const QString &message, const QStringList &replies);
    // Removes what is older than the window, so that the table stays small.
    void sweep(qint64 windowMs);

    // The key of a message: 64 hexadecimal digits.
    static QString key(const QString &vehicle, const QString &message);

private:
    Database &m_database;
};
