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
        QString holder;      // the last holder; empty before the first
        qint64 takeovers = 0;
        qint64 remainingMs = 0; // until it expires, on the server's clock; 0 or less: expired
    };
    // One round: renews the lease when `renew` (this gateway holds it), or else takes it when
    // `take` and it has expired or was released. Makes the pair's row first when it has none.
    // Throws DatabaseError; a missing table shows as an error that is not a lost connection.
    State round(bool renew, bool take);
    // Lets the lease go at once, when this gateway holds it: the other member takes over at its
    // next round.
    void release();
    // Inside a unit of work, before its commit: throws DatabaseError when this gateway does not
    // hold the lease, and keeps the row locked so that no takeover passes it before the commit.
    void check();

private:
    Database &m_database;
    QString m_pair;
    QString m_me;
};
