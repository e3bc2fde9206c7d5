#pragma once

#include "util/errors.h"

// A database failure: the driver's text and what it means for the unit of work it happened in.
class DatabaseError : public KorvanError
{
public:
    // Decided once, from the engine's own codes (Dialect::classify); nothing reads the text.
    enum class Kind {
        Data,        // this statement's own values: a constraint or a conversion refused them
        Missing,     // a table, column or procedure the statement names is not there
        Lost,        // the connection to the server is gone
        TimedOut,    // a wait for a lock or for the server reached its bound
        Conflict,    // a deadlock or serialization failure: the host's resend will do
        Unavailable, // the database takes no changes: read-only, no rights, full, I/O, no memory
        LeaseLost,   // a standby pair's member may not commit
        Other,
    };

    explicit DatabaseError(QString text, Kind kind = Kind::Other) : KorvanError(std::move(text)), m_kind(kind) {}
    Kind kind() const { return m_kind; }
    bool connectionLost() const { return m_kind == Kind::Lost; }
    bool timedOut() const { return m_kind == Kind::TimedOut; }
    // Whether a step of a unit may fail with it and the rest of the unit go on: only an error
    // about the step's own rows. Anything else means the database cannot take the unit.
    bool stepSurvives() const { return m_kind == Kind::Data || m_kind == Kind::Missing; }
    // Whether the database can take no work until it is opened again: the queue tick turns the
    // listener off while it lasts, as for a lost connection.
    bool takesNoWork() const { return m_kind == Kind::Lost || m_kind == Kind::Unavailable; }

private:
    Kind m_kind;
};

// Whether an error means the database connection is gone: the driver says so, or its text
// carries the network marker "[DBNETLIB]" in any letter case. Only a database error counts: an
// error that quotes what the host sent must not close the connection.
inline bool isConnectionLost(const std::exception &e)
{
    const auto *db = dynamic_cast<const DatabaseError *>(&e);
    return db && (db->connectionLost() || db->text().toUpper().contains(QStringLiteral("[DBNETLIB]")));
}

// Whether the database can take no work after this error (see DatabaseError::takesNoWork).
inline bool databaseTakesNoWork(const std::exception &e)
{
    const auto *db = dynamic_cast<const DatabaseError *>(&e);
    return isConnectionLost(e) || (db && db->takesNoWork());
}

// Whether an error ends the unit of work it happened in: any database error that is not about a
// step's own rows. An error of the gateway's own (a file, a setting) is the step's alone.
inline bool endsTheUnit(const std::exception &e)
{
    const auto *db = dynamic_cast<const DatabaseError *>(&e);
    return isConnectionLost(e) || (db && !db->stepSurvives());
}

// For handlers that catch their own errors: an error that ends the unit is not theirs to keep.
// Call it inside the catch block; it rethrows the error being handled.
inline void rethrowIfUnitEnds(const std::exception &e)
{
    if (endsTheUnit(e))
        throw;
}
