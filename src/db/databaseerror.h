#pragma once

#include "util/errors.h"

// A database failure: the driver's text, whether the connection to the server is gone, and
// whether a wait for a lock or for the server reached its bound.
class DatabaseError : public KorvanError
{
public:
    DatabaseError(QString text, bool connectionLost, bool timedOut = false)
        : KorvanError(std::move(text)), m_lost(connectionLost), m_timedOut(timedOut)
    {
    }
    bool connectionLost() const { return m_lost; }
    bool timedOut() const { return m_timedOut; }

private:
    bool m_lost;
    bool m_timedOut;
};

// Whether an error means the database connection is gone: the driver says so, or its text
// carries the network marker "[DBNETLIB]" in any letter case. Only a database error counts: an
// error that quotes what the host sent must not close the connection.
inline bool isConnectionLost(const std::exception &e)
{
    const auto *db = dynamic_cast<const DatabaseError *>(&e);
    return db && (db->connectionLost() || db->text().toUpper().contains(QStringLiteral("[DBNETLIB]")));
}

// Whether an error ends the unit of work it happened in: the connection is gone, or a wait
// reached its bound (the host resends the message once the lock is gone).
inline bool endsTheUnit(const std::exception &e)
{
    const auto *db = dynamic_cast<const DatabaseError *>(&e);
    return isConnectionLost(e) || (db && db->timedOut());
}

// For handlers that catch their own errors: a lost connection or a wait that reached its bound
// is not theirs to keep. Call it inside the catch block; it rethrows the error being handled.
inline void rethrowIfUnitEnds(const std::exception &e)
{
    if (endsTheUnit(e))
        throw;
}
