#pragma once

#include <QString>

class Database;

// A standby pair's lease: one row of korvan_lease per pair, whose holder may act until its
// expiry on the database server's clock. Every change is one transaction of its own.
class Lease
{
public:
    // How long a renewal or a takeover holds, on the server's clock.
    static constexpr qint64 DurationMs = 12000;

    Lease(Database &database, QString pair, QString me);

    const QString &pair() const { return m_pair; }
    const QString &me() const { return m_me; }

    // The row as one round left it.
    struct State
    {
        bool mine = false;   // this gateway holds it, unexpired
        QString holder;      // the last holder's name for people; empty before the first
        qint64 takeovers = 0;
        qint64 remainingMs = 0; // until it expires, on the server's clock; 0 or less: expired
        qint64 id = 0;          // the row
    };
    // One round: renews the lease when `renew` (this gateway holds it), or else takes it when
    // `take` and it has expired or was released. Makes the pair's row first when it has none.
    // Throws DatabaseError; a missing table shows as an error that is not a lost connection.
    State round(bool renew, bool take);
    // Lets the lease go at once, when this gateway holds it: the other member takes over at its
    // next round.
    void release();
    // The condition on korvan_lease under which this gateway still holds the lease it took at
    // its last round: the row and its count of takeovers as numbers, so that the condition can
    // go into a batch, and the expiry on the server's clock. Empty before it held one.
    QString held() const;

private:
    Database &m_database;
    QString m_pair;
    QString m_me;
    qint64 m_heldId = 0;
    qint64 m_heldTakeovers = -1;
};
